/*
 * Delays tooltips with one single-shot timer and one pending widget, shared by whatever the filter
 * watches. Entering a widget that has a tooltip records it and restarts the timer; leaving,
 * pressing or scrolling cancels the wait and hides the text.
 */
#include "core/ui/fast_toolbar_tooltip_filter.h"

#include <QEvent>
#include <QToolTip>

FastToolbarTooltipFilter::FastToolbarTooltipFilter(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(DELAY_MS);
  connect(&timer_, &QTimer::timeout, this, &FastToolbarTooltipFilter::show_pending_tooltip);
}

bool FastToolbarTooltipFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && !widget->toolTip().trimmed().isEmpty()) {
        pending_ = widget;
        timer_.start();
      }
      break;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      timer_.stop();
      pending_ = nullptr;
      QToolTip::hideText();
      break;
    default:
      break;
  }
  return false;
}

QPoint FastToolbarTooltipFilter::tooltip_position(const QWidget* widget) {
  // In the widget's own coordinates first: 30 wide and 24 high gives (15, 26), then mapped to the
  // screen.
  return widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() + 2));
}

void FastToolbarTooltipFilter::show_pending_tooltip() {
  // Null when the widget was destroyed during the delay, as the QPointer clears itself.
  QWidget* widget = pending_;
  if (!widget) return;
  const QString tip = widget->toolTip();
  if (tip.trimmed().isEmpty()) return;
  QToolTip::showText(tooltip_position(widget), tip, widget);
}
