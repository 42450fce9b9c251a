#include "pdf/watchdog.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pdf {
namespace {

void abort_cookie(fz_cookie* cookie) { std::atomic_ref<int>(cookie->abort).store(1); }

// One thread for every armed deadline of the process.
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  uint64_t arm(fz_cookie* cookie, std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    const uint64_t id = ++next_id_;
    entries_.emplace(id, Entry{cookie, when});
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
    std::chrono::steady_clock::time_point when;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto now = std::chrono::steady_clock::now();
      auto next = std::chrono::steady_clock::time_point::max();
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.when <= now) {
          abort_cookie(it->second.cookie);
          it = entries_.erase(it);
        } else {
          next = std::min(next, it->second.when);
          ++it;
        }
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
  id_ = Watchdog::instance().arm(cookie_, std::chrono::steady_clock::now() + *limit);
}

Deadline::~Deadline() {
  if (id_) Watchdog::instance().disarm(id_);
}

bool Deadline::expired() const { return std::atomic_ref<int>(cookie_->abort).load() != 0; }

}  // namespace pdf
