#include "support/event_loop.h"

#include <QCoreApplication>
#include <QEvent>

namespace testsupport {

void drain(int turns) {
  for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace testsupport
