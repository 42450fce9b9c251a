/*
 * Collects a title and a due moment in a form and keeps a preview line in step with the fields.
 * Changes of date, time, period or mode lead to _refresh_preview, which shows what _preview_value
 * computes from the fields without altering them. commit_date_text and commit_time_text turn typed
 * text into field values when editing ends, when Add is pressed and when due_datetime is read.
 * Where the code itself writes to a field, signals are often blocked so that the write is not
 * taken for a choice of the user, and the preview is refreshed once the fields agree.
 */
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/presentation/i18n/date_input.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "translations/translation_manager.h"

namespace {

// One row of the duration list. _fill_presets copies years and title_key into the item's data,
// where selected_preset_years and _on_preset_changed read them back.
struct Preset {
  const char* item_key;
  int years;  // 0: custom days
  const char* title_key;
};

// The custom row has to stay first: the first fill selects index 0 with signals blocked, so
// _on_preset_changed does not run and the day count and counting mode stay enabled, which suits a
// row with 0 years.
const Preset kPresets[] = {
    {"WS deadline duration custom days", 0, nullptr},
    {"WS deadline duration 7 years bodily", 7, "WS deadline title 7 years bodily"},
    {"WS deadline duration 3 years property", 3, "WS deadline title 3 years property"},
    {"WS deadline duration 1 year bituach", 1, "WS deadline title 1 year bituach"},
};

// QAbstractSpinBox keeps its lineEdit() protected, so the inner line is found as a direct child
// instead.
QLineEdit* line_of(QAbstractSpinBox* box) {
  return box ? box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// What stands in the field now, which may not be a date or time yet. The box must not be null,
// since the fallback reads its own text.
QString typed_text(QAbstractSpinBox* box) {
  const QLineEdit* line = line_of(box);
  return line ? line->text() : box->text();
}

// Removes invisible marks that right-to-left text can carry, which would make an anchored pattern
// fail: U+200E followed by 05/03/2025 becomes plain 05/03/2025.
QString without_direction_marks(QString text) {
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E'})
    text.remove(QChar(mark));
  return text.trimmed();
}

// Shows the date as DD/MM/YYYY in Latin digits (the field's display format and locale).
// The text is left to the field itself: direction marks or a text written behind its
// back make its parser lose track of the day, month and year sections, and typed
// digits then go nowhere. The left-to-right island keeps the order.
void show_date(QDateEdit* edit, const QDate& date) {
  // Blocked so that this write does not come back through _on_date_changed; a caller that changes
  // the date refreshes the preview itself.
  const QSignalBlocker blocker(edit);
  edit->setDate(date);  // rewrites the text even when the date is the same
}

// The object name ties the label to the QLabel#wsFieldLabel rule in apply_theme; the text comes
// later, from retranslate_ui.
QLabel* field_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("wsFieldLabel"));
  return label;
}

}  // namespace

