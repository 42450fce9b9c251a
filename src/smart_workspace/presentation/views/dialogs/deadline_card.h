#pragma once
// One deadline as a compact card: state badge, due time, title and case. It has no
// style of its own; the list that holds it styles it by object names and the dynamic
// properties "urgent", "completed" and "selected".
#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

class DeadlineCard : public QFrame {
  Q_OBJECT

 public:
  DeadlineCard(const QString& title, const QString& when_text, const QString& state_text,
               const QString& state_key, const std::optional<QString>& case_text = std::nullopt,
               QWidget* parent = nullptr);

  QSize sizeHint() const override;

  // Re-texts in place; the case line only when the card has one.
  void set_state(const QString& state_text, const QString& state_key);
  void set_texts(const QString& title, const QString& when_text, const std::optional<QString>& case_text);
  // Sets a boolean property and applies the style again when it changed.
  void set_flag(const char* name, bool value);

  QLabel* state_badge = nullptr;
  QLabel* title_label = nullptr;
  QLabel* when_label = nullptr;
  QLabel* case_label = nullptr;  // null without a case name

 signals:
  void clicked();
  void double_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
