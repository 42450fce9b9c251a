#include "views/dialog_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace views {

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
  auto* closing = static_cast<QWidget*>(watched);
  if (!closing->isWindow() || closing->windowType() != Qt::Dialog || !closing->parentWidget()) return false;
  QWidget* under = closing->parentWidget()->window();
  QWidget* active = QApplication::activeWindow();
  // Another window the user went to keeps the keys.
  if (!under->isVisible() || (active && active != closing)) return false;
  under->activateWindow();
  return false;
}

void install_dialog_focus_return() {
  static DialogFocusReturn filter;
  qApp->installEventFilter(&filter);
}

}  // namespace views
