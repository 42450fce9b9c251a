#include "pdf/watchdog.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pdf {
namespace {

void abort_cookie(fz_cookie* cookie) { std::atomic_ref<int>(cookie->abort).store(1); }

using Nanos = std::chrono::nanoseconds;

// CPU time a thread has used; -1 when its clock cannot be read.
Nanos cpu_time(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return Nanos(-1);
  return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

// One thread for every armed deadline of the process.
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  uint64_t arm(fz_cookie* cookie, clockid_t clock, Nanos used_by,
               std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    const uint64_t id = ++next_id_;
    entries_.emplace(id, Entry{cookie, clock, used_by, when});
    wake_.notify_all();
    return id;
  }

  void disarm(uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }

  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Entry {
    fz_cookie* cookie;
    clockid_t clock;  // the armed thread's CPU clock (CLOCK_MONOTONIC when it has none)
    Nanos used_by;    // the clock's reading at which the limit is spent
    // The earliest wall time that can be: a thread uses CPU time no faster than wall time.
    std::chrono::steady_clock::time_point when;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto now = std::chrono::steady_clock::now();
      auto next = std::chrono::steady_clock::time_point::max();
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.when <= now) {
          const Nanos used = cpu_time(it->second.clock);
          if (used < Nanos(0) || used >= it->second.used_by) {
            abort_cookie(it->second.cookie);
            it = entries_.erase(it);
            continue;
          }
          // The thread waited part of the time: look again when it could have spent the rest.
          it->second.when = now + (it->second.used_by - used);
        }
        next = std::min(next, it->second.when);
        ++it;
      }
      if (next == std::chrono::steady_clock::time_point::max())
        wake_.wait(lock);
      else
        wake_.wait_until(lock, next);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_id_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

Deadline::Deadline(fz_cookie* cookie, std::optional<std::chrono::milliseconds> limit) : cookie_(cookie) {
  if (!limit) return;
  if (limit->count() <= 0) {
    abort_cookie(cookie_);
    return;
  }
  clockid_t clock = CLOCK_MONOTONIC;
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) clock = CLOCK_MONOTONIC;
  const Nanos start = cpu_time(clock);
  id_ = Watchdog::instance().arm(cookie_, clock, start + *limit, std::chrono::steady_clock::now() + *limit);
}

Deadline::~Deadline() {
  if (id_) Watchdog::instance().disarm(id_);
}

bool Deadline::expired() const { return std::atomic_ref<int>(cookie_->abort).load() != 0; }

}  // namespace pdf