// Creates the widgets without texts, connects them, then fills them. The last steps depend on
// order: apply_defaults sets the values, apply_calendar_locale keeps them while changing the
// formats, and retranslate_ui writes the texts and refreshes the preview.
AddDeadlineDialog::AddDeadlineDialog(sw::Translator translator, const QString& language_code,
                                     ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      translator_(std::move(translator)),
      language_code_(language_code),
      theme_manager_(theme_manager) {
  setModal(true);
  setMinimumWidth(400);
  setObjectName(QStringLiteral("wsAddDeadlineDialog"));

  auto* layout = new QVBoxLayout(this);
  intro_label = new QLabel(this);
  intro_label->setObjectName(QStringLiteral("wsAddDeadlineIntro"));
  intro_label->setWordWrap(true);
  layout->addWidget(intro_label);

  title_edit = new QLineEdit(this);
  layout->addWidget(title_edit);

  mode_label = field_label(this);
  mode_combo = new QComboBox(this);
  // The position in this list is also the page number in mode_stack and the index retranslate_ui
  // uses for the texts, so the two addItem calls and the two mode_stack->addWidget calls must keep
  // the same order.
  mode_combo->addItem(QString(), MODE_FROM_DOCUMENT);
  mode_combo->addItem(QString(), MODE_DIRECT);
  layout->addWidget(mode_label);
  layout->addWidget(mode_combo);

  mode_stack = new QStackedWidget(this);
  auto* document_page = new QWidget(mode_stack);
  auto* document_layout = new QVBoxLayout(document_page);
  document_layout->setContentsMargins(0, 0, 0, 0);
  base_date_label = field_label(document_page);
  base_date_edit = new DeadlineDateEdit(document_page);
  duration_label = field_label(document_page);
  duration_combo = new QComboBox(document_page);
  duration_days_spin = new QSpinBox(document_page);
  // The smallest custom period is 1 day; a year preset does not use this field and passes 0 days
  // to the calculator itself.
  duration_days_spin->setRange(1, MAX_DURATION_DAYS);
  duration_days_spin->setValue(DEFAULT_DURATION_DAYS);
  calculation_mode_label = field_label(document_page);
  calculation_mode_combo = new QComboBox(document_page);
  document_layout->addWidget(base_date_label);
  document_layout->addWidget(wrap_ltr_input_island(base_date_edit, document_page));
  document_layout->addWidget(duration_label);
  auto* duration_row = new QHBoxLayout;
  duration_row->addWidget(duration_combo, 2);
  duration_row->addWidget(wrap_ltr_input_island(duration_days_spin, document_page), 1);
  document_layout->addLayout(duration_row);
  document_layout->addWidget(calculation_mode_label);
  document_layout->addWidget(calculation_mode_combo);

  auto* direct_page = new QWidget(mode_stack);
  auto* direct_layout = new QVBoxLayout(direct_page);
  direct_layout->setContentsMargins(0, 0, 0, 0);
  direct_date_label = field_label(direct_page);
  direct_date_edit = new DeadlineDateEdit(direct_page);
  direct_layout->addWidget(direct_date_label);
  direct_layout->addWidget(wrap_ltr_input_island(direct_date_edit, direct_page));
  direct_layout->addStretch(1);
  mode_stack->addWidget(document_page);
  mode_stack->addWidget(direct_page);
  layout->addWidget(mode_stack);

  time_label = field_label(this);
  time_edit = new DeadlineTimeEdit(this);
  time_edit->setTimeRange(QTime(0, 0), QTime(23, 59));
  time_edit->setWrapping(false);
  layout->addWidget(time_label);
  layout->addWidget(wrap_ltr_input_island(time_edit, this));

  preview_label = new QLabel(this);
  preview_label->setObjectName(QStringLiteral("wsAddDeadlinePreview"));
  preview_label->setWordWrap(true);
  layout->addWidget(preview_label);

  auto* buttons = new QHBoxLayout;
  add_button = new QPushButton(this);
  add_button->setDefault(true);
  cancel_button = new QPushButton(this);
  // An auto-default Cancel would become the default button on getting the focus, and Enter would
  // then dismiss the form; Add keeps that role.
  cancel_button->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(add_button);
  buttons->addWidget(cancel_button);
  layout->addLayout(buttons);

  for (DeadlineDateEdit* edit : {base_date_edit, direct_date_edit}) {
    // Stored times reach from year 1 to 9999; the calculator refuses anything beyond.
    edit->setDateRange(QDate(sw::MIN_DUE_YEAR, 1, 1), QDate(sw::MAX_DUE_YEAR, 12, 31));
    // Has to be on before apply_calendar_locale below configures the field, or the calendar could
    // not be installed.
    edit->setCalendarPopup(true);
    connect(edit, &QDateEdit::dateChanged, this, [this, edit] { _on_date_changed(edit); });
    // A true result may come from the early return for text already in its final form, which
    // refreshes nothing, so the preview is refreshed here. The branches that restore the old date
    // have refreshed it themselves.
    connect(edit, &QDateEdit::editingFinished, this, [this, edit] {
      if (commit_date_text(edit)) _refresh_preview();
    });
  }
  connect(time_edit, &QTimeEdit::timeChanged, this, [this] { _refresh_preview(); });
  // The preview depends on refused_text() as well as on the time, so a change of either recomputes
  // it.
  connect(time_edit, &DeadlineTimeEdit::refused_changed, this, [this] { _refresh_preview(); });
  connect(time_edit, &QTimeEdit::editingFinished, this, [this] { commit_time_text(); });
  connect(mode_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An emptied combo box reports index -1; the first page is shown then.
    mode_stack->setCurrentIndex(index < 0 ? 0 : index);
    _refresh_preview();
  });
  connect(duration_combo, &QComboBox::currentIndexChanged, this, [this] { _on_preset_changed(); });
  connect(duration_days_spin, &QSpinBox::valueChanged, this, [this] {
    _show_duration_suffix();
    _refresh_preview();
  });
  connect(calculation_mode_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_preview(); });
  connect(add_button, &QPushButton::clicked, this, &AddDeadlineDialog::_on_accept_clicked);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

  {
    // The first item added would otherwise fire currentIndexChanged and run _on_preset_changed
    // while the list of counting modes is still empty.
    const QSignalBlocker block_presets(duration_combo);
    const QSignalBlocker block_modes(calculation_mode_combo);
    _fill_presets();
    _fill_calculation_modes();
  }
  mode_combo->setCurrentIndex(0);
  mode_stack->setCurrentIndex(0);
  apply_defaults();
  apply_calendar_locale(language_code_);
  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
  title_edit->setFocus();
}

