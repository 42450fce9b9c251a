#pragma once
// Closing a main window: after the questions about every unsaved document of
// the window (the live one and each parked one), its settings are saved, it
// is reset to its home page and hidden. Nothing on this system shows a hidden
// window again, so when the last visible main window closes the program ends
// instead, after the same questions. Cancel, or a save that fails, keeps the
// window as it was.
#include <QObject>
#include <functional>

class QCloseEvent;
class DocumentWindow;
class WindowManager;

class WindowLifecycleController : public QObject {
  Q_OBJECT
 public:
  explicit WindowLifecycleController(WindowManager* manager, QObject* parent = nullptr);

  WindowManager* window_manager = nullptr;
  // Ends the event loop; tests replace it.
  std::function<void()> quit_application;

  bool request_hide_window(DocumentWindow* window, QCloseEvent* event = nullptr);
  bool request_close_window(DocumentWindow* window, QCloseEvent* event) {
    return request_hide_window(window, event);
  }
  // Quitting: asks about every unsaved document of every registered window;
  // false when the user kept one. Then saves each window's settings and ends
  // the event loop.
  bool request_quit();

  // The questions for one window: the live document, then each parked one.
  static bool settle_unsaved_documents(DocumentWindow* window);

  // Set once the user agreed to end the program: the windows' own close
  // events on the way out (Qt closes every window when it quits) ask nothing more.
  bool quitting() const { return quitting_; }

 private:
  void quit();
  bool quitting_ = false;
  bool is_last_visible(DocumentWindow* window) const;
};
