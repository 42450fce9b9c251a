// Start-up of Tolvan Docs.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvan Docs"));
  QApplication::setOrganizationName(QStringLiteral("Velmorastine"));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Tolvan Docs"));
  window.setMinimumSize(860, 560);
  window.resize(1400, 850);
  window.show();
  return app.exec();
}
