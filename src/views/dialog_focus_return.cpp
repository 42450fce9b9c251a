#include "views/dialog_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace views {

namespace {

bool is_main_window(const QObject* object) {
  if (!object->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(object);
  return widget->isWindow() && widget->windowType() == Qt::Window;
}

}  // namespace

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (is_main_window(watched)) {
        auto* window = static_cast<QWidget*>(watched);
        recent_.removeIf([window](const QPointer<QWidget>& known) { return !known || known == window; });
        recent_.prepend(window);
      }
      break;
    case QEvent::Show:
      // Qt asks for the keys for a modal dialog it shows, not for a main window; the
      // request waits until the window is on screen.
      if (is_main_window(watched) && !QApplication::activeWindow())
        static_cast<QWidget*>(watched)->activateWindow();
      break;
    case QEvent::Hide:
      if (watched->isWidgetType()) _on_hide(static_cast<QWidget*>(watched));
      break;
    default:
      break;
  }
  return false;
}

void DialogFocusReturn::_on_hide(QWidget* closing) {
  if (!closing->isWindow()) return;
  QWidget* active = QApplication::activeWindow();
  // Another window the user went to keeps the keys.
  if (active && active != closing) return;
  if (closing->windowType() == Qt::Dialog && closing->parentWidget()) {
    QWidget* under = closing->parentWidget()->window();
    if (under->isVisible()) under->activateWindow();
    return;
  }
  if (closing->windowType() != Qt::Window) return;
  for (const QPointer<QWidget>& window : std::as_const(recent_)) {
    if (window && window != closing && window->isVisible() && !window->isMinimized()) {
      window->activateWindow();
      return;
    }
  }
}

void install_dialog_focus_return() {
  static DialogFocusReturn filter;
  qApp->installEventFilter(&filter);
}

}  // namespace views
