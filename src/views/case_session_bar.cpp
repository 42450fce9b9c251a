/*
 * Shows one window's document tabs in a strip that scrolls sideways, with arrows at both ends and
 * a button for opening more. set_tabs throws the old tab widgets away and builds new ones, then
 * queues a measuring pass that sizes the host widget and so sets the scroll range. Every change of
 * that range or of the scroll position comes back through the scrolled signal and updates the
 * arrows. Mouse events of the tabs and their buttons pass through the strip's event filter, which
 * tells a drag from a click. Clicks leave the bar as signals carrying the tab id.
 */
#include "views/case_session_bar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/style_builder.h"

namespace {

// The style sheet in apply_theme repeats this number as the title's max-width; change both
// together.
constexpr int kTitleMaxWidth = 220;
constexpr int kVisibleMargin = 24;
// Put before the title of a tab whose document has unsaved edits.
const QString kUnsavedMark = QStringLiteral("\u25CF ");

// Makes one end arrow. It starts hidden, since _update_scroll_buttons shows it when the tabs
// overflow. Auto-repeat sends further clicks while the button is held, after 400 ms and then every
// 80 ms, so holding it walks through the tabs.
QToolButton* arrow_button(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("caseSessionScrollBtn"));
  button->setText(text);
  button->setFixedSize(22, 28);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoRepeat(true);
  button->setAutoRepeatDelay(400);
  button->setAutoRepeatInterval(80);
  button->hide();
  return button;
}

}  // namespace

_HorizontalTabScroll::_HorizontalTabScroll(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("caseSessionScroll"));
  setFixedHeight(34);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The host keeps the width that the measuring pass gives it; resized to fit the viewport, it
  // would leave nothing to scroll.
  setWidgetResizable(false);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &_HorizontalTabScroll::scrolled);
  // The range changes without the value when tabs are added or the window is resized, and the
  // arrows depend on both.
  connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &_HorizontalTabScroll::scrolled);
  watch(viewport());
}

void _HorizontalTabScroll::watch(QWidget* widget) { widget->installEventFilter(this); }

// Moves the strip by the wheel's own distance. Exact pixel deltas from a trackpad win over angle
// steps, and a horizontal delta wins over a vertical one, so an ordinary wheel works too: a notch
// of 120 moves 120 pixels. Returns false when the event carries no delta, which leaves it to the
// default handling.
bool _HorizontalTabScroll::pan_by_wheel(QWheelEvent* event) {
  int step = 0;
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  if (!pixels.isNull())
    step = pixels.x() != 0 ? pixels.x() : pixels.y();
  else if (!angle.isNull())
    step = angle.x() != 0 ? angle.x() : angle.y();
  else
    return false;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + step);
  return true;
}

// Notes where a possible drag starts. Positions are global because the watched widgets slide under
// the cursor while the strip pans, which would make their local coordinates jump.
bool _HorizontalTabScroll::press(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  pressed_ = true;
  dragging_ = false;
  press_x_ = event->globalPosition().toPoint().x();
  press_value_ = horizontalScrollBar()->value();
  return true;
}

// Pans relative to the press, not to the last move, so rounding and clamping do not add up.
// Pressed at x 300 with the bar at 50, a move to 280 gives distance -20 and value 70. Returns true
// once the move belongs to a drag.
bool _HorizontalTabScroll::move(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return false;
  const int distance = event->globalPosition().toPoint().x() - press_x_;
  // Small jitter during a click stays a click. Once dragging has begun the threshold no longer
  // applies, so the strip can be dragged back to its start.
  if (!dragging_ && std::abs(distance) < DRAG_THRESHOLD) return false;
  if (!dragging_) {
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
  }
  horizontalScrollBar()->setValue(press_value_ - distance);
  return true;
}

bool _HorizontalTabScroll::release(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  // Read before the reset, because the caller needs to know whether this release ended a drag.
  const bool dragged = dragging_;
  pressed_ = false;
  dragging_ = false;
  setCursor(Qt::ArrowCursor);
  return dragged;
}

