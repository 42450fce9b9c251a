// A small program for the tests of the process runner: it runs the program and
// arguments it is given through the real runner and waits for it, so that a test
// can kill this program while its child runs.
#include <QCoreApplication>
#include <QStringList>

#include "platform/process_runner.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.isEmpty()) return 2;
  platform::ProcessRequest request;
  request.program = arguments.takeFirst();
  request.arguments = arguments;
  request.timeout_ms = -1;
  return platform::SystemProcessRunner().run(request).ok() ? 0 : 1;
}
