// Start-up of Tolvan Docs.
#include <QByteArray>
#include <QTimer>

#include "core/account/account_services_setup.h"
#include "core/app/tolvan_application.h"
#include "core/app/tolvan_docs_app.h"
#include "core/settings/env_file.h"
#include "platform/font_match_cache.h"
#include "platform/startup_trace.h"
#include "views/desktop_seams.h"

int main(int argc, char** argv) {
#ifdef Q_OS_MACOS
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", QByteArray("darwin"));
#endif
  platform::startup_step("main");
  // The fonts' fallback answers are worked out while the application and its window are made.
  platform::start_font_match_cache();
  load_env_file();
  TolvanApplication app(argc, argv);
  platform::startup_step("application");
  views::install_desktop_seams();
  install_account_services();
  platform::startup_step("seams and account services");
  // The arguments as bytes too: Qt's decoded list loses a file name that is not valid UTF-8.
  QList<QByteArray> raw_arguments;
  for (int i = 0; i < argc; ++i) raw_arguments << QByteArray(argv[i]);
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments(), raw_arguments);
  platform::startup_step("window built");
  window->show();
  platform::startup_step("window shown");
  if (platform::startup_trace_on())
    QTimer::singleShot(0, &app, [] { platform::startup_step("first event loop turn"); });
  const int code = app.exec();
  platform::stop_font_match_cache();
  return code;
}
