#pragma once
// Time limits for long MuPDF calls. A Deadline arms a shared watchdog thread
// that sets the cookie's abort flag once the thread that armed it has spent
// the limit in CPU time; MuPDF then stops at its next check and the caller
// reports a time-out instead of hanging. CPU time, not wall time: on a busy
// machine an ordinary page waits for the processor without being refused.
#include <chrono>
#include <cstdint>
#include <optional>

#include "pdf/context.h"

namespace pdf {

class Deadline {
 public:
  // No limit: nothing is armed. A limit of zero or less aborts at once. The
  // limit counts the CPU time of the calling thread from now on.
  Deadline(fz_cookie* cookie, std::optional<std::chrono::milliseconds> limit);
  ~Deadline();  // disarms; after it returns the watchdog no longer touches the cookie
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // True when the limit passed and the abort flag was set.
  bool expired() const;

 private:
  fz_cookie* cookie_;
  uint64_t id_ = 0;
};

}  // namespace pdf
