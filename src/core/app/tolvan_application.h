#pragma once
// The application object: process-wide settings, the controllers every main window
// shares, the first window and the operating system's open-file events.
#include <QApplication>
#include <QPointer>
#include <QStringList>

#include "core/settings/startup_args.h"

class TolvanDocsApp;
class WindowManager;
class DocumentOpener;
class WindowLifecycleController;
class PDFCompressionController;
class DeadlineMonitor;

class TolvanApplication : public QApplication {
  Q_OBJECT
 public:
  static constexpr int STARTUP_OPEN_DELAY_MS = 1000;
  // The application icon under the resource folder: the macOS icon set there,
  // the PNG form elsewhere.
#ifdef Q_OS_MACOS
  static constexpr const char* APPLICATION_ICON = "assets/icon.icns";
#else
  static constexpr const char* APPLICATION_ICON = "assets/icon.png";
#endif

  TolvanApplication(int& argc, char** argv);
  ~TolvanApplication() override;

  // Removes what killed runs left under parent (the temporary folder): the
  // folders their child programs, drawn signatures and converted images were
  // written into. Folders a live run holds stay. Returns how many were removed.
  static int remove_stale_temp_folders(const QString& parent);

  // The running application object, or null when the process runs another one (tests).
  static TolvanApplication* instance();

  // Start-up after the application object exists: shared controllers, process
  // settings, the first window and the start-up document. Returns the first window,
  // not yet shown. raw_arguments are the same arguments as bytes (a file name
  // need not be valid UTF-8); absent, they are encoded from arguments.
  TolvanDocsApp* start_up(const QStringList& arguments, const QList<QByteArray>& raw_arguments = {});

  QPointer<TolvanDocsApp> main_window;
  // Application-wide controllers; null until their features exist.
  WindowManager* window_manager = nullptr;
  DocumentOpener* document_opener = nullptr;
  WindowLifecycleController* window_lifecycle_controller = nullptr;
  PDFCompressionController* pdf_compression_controller = nullptr;
  DeadlineMonitor* deadline_monitor = nullptr;
  QPointer<TolvanDocsApp> last_active_window;

 protected:
  bool event(QEvent* event) override;

 private:
  // Hands a path to the document opener for the window.
  void _open_document(TolvanDocsApp* window, const QString& path);
  void _open_startup_document();
  // Tells the user why the file given at start did not open, or under which
  // readable name it opened.
  void _tell_about_startup_document();
  StartupDocument _startup_document;
  QString _startup_readable_name;  // the second name made for a name that does not decode
  QString _startup_error;          // why that name could not be made
};