QString AddDeadlineDialog::t(const QString& key) const { return sw::translated_text(translator_, key); }

void AddDeadlineDialog::apply_defaults() {
  // Each new deadline starts without the title of the last one.
  title_edit->clear();
  const platform::Clock& clock = platform::current_clock();
  const QTimeZone zone = clock.local_zone();
  const QDateTime now = clock.now_local();
  QDateTime due(now.date(), QTime(sw::DEFAULT_DUE_HOUR, 0), zone);
  // The comparison is strict: at the default hour exactly, that moment no longer counts as ahead
  // and the half-hour rule applies.
  if (!(due > now)) {
    // Seconds are cut before the half hour is added: 18:05:42 gives 18:35. At 23:50 the result is
    // 00:20 of the next day, so the date fields below take due.date() and not today's date.
    const QDateTime whole_minute(now.date(), QTime(now.time().hour(), now.time().minute()), zone);
    due = whole_minute.addSecs(30 * 60).toTimeZone(zone);
  }
  show_date(base_date_edit, due.date());
  show_date(direct_date_edit, due.date());
  {
    // Setting the time would refresh the preview halfway through the reset; the call at the end
    // does it once.
    const QSignalBlocker blocker(time_edit);
    time_edit->setTime(QTime(due.time().hour(), due.time().minute()));
  }
  {
    const QSignalBlocker blocker(duration_days_spin);
    duration_days_spin->setValue(DEFAULT_DURATION_DAYS);
  }
  _refresh_preview();
}

// Changes the language that typed dates are parsed in and configures the editors again. Dates and
// time are read before configuring and written back after it, so a change of format or locale does
// not alter what the user entered.
void AddDeadlineDialog::apply_calendar_locale(const QString& language_code) {
  language_code_ = language_code;
  for (DeadlineDateEdit* edit : {base_date_edit, direct_date_edit}) {
    const QDate kept = edit->date();
    configure_deadline_date_edit(edit, language_code_);
    show_date(edit, kept);
    edit->setToolTip(t(QStringLiteral("WS deadline date hint")));
  }
  {
    const QSignalBlocker blocker(time_edit);
    const QTime kept = time_edit->time();
    configure_deadline_time_edit(time_edit);
    time_edit->setTime(kept);
  }
  time_edit->setToolTip(t(QStringLiteral("WS deadline time hint")));
  configure_western_numerals_spin_box(duration_days_spin);
}

QString AddDeadlineDialog::title_text() const { return title_edit->text().trimmed(); }

QString AddDeadlineDialog::current_mode() const {
  // Without a selected item the data is an invalid QVariant, which reads as an empty string and
  // falls back to the document mode.
  const QString mode = mode_combo->currentData().toString();
  return mode.isEmpty() ? MODE_FROM_DOCUMENT : mode;
}

