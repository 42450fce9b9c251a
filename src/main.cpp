// Start-up of Tolvan Docs.
#include <QByteArray>

#include "core/account/account_services_setup.h"
#include "core/settings/env_file.h"
#include "core/app/tolvan_application.h"
#include "core/app/tolvan_docs_app.h"
#include "views/desktop_seams.h"

int main(int argc, char** argv) {
#ifdef Q_OS_MACOS
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", QByteArray("darwin"));
#endif
  load_env_file();
  TolvanApplication app(argc, argv);
  views::install_desktop_seams();
  install_account_services();
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments());
  window->show();
  return app.exec();
}