// Sees the events of each watched widget before the widget does. Returning true withholds the
// event: wheel turns that pan, moves that drag and the release after a drag stop here, while
// presses and plain clicks go on to the button below.
bool _HorizontalTabScroll::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel:
      return pan_by_wheel(static_cast<QWheelEvent*>(event));
    case QEvent::MouseButtonPress:
      press(static_cast<QMouseEvent*>(event));
      return false;  // buttons still see their press
    case QEvent::MouseMove: {
      const bool was_dragging = dragging_;
      const bool consumed = move(static_cast<QMouseEvent*>(event));
      // A drag that starts on a button must not leave it drawn pressed.
      if (consumed && !was_dragging)
        if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
      return consumed;
    }
    case QEvent::MouseButtonRelease:
      return release(static_cast<QMouseEvent*>(event));  // a drag's release is no click
    default:
      // The base class must still see the rest, since it follows the host's resize events to
      // update the scroll range.
      return QScrollArea::eventFilter(watched, event);
  }
}

void _HorizontalTabScroll::wheelEvent(QWheelEvent* event) {
  if (pan_by_wheel(event))
    event->accept();
  else
    QScrollArea::wheelEvent(event);
}

// A press on the bare viewport passes the filter first and then arrives here, so press runs twice
// for it and stores the same values. Accepting it keeps it from travelling on to the bar.
void _HorizontalTabScroll::mousePressEvent(QMouseEvent* event) {
  press(event);
  event->accept();
}

void _HorizontalTabScroll::mouseMoveEvent(QMouseEvent* event) {
  if (move(event))
    event->accept();
  else
    QScrollArea::mouseMoveEvent(event);
}

void _HorizontalTabScroll::mouseReleaseEvent(QMouseEvent* event) {
  release(event);
  event->accept();
}