int AddDeadlineDialog::selected_preset_years() const {
  // With nothing selected the data converts to an empty map and then to 0, the same value as
  // custom days.
  return duration_combo->currentData().toMap().value(QStringLiteral("years")).toInt();
}

// Rebuilds the list in the current language and selects the same position again, or the first row
// on the first fill. Callers must block the combo box's signals: clear() and addItem() change the
// index, and _on_preset_changed would reset the day count.
void AddDeadlineDialog::_fill_presets() {
  const int selected = duration_combo->currentIndex();
  duration_combo->clear();
  for (const Preset& preset : kPresets) {
    QVariantMap data{{QStringLiteral("years"), preset.years}};
    // A row without a title leaves the entry out, and _on_preset_changed then reads an empty key
    // and does not touch the title.
    if (preset.title_key) data.insert(QStringLiteral("title_key"), QString::fromUtf8(preset.title_key));
    duration_combo->addItem(t(QString::fromUtf8(preset.item_key)), data);
  }
  duration_combo->setCurrentIndex(selected < 0 ? 0 : selected);
}

void AddDeadlineDialog::_fill_calculation_modes() {
  const int selected = calculation_mode_combo->currentIndex();
  calculation_mode_combo->clear();
  // Calendar days must stay at index 0, because _on_preset_changed selects that index for a period
  // in years. The item data is the mode handed to calculate_due_date.
  calculation_mode_combo->addItem(t(QStringLiteral("WS deadline calc calendar days")),
                                  sw::DeadlineCalculationMode::CALENDAR_DAYS);
  calculation_mode_combo->addItem(sw::business_days_label(translator_),
                                  sw::DeadlineCalculationMode::BUSINESS_DAYS);
  calculation_mode_combo->setCurrentIndex(selected < 0 ? 0 : selected);
}

void AddDeadlineDialog::_show_duration_suffix() {
  // "1 day", "2 days": the suffix follows the count.
  duration_days_spin->setSuffix(count_text([this](const QString& key) { return t(key); },
                                           QStringLiteral("WS deadline duration suffix"),
                                           duration_days_spin->value()));
}

// Can run again at a language change. The contents of the title field stay as they are, even when
// a preset filled them in the earlier language; just the placeholder changes.
void AddDeadlineDialog::retranslate_ui() {
  setWindowTitle(t(QStringLiteral("WS add deadline dialog title")));
  intro_label->setText(t(QStringLiteral("WS add deadline dialog intro")));
  title_edit->setPlaceholderText(t(QStringLiteral("New deadline...")));
  mode_label->setText(t(QStringLiteral("WS deadline entry mode label")));
  // setItemText leaves the item data alone, so current_mode() gives the same answer in the new
  // language.
  mode_combo->setItemText(0, t(QStringLiteral("WS deadline mode from document")));
  mode_combo->setItemText(1, t(QStringLiteral("WS deadline mode direct date")));
  base_date_label->setText(t(QStringLiteral("WS deadline base date label")));
  duration_label->setText(t(QStringLiteral("WS deadline duration label")));
  _show_duration_suffix();
  calculation_mode_label->setText(t(QStringLiteral("WS deadline calculation mode label")));
  direct_date_label->setText(t(QStringLiteral("WS deadline label date")));
  time_label->setText(t(QStringLiteral("WS deadline label time")));
  add_button->setText(t(QStringLiteral("Add")));
  cancel_button->setText(t(QStringLiteral("Cancel")));
  base_date_edit->setToolTip(t(QStringLiteral("WS deadline date hint")));
  direct_date_edit->setToolTip(t(QStringLiteral("WS deadline date hint")));
  time_edit->setToolTip(t(QStringLiteral("WS deadline time hint")));
  {
    // Refilling re-selects the same items; it is not a choice of the user.
    const QSignalBlocker block_presets(duration_combo);
    const QSignalBlocker block_modes(calculation_mode_combo);
    _fill_presets();
    _fill_calculation_modes();
  }
  _refresh_preview();
}

