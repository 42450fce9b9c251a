#pragma once
// Running what a test has queued on the event loop.

namespace testsupport {

// A few turns of the event loop (posted events, queued calls, timers already
// due), then the deletions that deleteLater() left.
void drain(int turns = 10);

}  // namespace testsupport
