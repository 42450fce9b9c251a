/*
 * Lays out one deadline as a card of fixed height and lets its owner change texts and look in
 * place. The look hangs on dynamic properties, stateKey on the badge and the flags on the frame.
 * Qt does not re-evaluate style sheet selectors when such a property changes, so set_state() and
 * set_flag() call deadline_look::restyle() after a real change and skip it otherwise. Signals are
 * emitted for the left mouse button only.
 */
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "smart_workspace/presentation/views/dialogs/deadline_look.h"

namespace {

constexpr int kCardHeightWithCase = 96;
constexpr int kCardHeight = 76;

}  // namespace

DeadlineCard::DeadlineCard(const QString& title, const QString& when_text, const QString& state_text,
                           const QString& state_key, const std::optional<QString>& case_text, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("wsDeadlineCard"));
  // Starting all three flags as false gives selectors a value to match and set_flag() a known one
  // to compare with.
  setProperty("urgent", false);
  setProperty("completed", false);
  setProperty("selected", false);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Decided once, by whether a case text was passed: 96 with one, even an empty one, and 76
  // without. set_texts() does not change the height.
  setFixedHeight(case_text ? kCardHeightWithCase : kCardHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  state_badge = new QLabel(state_text, this);
  state_badge->setObjectName(QStringLiteral("wsDeadlineStateBadge"));
  state_badge->setProperty("stateKey", state_key);
  when_label = new QLabel(when_text, this);
  when_label->setObjectName(QStringLiteral("wsDeadlineWhen"));
  top->addWidget(state_badge);
  top->addStretch(1);
  top->addWidget(when_label);
  layout->addLayout(top);
  title_label = new QLabel(title, this);
  title_label->setObjectName(QStringLiteral("wsDeadlineTitle"));
  title_label->setWordWrap(true);
  layout->addWidget(title_label);
  if (case_text) {
    case_label = new QLabel(*case_text, this);
    case_label->setObjectName(QStringLiteral("wsDeadlineCase"));
    case_label->setWordWrap(true);
    layout->addWidget(case_label);
  }
}

QSize DeadlineCard::sizeHint() const {
  const QSize hint = QFrame::sizeHint();
  // Lower bounds only: a hint of 90 x 40 becomes 120 x 56, and 300 x 80 stays as it is.
  return QSize(qMax(120, hint.width()), qMax(56, hint.height()));
}

void DeadlineCard::set_state(const QString& state_text, const QString& state_key) {
  state_badge->setText(state_text);
  if (state_badge->property("stateKey").toString() != state_key) {
    state_badge->setProperty("stateKey", state_key);
    deadline_look::restyle(state_badge);
  }
}

void DeadlineCard::set_texts(const QString& title, const QString& when_text,
                             const std::optional<QString>& case_text) {
  title_label->setText(title);
  when_label->setText(when_text);
  // A card built without a case has no label to fill, and a missing text leaves the old case line
  // standing.
  if (case_label && case_text) case_label->setText(*case_text);
}

void DeadlineCard::set_flag(const char* name, bool value) {
  // A property that was never set reads as false, so setting it to false does nothing.
  if (property(name).toBool() == value) return;
  setProperty(name, value);
  deadline_look::restyle(this);
}

void DeadlineCard::mousePressEvent(QMouseEvent* event) {
  // The receiver may rebuild the list: nothing of this card is touched after the signal.
  QFrame::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit clicked();
}

void DeadlineCard::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit double_clicked();
}
