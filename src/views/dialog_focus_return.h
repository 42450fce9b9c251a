#pragma once
// Hands the keys back to the window under a dialog that closes (a question, a
// progress box, a finder). A window manager does this; without one the window
// stayed inactive and Ctrl+S, Ctrl+Q and the rest reached nothing until it was
// clicked. Installed on the application once; watches only dialog windows.
#include <QObject>

namespace views {

class DialogFocusReturn : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one DialogFocusReturn on the running application.
void install_dialog_focus_return();

}  // namespace views
