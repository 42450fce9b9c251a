/*
 * Pumps the calling thread's Qt events, for a fixed number of turns or until a condition holds.
 */
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

namespace testsupport {

void drain(int turns) {
  for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
  // processEvents() can leave deferred deletions queued, so they are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool wait_until(const std::function<bool()>& done, int limit_ms) {
  QDeadlineTimer limit(limit_ms);
  while (!done()) {
    // Asks once more, since the last turn may have finished the work.
    if (limit.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace testsupport
