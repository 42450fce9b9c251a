/*
 * Reads the trace setting from the environment once and writes timed start-up steps to stderr when
 * it is on.
 */
#include "platform/startup_trace.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <cstdio>

namespace platform {

namespace {

struct TraceMode {
  bool on = false;
  bool exits = false;
};

// The static is initialised on the first call, so later changes to the variable have no effect.
// Empty and "0" mean off; "exit" sets both flags.
const TraceMode& mode() {
  static const TraceMode m = [] {
    TraceMode t;
    const QByteArray value = qgetenv("TOLVAN_STARTUP_TRACE");
    t.on = !value.isEmpty() && value != "0";
    t.exits = value == "exit";
    return t;
  }();
  return m;
}

}  // namespace

bool startup_trace_on() { return mode().on; }

bool startup_trace_exits() { return mode().exits; }

void startup_step(const char* step) {
  if (!mode().on) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::fprintf(stderr, "[STARTUP] %s %lld\n", step, static_cast<long long>(now));
  std::fflush(stderr);
}

}  // namespace platform
