#pragma once
// Toolbar tooltips that show 120 ms after the pointer enters instead of Qt's slower
// default, placed just below the control. The filter never consumes an event.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class FastToolbarTooltipFilter : public QObject {
  Q_OBJECT
 public:
  static constexpr int DELAY_MS = 120;
  static constexpr int DISPLAY_MS = 4000;

  explicit FastToolbarTooltipFilter(QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

  // The widget waiting for its tooltip, or null.
  QWidget* pending_widget() const { return pending_; }
  bool is_waiting() const { return timer_.isActive(); }
  // Where the tooltip of a widget shows: 2 px below its bottom edge, at its centre.
  static QPoint tooltip_position(const QWidget* widget);
  // The timer's work; public so that it can be driven without waiting.
  void show_pending_tooltip();

 private:
  QPointer<QWidget> pending_;
  QTimer timer_;
};
