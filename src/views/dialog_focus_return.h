#pragma once
// Hands the keys to the right window when a window manager would: to the window under
// a dialog that closes (a question, a progress box, a finder), to the window the user
// was in before one that closes (Ctrl+Q in the second of two windows), and to a main
// window shown while none of the program's windows has them (the first at start).
// Without a window manager the window stayed inactive and Ctrl+S, Ctrl+Q, Return and
// the rest reached nothing until it was clicked. Installed on the application once.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace views {

class DialogFocusReturn : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _on_hide(QWidget* closing);
  // Main windows, the last active first.
  QList<QPointer<QWidget>> recent_;
};

// Installs one DialogFocusReturn on the running application.
void install_dialog_focus_return();

}  // namespace views
