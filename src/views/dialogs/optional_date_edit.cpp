/*
 * Keeps an optional date behind a text line, a calendar pop-up and a clear button. value_ holds a
 * date even when unset, set_ says whether it counts, and invalid_ marks refused text still on
 * display. Each change settles these three and then calls refresh(), which redraws the line and
 * records its own text in written_. Comparing the line with written_ is how typed text is
 * recognised. User changes emit dateChanged after the state is complete, so a slot can read the
 * new date at once.
 */
#include "views/dialogs/optional_date_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "core/ui/style_builder.h"
#include "smart_workspace/application/date_input_rules.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/presentation/i18n/date_input.h"

namespace {

// These invisible marks open and close a left-to-right run, so the parts of the date keep their
// order inside right-to-left text.
const QChar kLtrEmbedding(0x202A);
const QChar kPopFormatting(0x202C);

QString color_of(const ThemeColors& colors, const char* key) {
  return style::color(colors, QString::fromLatin1(key));
}

}  // namespace

OptionalDateEdit::OptionalDateEdit(std::function<QString(const QString&)> translator, QWidget* parent,
                                   const ThemeColors* theme)
    : QWidget(parent), translator_(std::move(translator)), value_(sw::local_today()) {
  // Day, month, year read left to right whatever the interface language.
  setLayoutDirection(Qt::LeftToRight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  line_ = new QLineEdit(this);
  line_->setObjectName(QString::fromLatin1(LINE_EDIT_NAME));
  line_->setLayoutDirection(Qt::LeftToRight);
  line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line_->setPlaceholderText(QString::fromLatin1(DATE_PLACEHOLDER));
  line_->setInputMethodHints(Qt::ImhLatinOnly);
  layout->addWidget(line_, 1);

  calendar_button_ = new QToolButton(this);
  calendar_button_->setText(QStringLiteral("▾"));
  calendar_button_->setToolTip(QString::fromLatin1(DATE_PLACEHOLDER));
  calendar_button_->setLayoutDirection(Qt::LeftToRight);
  layout->addWidget(calendar_button_);

  clear_button_ = new QToolButton(this);
  clear_button_->setText(t(QStringLiteral("Client identity clear date")));
  clear_button_->setToolTip(t(QStringLiteral("Client identity clear date tip")));
  clear_button_->setLayoutDirection(Qt::LeftToRight);
  layout->addWidget(clear_button_);

  connect(line_, &QLineEdit::editingFinished, this, [this] { commit_typed_text(); });
  connect(calendar_button_, &QToolButton::clicked, this, [this] { open_calendar(); });
  connect(clear_button_, &QToolButton::clicked, this, [this] { clear(); });

  // The theme is copied, so the pointer need not outlive this call. refresh() reads colors_ and
  // must come after.
  colors_ = theme ? *theme : ThemeManager::LIGHT_THEME();
  refresh();
}

QString OptionalDateEdit::shown_text() const {
  return kLtrEmbedding + format_date_text(value_) + kPopFormatting;
}

// Refused text is left in the line and written_ keeps its earlier value, so the line still counts
// as typed. Otherwise setText() is skipped when nothing differs, because it would move the cursor
// and drop the undo history.
void OptionalDateEdit::refresh() {
  if (!invalid_) {
    written_ = shown_text();
    if (line_->text() != written_) line_->setText(written_);
  }
  QString tip;
  QString color = color_of(colors_, set_ ? "text_primary" : "text_secondary");
  QString frame = color_of(colors_, "border");
  if (invalid_) {
    tip = t(QString::fromLatin1(INVALID_DATE_KEY));
    color = color_of(colors_, "text_primary");
    frame = color_of(colors_, "danger");
  } else if (!set_) {
    tip = t(QStringLiteral("Client identity date unset tip"));
  }
  line_->setToolTip(tip);
  line_->setProperty("invalidDate", invalid_);
  line_->setStyleSheet(
      QStringLiteral("QLineEdit#%1 { background: %2; color: %3; border: 1px solid %4; "
                     "border-radius: 8px; padding: 4px 8px; }")
          .arg(QString::fromLatin1(LINE_EDIT_NAME), color_of(colors_, "surface"), color, frame));
}

// An unset field shows today's date, but leaving it untouched matches written_ and does not turn
// that date into a chosen one. After an accepted date the line matches as well, so a second
// editingFinished, as when focus leaves after Return, emits nothing more.
bool OptionalDateEdit::commit_typed_text() {
  const QString text = line_->text();
  if (text == written_) {
    // Back to what the field wrote itself: nothing to read, nothing refused.
    if (invalid_) {
      invalid_ = false;
      refresh();
    }
    return true;
  }
  const std::optional<QDate> typed = parse_manual_date(text);
  if (!typed) {
    // Keep what was typed so the user can fix it; the owner refuses to save meanwhile.
    invalid_ = true;
    // value_ and set_ keep the last accepted state, so iso_date() still returns the earlier date.
    // The owner has to ask has_invalid_text() or use the returned false.
    refresh();
    emit invalidDateTyped();
    return false;
  }
  invalid_ = false;
  value_ = *typed;
  set_ = true;
  refresh();
  emit dateChanged();
  return true;
}

void OptionalDateEdit::set_iso_date(const QString& text) {
  const std::optional<QDate> date = sw::parse_iso_date(text);
  // Loading a date also drops refused text; with invalid_ still true, refresh() would not rewrite
  // the line.
  invalid_ = false;
  set_ = date.has_value();
  value_ = date.value_or(sw::local_today());
  refresh();
}

QString OptionalDateEdit::iso_date() const {
  // value_ is today's date while unset, so set_ must decide, or an empty field would be saved as
  // today.
  return set_ ? value_.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The signal goes out even if the field was already unset.
void OptionalDateEdit::clear() {
  invalid_ = false;
  set_ = false;
  value_ = sw::local_today();
  refresh();
  emit dateChanged();
}

void OptionalDateEdit::pick(const QDate& date) {
  if (!date.isValid()) return;
  invalid_ = false;
  value_ = date;
  set_ = true;
  refresh();
  // Closing only schedules the pop-up's deletion, so the calendar whose click led here outlives
  // its own signal.
  if (popup_) popup_->close();
  emit dateChanged();
}

// popup_ turns null by itself once the pop-up is deleted, so the result must not be kept across a
// close.
WesternFormatCalendarWidget* OptionalDateEdit::calendar() const {
  return popup_ ? popup_->findChild<WesternFormatCalendarWidget*>() : nullptr;
}

void OptionalDateEdit::open_calendar() {
  if (popup_) popup_->close();
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setLayoutDirection(Qt::LeftToRight);
  popup->setObjectName(QStringLiteral("clientIdentityDatePopup"));
  popup->setStyleSheet(
      QStringLiteral("QFrame#clientIdentityDatePopup { background: %1; border: 1px solid %2; "
                     "border-radius: 8px; }")
          .arg(color_of(colors_, "surface"), color_of(colors_, "border")));
  auto* layout = new QHBoxLayout(popup);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* calendar = new WesternFormatCalendarWidget(QStringLiteral("en"), popup);
  calendar->setGridVisible(true);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // An unset field opens on today, since value_ holds it.
  calendar->setSelectedDate(value_);
  layout->addWidget(calendar);
  connect(calendar, &QCalendarWidget::clicked, this, [this](QDate date) { pick(date); });
  popup_ = popup;
  // Size first, then place it with its top left corner at the button's bottom left.
  popup->adjustSize();
  popup->move(calendar_button_->mapToGlobal(QPoint(0, calendar_button_->height())));
  popup->show();
}

// colors_ must be replaced before the styles are built from it. A calendar that is already open
// keeps its old colours until it is opened again.
void OptionalDateEdit::apply_theme(const ThemeColors& colors) {
  colors_ = colors;
  const QString button =
      QStringLiteral(
          "QToolButton { background: %1; color: %2; border: 1px solid %3; "
          "border-radius: 8px; padding: 3px 8px; }")
          .arg(color_of(colors_, "surface"), color_of(colors_, "text_primary"), color_of(colors_, "border"));
  calendar_button_->setStyleSheet(button);
  clear_button_->setStyleSheet(button);
  refresh();
}
