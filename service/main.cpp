// tolvan-service: the local stand-in for the maker's service.
//   tolvan-service [--port N]      (or TOLVAN_SERVICE_PORT; default 8765)
// Listens on 127.0.0.1 only; keeps its data in ~/.tolvan-docs/service.
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

#include "platform/errors.h"
#include "platform/log.h"
#include "service/tolvan_service.h"

// Settles the port, starts the service and then stays in the Qt event loop, which drives its
// sockets. The exit code is 0 after help, 2 for a port setting that cannot be used and 1 when
// starting fails.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tolvan-service"));

  const QStringList args = QCoreApplication::arguments();
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::printf(
        "Usage: tolvan-service [--port N]\n"
        "Local stand-in for the Tolvan Docs service, on http://127.0.0.1:<port>.\n"
        "The port comes from --port, else TOLVAN_SERVICE_PORT, else %u.\n"
        "Data: ~/.tolvan-docs/service\n",
        static_cast<unsigned>(tolvan_service::kDefaultPort));
    return 0;
  }
  const auto port = tolvan_service::port_setting(args);
  if (!port) {
    platform::log("SERVICE", "the port must be a number from 1 to 65535");
    return 2;
  }

  tolvan_service::ServiceConfig config;
  config.port = *port;
  // Lines are stamped in UTC, so the log does not jump when the local clock changes.
  config.log = [](const QString& line) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    platform::log("SERVICE", stamp + QLatin1Char(' ') + line);
  };
  // Declared after app, so it is destroyed before the application object its sockets depend on.
  tolvan_service::TolvanService service(config);
  // start() reports failure by throwing; uncaught, that would end the program without a log line.
  try {
    service.start();
  } catch (const std::exception& e) {
    platform::log("SERVICE", error_text(e));
    return 1;
  }
  platform::log("SERVICE", "listening on " + service.origin() + " (data in " + service.data_dir() + ")");
  return app.exec();
}
