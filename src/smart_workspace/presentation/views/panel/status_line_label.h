#pragma once
// A one-line label that never widens its column. A text longer than the line is
// drawn cut at its end in reading order with "…" (so at the left for Hebrew and
// Arabic), and the whole text is the tooltip. text() keeps the whole text.
#include <QLabel>

class StatusLineLabel : public QLabel {
 public:
  explicit StatusLineLabel(QWidget* parent = nullptr);

  // The text and its tooltip.
  void set_message(const QString& message);
  // The text as it is drawn at the label's present width.
  QString shown_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text's own direction, as a plain QLabel takes it.
  Qt::LayoutDirection text_direction() const;
  // Where the text goes: the contents less the margin and the indent QLabel keeps.
  QRect text_rect() const;
};
