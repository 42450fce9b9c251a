/*
 * Draws one line of text in whatever width the layout gives, shortening it with an ellipsis when
 * it does not fit. The stored text stays whole and the cut is worked out from the present width at
 * paint time, so a resize needs no bookkeeping. Measuring and painting use the same rectangle, so
 * the cut matches the place the text is drawn in.
 */
#include "smart_workspace/presentation/views/panel/status_line_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

StatusLineLabel::StatusLineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // The line takes the column's width; it never asks for the text's.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusLineLabel::set_message(const QString& message) {
  setText(message);
  setToolTip(message);
}

Qt::LayoutDirection StatusLineLabel::text_direction() const {
  return text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QRect StatusLineLabel::text_rect() const {
  QRect rect = contentsRect();
  const int m = margin();
  rect.adjust(m, m, -m, -m);
  int indent_by = indent();
  // A negative indent is QLabel's automatic one. With a frame, an "x" 8 px wide and a margin of 1,
  // the text moves in by 8 / 2 - 1 = 3 px.
  if (indent_by < 0 && frameWidth() > 0)
    indent_by = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
  if (indent_by > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(text_direction(), alignment());
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indent_by);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - indent_by);
    if (align & Qt::AlignTop) rect.setTop(rect.top() + indent_by);
    if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - indent_by);
  }
  return rect;
}

QString StatusLineLabel::shown_text() const {
  // Cut at the logical end: the bidirectional layout puts that end, and the "…"
  // after it, on the left of a right-to-left line.
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, text_rect().width()));
}

void StatusLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QString shown = shown_text();
  if (shown.isEmpty()) return;
  const Qt::LayoutDirection direction = text_direction();
  // The direction comes from the whole text, not the widget's layout, so alignment and reading
  // order agree.
  const int flags = int(QStyle::visualAlignment(direction, alignment())) |
                    (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
  QStyleOption option;
  option.initFrom(this);
  style()->drawItemText(&painter, text_rect(), flags, option.palette, isEnabled(), shown, foregroundRole());
}
