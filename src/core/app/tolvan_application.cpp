#include "core/app/tolvan_application.h"

#include <QFileInfo>
#include <QFileOpenEvent>
#include <QIcon>
#include <QTimer>

#include "controllers/pdf_controller.h"
#include "core/app/startup_args.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "platform/paths.h"

TolvanApplication::TolvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TolvanApplication::~TolvanApplication() {
  // Windows live for the whole run; they go while the application object still exists.
  // Deleting a window deletes the top-level widgets it owns (menus, dialogs), which
  // are in the same list: each one is held by a guard, never touched once gone.
  QList<QPointer<QWidget>> windows;
  for (QWidget* widget : topLevelWidgets()) windows.append(widget);
  for (const QPointer<QWidget>& widget : windows) {
    if (widget && qobject_cast<TolvanDocsApp*>(widget.data())) delete widget.data();
  }
}

TolvanApplication* TolvanApplication::instance() {
  return qobject_cast<TolvanApplication*>(QCoreApplication::instance());
}

TolvanDocsApp* TolvanApplication::start_up(const QStringList& arguments) {
#ifdef Q_OS_MACOS
  setFont(QFont(QStringLiteral(".AppleSystemUIFont"), 10));
  setQuitOnLastWindowClosed(false);
#endif
  const QString icon_path = platform::resource_path(QString::fromLatin1(APPLICATION_ICON));
  const QIcon icon(icon_path);
  if (!icon.isNull()) setWindowIcon(icon);
  setApplicationName(QStringLiteral("Tolvan Docs"));
  setOrganizationName(QStringLiteral("Velmorastine"));
  setLayoutDirection(Qt::RightToLeft);
  // The locale and Qt's own texts follow the interface language; each window sets
  // them from its settings before it builds a widget.

  QString startup_document;
  platform::guarded("STARTUP", [&] { startup_document = startup_document_argument(arguments); });

  auto* window = new TolvanDocsApp;
  window->window_manager = window_manager;
  window->document_opener = document_opener;
  window->window_lifecycle_controller = window_lifecycle_controller;
  main_window = window;
  if (pdf_compression_controller) window->pdf_compression_controller = pdf_compression_controller;

  if (!startup_document.isEmpty()) {
    window->pending_pdf_path = startup_document;
    QTimer::singleShot(STARTUP_OPEN_DELAY_MS, this, [this] { _open_startup_document(); });
  }
  if (QFileInfo(icon_path).isFile() && !icon.isNull()) window->setWindowIcon(icon);
  if (window->pdf_controller) {
    window->pdf_controller->resource_path = [](const QString& path) { return platform::resource_path(path); };
  }
  return window;
}

void TolvanApplication::_open_document(TolvanDocsApp* window, const QString& path) {
  // The opener decides between this window and a new one. Without it the window loads
  // the file itself, as the opener does for a window that holds no document.
  if (window) window->load_pdf_file(path);
}

void TolvanApplication::_open_startup_document() {
  platform::guarded("STARTUP", [this] {
    TolvanDocsApp* window = main_window;
    if (!window || window->pending_pdf_path.isEmpty()) return;
    const QString path = window->pending_pdf_path;
    if (!QFileInfo::exists(path)) return;
    _open_document(window, path);
    window->pending_pdf_path.clear();
  });
}

bool TolvanApplication::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    const QString path = static_cast<QFileOpenEvent*>(event)->file();
    TolvanDocsApp* window = main_window;
    if (window && !path.isEmpty() && has_supported_document_suffix(path)) {
      platform::guarded("OPEN", [&] {
        if (window->isHidden()) window->show();
        window->raise();
        window->activateWindow();
        window->pending_pdf_path = path;
        _open_document(window, path);
      });
      if (main_window) main_window->pending_pdf_path.clear();
      return true;
    }
  }
  return QApplication::event(event);
}