CaseSessionBar::CaseSessionBar(Translator translate, ThemeManager* theme_manager, QWidget* parent)
    : QFrame(parent), translate_(std::move(translate)), theme_manager_(theme_manager) {
  setObjectName(QStringLiteral("caseSessionBar"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(42);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(4);

  back_button = arrow_button(QStringLiteral("‹"), this);
  connect(back_button, &QToolButton::clicked, this, [this] { _scroll_tabs_by_one(-1); });
  layout->addWidget(back_button);

  scroll_area = new _HorizontalTabScroll(this);
  tabs_host = new QWidget;
  tabs_host->setObjectName(QStringLiteral("caseSessionTabsHost"));
  tabs_layout_ = new QHBoxLayout(tabs_host);
  tabs_layout_->setContentsMargins(0, 0, 0, 0);
  tabs_layout_->setSpacing(4);
  tabs_layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The scroll area takes ownership of the host, which was made without a parent.
  scroll_area->setWidget(tabs_host);
  scroll_area->watch(tabs_host);
  connect(scroll_area, &_HorizontalTabScroll::scrolled, this, &CaseSessionBar::_update_scroll_buttons);
  layout->addWidget(scroll_area, 1);

  forward_button = arrow_button(QStringLiteral("›"), this);
  connect(forward_button, &QToolButton::clicked, this, [this] { _scroll_tabs_by_one(1); });
  layout->addWidget(forward_button);

  add_button = new QToolButton(this);
  add_button->setObjectName(QStringLiteral("caseSessionAdd"));
  add_button->setText(QStringLiteral("+"));
  add_button->setFixedSize(32, 28);
  add_button->setCursor(Qt::PointingHandCursor);
  // The main part of the button emits open_case_requested; the small arrow beside it opens the
  // menu.
  add_button->setPopupMode(QToolButton::MenuButtonPopup);
  add_menu = new QMenu(add_button);
  open_here_action_ = add_menu->addAction(QString());
  open_new_window_action_ = add_menu->addAction(QString());
  add_button->setMenu(add_menu);
  connect(add_button, &QToolButton::clicked, this, &CaseSessionBar::open_case_requested);
  connect(open_here_action_, &QAction::triggered, this, &CaseSessionBar::open_case_here_requested);
  connect(open_new_window_action_, &QAction::triggered, this,
          &CaseSessionBar::open_case_new_window_requested);
  layout->addWidget(add_button);

  // Both calls come last because retranslate_ui writes to the buttons and menu actions made above.
  apply_theme(style::colors_of(theme_manager_));
  retranslate_ui();
  // Stays hidden until set_tabs brings at least one tab.
  hide();
}

// Builds one tab: a frame holding the title button and the close button. The frame's object name
// picks the active or the plain look from the style sheet.
QWidget* CaseSessionBar::build_tab(const CaseTabInfo& tab) {
  auto* frame = new QFrame(tabs_host);
  frame->setObjectName(tab.active ? QStringLiteral("caseTabActive") : QStringLiteral("caseTab"));
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(10, 2, 4, 2);
  layout->setSpacing(2);

  // In a right-to-left interface or bar (the window's, in every language) a file name
  // keeps its own order ("החלטה 10.12.pdf").
  const bool rtl = ui_text::reading_direction(t("Case tab open here")) == Qt::RightToLeft ||
                   layoutDirection() == Qt::RightToLeft;
  const QString name = rtl ? ui_text::isolate_name(tab.title) : tab.title;
  auto* title = new QPushButton(tab.unsaved ? kUnsavedMark + name : name, frame);
  title->setObjectName(QStringLiteral("caseTabTitle"));
  title->setFlat(true);
  title->setCursor(Qt::PointingHandCursor);
  title->setToolTip(tab.tooltip.isEmpty() ? tab.title : tab.tooltip);
  // Applies the style sheet's font and padding first, otherwise the size hint would be measured
  // with the wrong ones.
  title->ensurePolished();
  const QSize hint = title->sizeHint();
  // A title with a hint of 300 is cut to 220; the tooltip still gives the full title when no other
  // was set.
  title->setFixedSize(std::min(hint.width(), kTitleMaxWidth), hint.height());
  // A copy for the two click handlers, which run long after the caller's tab record may be gone.
  const QString id = tab.tab_id;
  connect(title, &QPushButton::clicked, this, [this, id] { emit tab_activated(id); });
  layout->addWidget(title);

  auto* close = new QToolButton(frame);
  close->setObjectName(QStringLiteral("caseTabClose"));
  close->setText(QStringLiteral("✕"));
  close->setFixedSize(22, 22);
  close->setAutoRaise(true);
  close->setCursor(Qt::PointingHandCursor);
  close->setToolTip(t("Case tab close tip"));
  connect(close, &QToolButton::clicked, this, [this, id] { emit tab_close_requested(id); });
  layout->addWidget(close);

  frame->ensurePolished();
  // Fixed at its hint, so the widths summed in the measuring pass match what is drawn.
  frame->setFixedSize(frame->sizeHint());
  // An event filter covers just the object it is installed on, so the children need their own.
  for (QWidget* w :
       {static_cast<QWidget*>(frame), static_cast<QWidget*>(title), static_cast<QWidget*>(close)})
    scroll_area->watch(w);
  return frame;
}

// Replaces all tabs. An empty list clears and hides the bar. Should two tabs share an id, both are
// drawn but the lookup by id finds the later one; of several active tabs the last is scrolled to.
void CaseSessionBar::set_tabs(const QList<CaseTabInfo>& tabs) {
  tabs_ = tabs;
  tab_widgets_.clear();
  while (QLayoutItem* item = tabs_layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deleted later, not now: a tab's own click signal can lead back here while that button is
      // still handling the click.
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller, and deleting it does not delete the widget.
    delete item;
  }
  if (tabs.isEmpty()) {
    hide();
    return;
  }
  show();
  QString active_id;
  for (const CaseTabInfo& tab : tabs) {
    QWidget* widget = build_tab(tab);
    tabs_layout_->addWidget(widget);
    tab_widgets_.insert(tab.tab_id, widget);
    if (tab.active) active_id = tab.tab_id;
  }
  // Queued ahead of the scroll below, so the host has its new width by the time the active tab is
  // brought into view.
  relayout_tabs_host();
  if (!active_id.isEmpty()) scroll_tab_into_view(active_id);
}

// Waits for the next turn of the event loop, when the newly added tabs can be laid out. With the
// bar as context, the call is dropped if the bar is deleted first.
void CaseSessionBar::relayout_tabs_host() {
  QTimer::singleShot(0, this, &CaseSessionBar::_relayout_tabs_host_now);
}

// Gives the host the width of all its tabs. It takes the largest of the layout's hint, the
// furthest right edge and the sum of the tabs' hints with the gaps: tabs of 120, 90 and 150 with
// spacing 4 sum to 368. Too small a width would put the last tabs out of reach.
void CaseSessionBar::_relayout_tabs_host_now() {
  tabs_layout_->activate();
  tabs_host->adjustSize();
  int width = std::max(tabs_host->sizeHint().width(), 1);
  int total = 0;
  int count = 0;
  for (int i = 0; i < tabs_layout_->count(); ++i) {
    QWidget* w = tabs_layout_->itemAt(i)->widget();
    if (!w) continue;
    ++count;
    total += w->sizeHint().width();
    width = std::max(width, w->x() + w->width());
  }
  if (count > 1) total += tabs_layout_->spacing() * (count - 1);
  total = std::max({total, width, 1});
  tabs_host->setMinimumWidth(total);
  // The height equals the strip's fixed height, so nothing scrolls vertically.
  tabs_host->resize(total, 34);
  _update_scroll_buttons();
}

// Shows both arrows when the tabs overflow the strip, and disables the one whose end has been
// reached.
void CaseSessionBar::_update_scroll_buttons() {
  const QScrollBar* bar = scroll_area->horizontalScrollBar();
  const bool overflows = bar->maximum() > 0;
  back_button->setVisible(overflows);
  forward_button->setVisible(overflows);
  if (overflows) {
    back_button->setEnabled(bar->value() > bar->minimum());
    forward_button->setEnabled(bar->value() < bar->maximum());
  }
}

// Computes the scroll value at which each tab starts, from widths and not from current positions.
// Tabs of 120, 90 and 150 with spacing 4 give 0, 124 and 218.
QList<int> CaseSessionBar::tab_scroll_offsets() const {
  QList<int> offsets;
  int x = tabs_layout_->contentsMargins().left();
  const int spacing = std::max(tabs_layout_->spacing(), 0);
  for (int i = 0; i < tabs_layout_->count(); ++i) {
    QWidget* w = tabs_layout_->itemAt(i)->widget();
    if (!w) continue;
    int width = w->width();
    // A widget not laid out yet has no useful width; its hints stand in, with 80 as the least.
    if (width <= 1) width = std::max({w->sizeHint().width(), w->minimumSizeHint().width(), 80});
    offsets << x;
    x += width + spacing;
  }
  return offsets;
}

// Scrolls to the next tab start in the given direction, 1 forward and any other value back. With
// starts at 0, 124 and 218 and the bar at 124, forward goes to 218 and back to 0.
void CaseSessionBar::_scroll_tabs_by_one(int direction) {
  QScrollBar* bar = scroll_area->horizontalScrollBar();
  if (bar->maximum() <= 0) return;
  const QList<int> offsets = tab_scroll_offsets();
  const int value = bar->value();
  if (direction > 0) {
    for (int offset : offsets)
      if (offset > value + 2) {
        bar->setValue(std::min(offset, bar->maximum()));
        _update_scroll_buttons();
        return;
      }
  } else {
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
      if (*it < value - 2) {
        bar->setValue(std::max(*it, bar->minimum()));
        _update_scroll_buttons();
        return;
      }
  }
  // Reached when no tab start lies further on, for instance inside a last tab wider than the
  // strip. The step is then the first tab's width plus the gap, but at least 60, and is clamped to
  // the range.
  int step = 100;
  if (offsets.size() >= 2) {
    step = std::max(60, offsets[1] - offsets[0]);
  } else if (offsets.size() == 1) {
    QWidget* first = tabs_layout_->itemAt(0)->widget();
    const int width = first && first->width() > 0 ? first->width() : (first ? first->sizeHint().width() : 0);
    step = std::max(60, width);
  }
  bar->setValue(std::clamp(value + (direction > 0 ? step : -step), bar->minimum(), bar->maximum()));
  _update_scroll_buttons();
}

void CaseSessionBar::scroll_tab_into_view(const QString& tab_id) {
  // A guarded pointer, because another set_tabs may delete the widget before the timer fires. An
  // unknown id gives null and nothing happens.
  QPointer<QWidget> widget = tab_widgets_.value(tab_id);
  if (!widget) return;
  QTimer::singleShot(0, this, [this, widget] {
    if (!widget) return;
    scroll_area->ensureWidgetVisible(widget, kVisibleMargin, 0);
    _update_scroll_buttons();
  });
}

void CaseSessionBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  _update_scroll_buttons();
}

void CaseSessionBar::retranslate_ui(Translator translate) {
  // An empty translator means the language changed behind the present one, so it is kept and just
  // the texts are read again.
  if (translate) translate_ = std::move(translate);
  add_button->setToolTip(t("Case tab open tip"));
  open_here_action_->setText(t("Case tab open here"));
  open_new_window_action_->setText(t("Case tab open new window"));
  back_button->setToolTip(t("Case tab scroll left"));
  forward_button->setToolTip(t("Case tab scroll right"));
  // Tabs already drawn take the new language too, not only those of the next set_tabs.
  for (QWidget* tab : std::as_const(tab_widgets_))
    for (QToolButton* close : tab->findChildren<QToolButton*>(QStringLiteral("caseTabClose")))
      close->setToolTip(t("Case tab close tip"));
}

// The rule for both tab kinds comes before the one for the active tab. They are equally specific,
// so the later one wins and gives the active tab its own background and border; swapping them
// would make all tabs look alike.
void CaseSessionBar::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral(
          "QFrame#caseSessionBar { background: @surface; border: 1px solid @border; border-radius: 8px; }"
          "QScrollArea#caseSessionScroll, QWidget#caseSessionTabsHost { background: transparent; border: "
          "none; }"
          "QFrame#caseTab, QFrame#caseTabActive { background: @background; border: 1px solid @border; "
          "border-radius: 8px; }"
          "QFrame#caseTabActive { background: @surface; border: 1px solid @primary; }"
          "QPushButton#caseTabTitle { border: none; background: transparent; color: @text_primary; "
          "font-size: 13px; font-weight: 600; padding: 4px 8px; max-width: 220px; min-height: 22px; }"
          "QToolButton#caseTabClose { border: none; background: transparent; color: @text_secondary; "
          "font-size: 11px; font-weight: 700; }"
          "QToolButton#caseTabClose:hover { color: #b42318; }"
          "QToolButton#caseSessionScrollBtn { background: @background; color: @text_primary; border: 1px "
          "solid @border; border-radius: 6px; font-size: 18px; font-weight: 700; padding: 0; }"
          "QToolButton#caseSessionScrollBtn:hover { background: @surface; border: 1px solid @primary; color: "
          "@primary; }"
          "QToolButton#caseSessionScrollBtn:disabled { color: @text_secondary; border: 1px solid @border; "
          "background: transparent; }"
          "QToolButton#caseSessionAdd { background: @primary; color: #ffffff; border: none; border-radius: "
          "8px; font-size: 16px; font-weight: 700; }"
          "QToolButton#caseSessionAdd:hover { background: @primary_hover; }"),
      colors));
}
