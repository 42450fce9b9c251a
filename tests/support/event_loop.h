#pragma once
// Running what a test has queued on the event loop.
#include <functional>

namespace testsupport {

// A few turns of the event loop (posted events, queued calls, timers already
// due), then the deletions that deleteLater() left.
void drain(int turns = 10);

// Runs the event loop until done() holds (work on other threads posting back)
// or limit_ms passed; done()'s last answer.
bool wait_until(const std::function<bool()>& done, int limit_ms = 60000);

}  // namespace testsupport
