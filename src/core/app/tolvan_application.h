#pragma once
// The application object: process-wide settings, the controllers every main window
// shares, the first window and the operating system's open-file events.
#include <QApplication>
#include <QPointer>
#include <QStringList>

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

  // The running application object, or null when the process runs another one (tests).
  static TolvanApplication* instance();

  // Start-up after the application object exists: shared controllers, process
  // settings, the first window and the start-up document. Returns the first window,
  // not yet shown.
  TolvanDocsApp* start_up(const QStringList& arguments);

  QPointer<TolvanDocsApp> main_window;
  // Application-wide controllers; null until their features exist.
  WindowManager* window_manager = nullptr;
  DocumentOpener* document_opener = nullptr;
  WindowLifecycleController* window_lifecycle_controller = nullptr;
  PDFCompressionController* pdf_compression_controller = nullptr;
  DeadlineMonitor* deadline_monitor = nullptr;
  QPointer<TolvanDocsApp> _last_active_window;

 protected:
  bool event(QEvent* event) override;

 private:
  // Hands a path to the document opener for the window.
  void _open_document(TolvanDocsApp* window, const QString& path);
  void _open_startup_document();
};