void AddDeadlineDialog::apply_theme(const ThemeColors& colors) {
  const QString primary = style::color(colors, QStringLiteral("primary"));
  QString tint = QStringLiteral("rgba(44, 95, 138, 0.08)");
  QString tint_border = QStringLiteral("rgba(44, 95, 138, 0.25)");
  // Just the "#rrggbb" form, 7 characters long, goes to hex_to_rgba; a value such as "#abc" or
  // "rgba(...)" keeps the fixed tints above.
  if (primary.startsWith(QLatin1Char('#')) && primary.size() == 7) {
    tint = ThemeManager::hex_to_rgba(primary, 0.08);
    tint_border = ThemeManager::hex_to_rgba(primary, 0.25);
  }
  setStyleSheet(style::build(
      QStringLiteral(
          "QLabel#wsFieldLabel { font-size: 11px; font-weight: 600; color: @text_secondary; }"
          "QLabel#wsAddDeadlineIntro { font-size: 12px; color: @text_secondary; }"
          "QLabel#wsAddDeadlinePreview { font-size: 13px; font-weight: 600; color: @primary; padding: 8px "
          "10px; background: @tint; border: 1px solid @tint_border; border-radius: 8px; }"
          "QLineEdit, QComboBox, QDateEdit, QTimeEdit, QSpinBox { min-height: 36px; border-radius: 8px; "
          "background: @surface; color: @text_primary; border: 1px solid @border; padding: 0 8px; }"
          "QTimeEdit[invalidTime=\"true\"] { border: 2px solid @danger; }"),
      colors, {{QStringLiteral("tint"), tint}, {QStringLiteral("tint_border"), tint_border}}));
}

// Writes the date back in full form after a change; show_date blocks the signal, so this does not
// call itself again.
void AddDeadlineDialog::_on_date_changed(DeadlineDateEdit* edit) {
  show_date(edit, edit->date());
  _refresh_preview();
}

// Switches between a free day count and a fixed number of years. Custom days unlock the count and
// the counting mode and restore 21 days; a year preset locks both and selects calendar days.
void AddDeadlineDialog::_on_preset_changed() {
  const QVariantMap data = duration_combo->currentData().toMap();
  const int years = data.value(QStringLiteral("years")).toInt();
  if (years <= 0) {
    duration_days_spin->setEnabled(true);
    calculation_mode_combo->setEnabled(true);
    duration_days_spin->setValue(DEFAULT_DURATION_DAYS);
  } else {
    duration_days_spin->setEnabled(false);
    calculation_mode_combo->setCurrentIndex(0);
    calculation_mode_combo->setEnabled(false);
    const QString title_key = data.value(QStringLiteral("title_key")).toString();
    // A title already there is kept. After "7 years" has filled an empty title, choosing "3 years"
    // leaves the first text in place.
    if (title_edit->text().trimmed().isEmpty() && !title_key.isEmpty()) title_edit->setText(t(title_key));
  }
  // Needed even though the setters above have signals: a setter given the value already present
  // emits nothing.
  _refresh_preview();
}

// Reads the typed text where it can be read, so the preview may run ahead of a commit. A null
// result stands for "no due moment" both in the preview and in _on_accept_clicked.
std::optional<QDateTime> AddDeadlineDialog::_preview_value() const {
  // A typed time that does not read as one gives no due moment: never the last time.
  if (!time_edit->refused_text().isEmpty()) return std::nullopt;
  try {
    const auto [hour, minute] = read_time_edit_hhmm(time_edit);
    const QTime time(hour, minute);
    if (current_mode() == MODE_DIRECT)
      return sw::local_due_moment(read_date_edit(direct_date_edit, language_code_), time);
    const int years = selected_preset_years();
    const QString mode = calculation_mode_combo->currentData().toString();
    if (years > 0)
      return sw::calculate_due_date(read_date_edit(base_date_edit, language_code_), 0, mode, time, years);
    return sw::calculate_due_date(read_date_edit(base_date_edit, language_code_), duration_days_spin->value(),
                                  mode, time);
  } catch (...) {
    return std::nullopt;
  }
}

