#include "core/app/tolvan_application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/settings/startup_args.h"
#include "core/ui/modal_questions.h"
#include "core/ui/text_only_dialog_buttons.h"
#include "pdf/source.h"
#include "platform/guarded.h"
#include "platform/paths.h"
#include "platform/private_temp_dir.h"
#include "platform/prompter.h"
#include "platform/startup_trace.h"
#include "services/pdf/ghostscript_compression_service.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/shared_deadline_monitor.h"
#include "utils/document_converter.h"
#include "utils/image_pdf.h"
#include "utils/signature_temp.h"

TolvanApplication::TolvanApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the running program starts the deadline checks; tests drive them.
  SharedDeadlineMonitor::set_on_made([this](DeadlineMonitor* monitor) {
    deadline_monitor = monitor;
    monitor->start();
  });
}

TolvanApplication::~TolvanApplication() {
  SharedDeadlineMonitor::set_on_made({});
  // Windows live for the whole run; they go while the application object still exists.
  // Deleting a window deletes the top-level widgets it owns (menus, dialogs), which
  // are in the same list: each one is held by a guard, never touched once gone.
  QList<QPointer<QWidget>> windows;
  for (QWidget* widget : topLevelWidgets()) windows.append(widget);
  for (const QPointer<QWidget>& widget : windows) {
    if (widget && qobject_cast<TolvanDocsApp*>(widget.data())) delete widget.data();
  }
}

int TolvanApplication::remove_stale_temp_folders(const QString& parent) {
  return platform::remove_stale_temp_dirs(
      {QString::fromLatin1(DocumentConverter::TEMP_PREFIX),
       QString::fromLatin1(GhostscriptCompressionService::TEMP_PREFIX),
       QString::fromLatin1(SIGNATURE_TEMP_PREFIX), QString::fromLatin1(utils::IMAGE_TEMP_PREFIX),
       QString::fromLatin1(READABLE_NAMES_TEMP_PREFIX)},
      parent);
}

TolvanApplication* TolvanApplication::instance() {
  return qobject_cast<TolvanApplication*>(QCoreApplication::instance());
}

TolvanDocsApp* TolvanApplication::start_up(const QStringList& arguments,
                                           const QList<QByteArray>& raw_arguments) {
  // The style before any widget: set later, it would restyle every widget made so far.
  use_text_only_dialog_buttons();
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
  // Private copies of large open files that a killed run left behind (a live
  // instance on the same home holds its own locked).
  platform::guarded("START", [] { pdf::Source::remove_stale_copies(); });
  // And the folders its converter and compressor wrote into (a live run holds its own).
  platform::guarded("START", [] { remove_stale_temp_folders(QDir::tempPath()); });
  // The locale and Qt's own texts follow the interface language; each window sets
  // them from its settings before it builds a widget.

  if (!window_manager) {
    window_manager = new WindowManager;
    window_manager->setParent(this);
    window_manager->last_active_window = [this]() -> QWidget* { return last_active_window.data(); };
    window_manager->set_last_active_window = [this](QWidget* w) {
      last_active_window = qobject_cast<TolvanDocsApp*>(w);
    };
  }
  if (!document_opener) document_opener = new DocumentOpener(window_manager, this);
  if (!window_lifecycle_controller)
    window_lifecycle_controller = new WindowLifecycleController(window_manager, this);
  // A session ending (log out) asks about unsaved documents like a quit; Cancel keeps the session.
  connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    platform::guarded("QUIT", [&] {
      if (!manager.allowsInteraction()) return;
      for (QWidget* w : window_manager->windows()) {
        auto* app = qobject_cast<TolvanDocsApp*>(w);
        if (app && !window_lifecycle_controller->settle_unsaved_documents(app)) {
          manager.cancel();
          break;
        }
      }
      manager.release();
    });
  });

  platform::guarded("STARTUP", [&] {
    QList<QByteArray> raw = raw_arguments;
    if (raw.isEmpty())
      for (const QString& argument : arguments) raw << QFile::encodeName(argument);
    _startup_document = startup_document(raw);
    // A name whose bytes do not decode has no name the program can open or save
    // under: the file gets a second, readable name beside it.
    if (!_startup_document.raw_path.isEmpty())
      _startup_readable_name = readable_name_beside(_startup_document.raw_path, &_startup_error);
  });
  const QString startup_document =
      _startup_readable_name.isEmpty() ? _startup_document.path : _startup_readable_name;

  auto* window = new TolvanDocsApp;
  window->set_registry(window_manager);
  window->set_opener(document_opener);
  window->set_lifecycle(window_lifecycle_controller);
  main_window = window;
  last_active_window = window;
  window_manager->register_window(window);
  if (pdf_compression_controller)
    window->document_pane()->set_compression_controller(pdf_compression_controller);

  if (!startup_document.isEmpty()) {
    window->set_pending_document(startup_document);
    QTimer::singleShot(STARTUP_OPEN_DELAY_MS, this, [this] { _open_startup_document(); });
  }
  if (_startup_document.problem != StartupDocument::Problem::None || !_startup_document.raw_path.isEmpty())
    QTimer::singleShot(STARTUP_OPEN_DELAY_MS, this, [this] { _tell_about_startup_document(); });
  if (QFileInfo(icon_path).isFile() && !icon.isNull()) window->setWindowIcon(icon);
  if (window->document_pane()->pdf_controller()) {
    window->document_pane()->pdf_controller()->set_resource_path([](const QString& path) {
      return platform::resource_path(path);
    });
  }
  return window;
}

void TolvanApplication::_open_document(TolvanDocsApp* window, const QString& path) {
  // The opener decides between this window and a new one.
  if (window) window->open_document_via_opener(path);
}

void TolvanApplication::_open_startup_document() {
  // A question open at start (the first start's work environment) is answered
  // before the document comes with questions of its own.
  modal_questions::run_when_answered(
      this, "STARTUP",
      [this] {
        TolvanDocsApp* window = main_window;
        if (!window || window->pending_document().isEmpty() || window->account_side()->shows_sign_in())
          return;
        const QString path = window->pending_document();
        if (!QFileInfo::exists(path)) return;
        platform::startup_step("open starts");
        _open_document(window, path);
        platform::startup_step("open returned");
        window->set_pending_document({});
      },
      STARTUP_OPEN_DELAY_MS / 2);
}

void TolvanApplication::_tell_about_startup_document() {
  // After the start-up open and the questions it brought.
  modal_questions::run_when_answered(
      this, "STARTUP",
      [this] {
        TolvanDocsApp* window = main_window;
        if (!window) return;
        const QString text =
            startup_document_notice(_startup_document, _startup_readable_name, _startup_error,
                                    [window](const QString& key) { return window->t(key); });
        if (text.isEmpty()) return;
        if (!_startup_readable_name.isEmpty())
          platform::prompter().information(window, window->t(QStringLiteral("Notice")), text);
        else
          platform::prompter().warning(window, window->t(QStringLiteral("Error")), text);
      },
      STARTUP_OPEN_DELAY_MS / 2);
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
        window->set_pending_document(path);
        _open_document(window, path);
      });
      if (main_window) main_window->set_pending_document({});
      return true;
    }
  }
  return QApplication::event(event);
}
