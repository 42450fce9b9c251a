// Start-up of Tolvan Docs.
#include <QApplication>
#include <QMainWindow>

#include "views/desktop_seams.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvan Docs"));
  QApplication::setOrganizationName(QStringLiteral("Velmorastine"));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  views::install_desktop_seams();
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Tolvan Docs"));
  window.setMinimumSize(860, 560);
  window.resize(1400, 850);
  window.show();
  return app.exec();
}