void AddDeadlineDialog::_refresh_preview() {
  // Drops a nested refresh started while one is running. The flag must be cleared at the end, or
  // later refreshes would return here.
  if (refreshing_preview_) return;
  refreshing_preview_ = true;
  const auto value = _preview_value();
  if (value) {
    // QDateTime::toString with a pattern uses Latin digits whatever the interface language,
    // matching the fields.
    const QString when = value->toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    preview_label->setText(platform::fill_braces(t(QStringLiteral("WS deadline calculated preview")),
                                                 QMap<QString, QString>{{QStringLiteral("value"), when}}));
  } else {
    preview_label->setText(t(QStringLiteral("WS deadline calculated preview empty")));
  }
  refreshing_preview_ = false;
}

// Tries the cases in order: refused or impossible day, empty text, text already in final form,
// text in another readable form, unreadable text. Type 31/02/2025 and press Add: the end of
// editing restores the field's date, the click still finds the refusal and stops, and a second
// click can go on with the restored date.
bool AddDeadlineDialog::commit_date_text(DeadlineDateEdit* edit, bool consume) {
  if (!edit) return false;
  const bool refused = !(consume ? edit->take_rejected_text() : edit->rejected_text()).isEmpty();
  const QString text = without_direction_marks(typed_text(edit));
  // The text is tested as well as the stored refusal, because due_datetime and Add can get here
  // while an impossible day still stands in the field.
  if (refused || DeadlineDateEdit::is_impossible_date_text(text)) {
    show_date(edit, edit->date());
    _refresh_preview();
    return false;
  }
  if (text.isEmpty()) return false;
  // Already in the field's own form: nothing to rewrite. (QDate::fromString would move
  // an impossible day such as 31/02 to a real one instead of refusing it.)
  static const QRegularExpression exact(QStringLiteral("^([0-9]{2})/([0-9]{2})/([0-9]{4})$"));
  // The groups are day, month, year, while isValid takes year, month, day. 31/02/2025 has the
  // right shape but fails isValid(2025, 2, 31), so it is not accepted here.
  if (const auto m = exact.match(text);
      m.hasMatch() && QDate::isValid(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()))
    return true;
  // Other ways of writing a date are read by the rules of the current language and then shown in
  // the field's own form.
  if (const auto parsed = parse_manual_date(text, language_code_)) {
    show_date(edit, *parsed);
    _refresh_preview();
    return true;
  }
  show_date(edit, edit->date());
  _refresh_preview();
  return false;
}

bool AddDeadlineDialog::commit_time_text() {
  time_edit->take_typed_time();
  const auto parsed = parse_manual_time(typed_text(time_edit));
  if (!parsed) {
    // The text stays so that the user can correct it, and refused_text() keeps _preview_value from
    // giving a moment in the meantime.
    time_edit->refuse_shown_text();
    return false;
  }
  const QTime value(parsed->first, parsed->second);
  // Compared to the minute: a field at 14:30:20 and a typed 14:30 count as equal, and the field is
  // not rewritten.
  if (value != QTime(time_edit->time().hour(), time_edit->time().minute())) {
    const QSignalBlocker blocker(time_edit);
    time_edit->setTime(value);
  }
  _refresh_preview();
  return true;
}

// Commits just the date of the visible mode. The results are not checked: a failed date commit has
// put the field's date back, which is then used, and a failed time commit makes _preview_value
// give none.
std::optional<QDateTime> AddDeadlineDialog::due_datetime() {
  commit_date_text(current_mode() == MODE_DIRECT ? direct_date_edit : base_date_edit);
  commit_time_text();
  return _preview_value();
}

// Checks title, date, time and then the whole moment. The first failure moves the focus to its
// field and leaves the dialog open; accept() is reached when the four checks pass.
void AddDeadlineDialog::_on_accept_clicked() {
  if (title_text().isEmpty()) {
    title_edit->setFocus();
    return;
  }
  DeadlineDateEdit* date_edit = current_mode() == MODE_DIRECT ? direct_date_edit : base_date_edit;
  // Consuming the refusal lets the next press judge the restored date instead of failing again on
  // the old text.
  if (!commit_date_text(date_edit, true)) {
    date_edit->setFocus();
    return;
  }
  if (!commit_time_text()) {
    time_edit->setFocus();
    return;
  }
  // A period that runs past the last storable day gives no due moment: nothing to add.
  if (!_preview_value()) {
    date_edit->setFocus();
    return;
  }
  accept();
}
