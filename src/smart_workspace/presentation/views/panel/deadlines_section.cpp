/*
 * Shows one case's deadlines as a list of cards, together with the button for the deadlines of all
 * cases, the flow that adds a new one and the bell that opens today's work. Data comes in through
 * fill, bind_global_deadlines and bind_todays_work, which keep a copy for windows opened later;
 * what the user does leaves as signals, mostly carrying a deadline's id. Row numbers tie the list
 * to shown_deadlines_: row n of the list is entry n there, so both change together in fill. Cards
 * are made from that copy when their row is needed and dressed again when the same rows arrive
 * with new data. Work started by timers, clicks and scrolling runs inside platform::guarded, and a
 * window that fails to open is reported through status_requested.
 */
#include "smart_workspace/presentation/views/panel/deadlines_section.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "core/ui/style_builder.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/date_input_rules.h"
#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/presentation/i18n/date_input.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"
#include "smart_workspace/presentation/views/panel/todays_work_bell_icon.h"

namespace {

// Calls back when the watched widget is shown or resized: more rows come into sight.
class SightWatcher : public QObject {
 public:
  // The parent owns the watcher, so it lives as long as the object given here; on_change must not
  // outlive what it captures.
  SightWatcher(QObject* parent, std::function<void()> on_change)
      : QObject(parent), on_change_(std::move(on_change)) {}
  // The callback runs before the watched widget handles the event itself. The event is then passed
  // on through the base class, so watching never swallows it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) on_change_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_change_;
};

// Looks at direct children only, so a line edit nested deeper in the box is not mistaken for the
// box's own.
QLineEdit* line_of(QAbstractSpinBox* box) {
  return box ? box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Reads what stands in the line, which can differ from the value the box holds while the user is
// still typing. The box must not be null: without a line its own text is read.
QString typed_text(QAbstractSpinBox* box) {
  const QLineEdit* line = line_of(box);
  QString text = line ? line->text() : box->text();
  // These are the invisible marks that steer text direction. Left in, they would make a correct
  // date differ from its formatted text and keep a time such as 09:30 from matching the pattern in
  // get_deadline_due_datetime.
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E'})
    text.remove(QChar(mark));
  return text.trimmed();
}

}  // namespace

// An empty language code falls back to Hebrew. The code is stored before the page is built,
// because the date field is set up with it there.
DeadlinesSection::DeadlinesSection(sw::Translator translator, ThemeManager* theme_manager,
                                   const QString& language_code, QWidget* parent)
    : QWidget(parent),
      translator_(std::move(translator)),
      theme_manager_(theme_manager),
      language_code_(language_code.isEmpty() ? QStringLiteral("he") : language_code) {
  _build_bell();
  _build_page();
}

DeadlinesSection::~DeadlinesSection() = default;

QString DeadlinesSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void DeadlinesSection::_build_bell() {
  // Placed in the panel's header by the panel.
  todays_work_btn = new QToolButton(this);
  todays_work_btn->setObjectName(QStringLiteral("wsTodaysWorkButton"));
  todays_work_btn->setFixedSize(36, 36);
  todays_work_btn->setIconSize(QSize(24, 24));
  todays_work_btn->setToolButtonStyle(Qt::ToolButtonIconOnly);
  todays_work_btn->setCursor(Qt::PointingHandCursor);
  connect(todays_work_btn, &QToolButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_todays_work_clicked(); }); });

  // Two timers run an alert: this repeating one swaps the bell's colour, and the single-shot one
  // below ends the whole alert once its duration is over.
  deadline_alert_timer = new QTimer(this);
  deadline_alert_timer->setInterval(DEADLINE_ALERT_FLASH_MS);
  connect(deadline_alert_timer, &QTimer::timeout, this,
          [this] { platform::guarded("PANEL", [&] { _toggle_deadline_alert_phase(); }); });
  deadline_alert_stop_timer = new QTimer(this);
  deadline_alert_stop_timer->setSingleShot(true);
  connect(deadline_alert_stop_timer, &QTimer::timeout, this,
          [this] { platform::guarded("PANEL", [&] { clear_deadline_alert(); }); });
  // Gives the new button its first tooltip, hasWork property and icon, so it must come after the
  // button is made.
  _set_todays_work_count(0);
}

// ---------------------------------------------------------------- the page

void DeadlinesSection::_build_page() {
  QWidget* page = this;
  QVBoxLayout* layout = section_rows::page_layout(page, 4, 6);
  all_deadlines_btn = new QPushButton(page);
  all_deadlines_btn->setObjectName(QStringLiteral("wsAllDeadlinesButton"));
  all_deadlines_btn->setCursor(Qt::PointingHandCursor);
  deadlines_list = section_rows::make_list(QStringLiteral("wsDeadlinesList"), page);
  deadlines_list->setSpacing(4);
  deadlines_list->setUniformItemSizes(false);
  deadlines_list->setMinimumHeight(80);
  deadlines_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  deadlines_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  deadlines_empty = section_rows::make_empty_label(page);
  deadlines_empty->setText(t(QStringLiteral("No deadlines yet")));
  add_deadline_btn = new QPushButton(t(QStringLiteral("WS deadline show add form")), page);
  add_deadline_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  add_deadline_btn->setMinimumHeight(34);

  // The controller reads the new deadline's due time from these; they never show.
  hidden_deadline_inputs = new QWidget(page);
  // The layout only holds the three inputs together inside their hidden parent; their values are
  // set and read in code.
  auto* hidden_layout = new QHBoxLayout(hidden_deadline_inputs);
  hidden_layout->setContentsMargins(0, 0, 0, 0);
  deadline_title_input = new QLineEdit(hidden_deadline_inputs);
  deadline_date_input = new DeadlineDateEdit(hidden_deadline_inputs);
  deadline_date_input->setCalendarPopup(true);
  deadline_date_input->setKeyboardTracking(true);
  deadline_time_input = new QTimeEdit(hidden_deadline_inputs);
  deadline_time_input->setKeyboardTracking(true);
  deadline_time_input->setWrapping(false);
  deadline_time_input->setTimeRange(QTime(0, 0), QTime(23, 59));
  hidden_layout->addWidget(deadline_title_input);
  hidden_layout->addWidget(deadline_date_input);
  hidden_layout->addWidget(deadline_time_input);
  hidden_deadline_inputs->hide();
  configure_deadline_date_edit(deadline_date_input, language_code_);
  configure_deadline_time_edit(deadline_time_input);
  deadline_date_input->setToolTip(t(QStringLiteral("WS deadline date hint")));
  deadline_time_input->setToolTip(t(QStringLiteral("WS deadline time hint")));
  // Comes after both fields are configured, so the values are written in their final format and a
  // due time can be read from the start.
  apply_default_deadline_values();

  layout->addWidget(all_deadlines_btn);
  // The stretch of 1 gives the list all the spare height; the other widgets keep their own.
  layout->addWidget(deadlines_list, 1);
  layout->addWidget(deadlines_empty);
  layout->addWidget(add_deadline_btn);
  layout->addWidget(hidden_deadline_inputs);
  _update_all_deadlines_button();

  // These two slots are not wrapped here because the methods they call guard their own work and
  // report a failure to the user.
  connect(all_deadlines_btn, &QPushButton::clicked, this, [this] { _open_all_deadlines(); });
  connect(add_deadline_btn, &QPushButton::clicked, this, [this] { _on_add_deadline_clicked(); });
  connect(deadlines_list, &QListWidget::itemDoubleClicked, this, [this] {
    platform::guarded("PANEL", [&] { _act_on_selected(&DeadlinesSection::toggle_deadline_requested); });
  });
  connect(deadlines_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] {
      section_rows::show_row_menu(deadlines_list, pos, [this](int r) { return _build_row_menu(r); });
    });
  });
  // Moves the "selected" flag to the current row's card and takes it off the others; a current row
  // of -1 clears it everywhere. Rows without a card yet are skipped and get the flag in
  // _dress_deadline_card when theirs is built.
  connect(deadlines_list, &QListWidget::currentRowChanged, this, [this](int current) {
    for (int row = 0; row < deadlines_list->count(); ++row)
      if (auto* card = qobject_cast<DeadlineCard*>(deadlines_list->itemWidget(deadlines_list->item(row))))
        card->set_flag("selected", row == current);
  });
  // Wherever the list is scrolled to (a drag of its bar far down included), the rows
  // in sight get their cards.
  connect(deadlines_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { platform::guarded("PANEL", [&] { _build_deadline_cards_in_view(); }); });
  // The viewport is watched because its size decides which rows are in sight. Being shown counts
  // too: cards are not built in view while the list is hidden, so a long list filled earlier gets
  // its first ones then.
  deadlines_list->viewport()->installEventFilter(new SightWatcher(
      deadlines_list, [this] { platform::guarded("PANEL", [&] { _build_deadline_cards_in_view(); }); }));
}

// Compares calendar days in the local zone, not moments: a deadline due today at 09:00 is still
// "today" at 15:00, and becomes "overdue" after midnight. Completion is tested first, so a
// finished deadline never counts as overdue.
QString DeadlinesSection::deadline_state_key(const sw::Deadline& deadline) {
  if (deadline.is_completed) return QStringLiteral("completed");
  const platform::Clock& clock = platform::current_clock();
  const QDate due = clock.to_local(deadline.due_at).date();
  const QDate today = clock.local_today();
  if (due < today) return QStringLiteral("overdue");
  if (due == today) return QStringLiteral("today");
  if (due == today.addDays(1)) return QStringLiteral("tomorrow");
  return QStringLiteral("upcoming");
}

// The state key becomes the end of the translation key, so "overdue" gives "WS deadlines state
// overdue". A new state needs a text under such a key.
QString DeadlinesSection::deadline_state_label_key(const QString& state_key) {
  return QStringLiteral("WS deadlines state ") + state_key;
}

// Either refreshes the cards in place or rebuilds the list. The selection is dropped in both
// cases.
void DeadlinesSection::fill(const QList<sw::Deadline>& deadlines) {
  // Only ids and their order are compared: a, b, c with a new title for b is refreshed in place,
  // while a, c, b is rebuilt. An empty list never counts as the same, so it takes the path that
  // clears the rows.
  const bool same_rows =
      !deadlines.isEmpty() && deadlines.size() == shown_deadlines_.size() &&
      deadlines_list->count() == deadlines.size() &&
      std::equal(deadlines.cbegin(), deadlines.cend(), shown_deadlines_.cbegin(),
                 [](const sw::Deadline& a, const sw::Deadline& b) { return a.deadline_id == b.deadline_id; });
  if (same_rows) {
    // The same deadlines again (a save, a sync, the case bound again): the cards built
    // take the new data in place; building them anew held the window.
    deadlines_list->setUpdatesEnabled(false);
    // Must be replaced before the cards are dressed, since _dress_deadline_card reads the new data
    // from here by row. Rows without a card need nothing now; theirs will be built from this copy.
    shown_deadlines_ = deadlines;
    deadlines_list->clearSelection();
    // Done before the loop because each card's "selected" flag is taken from the current row.
    deadlines_list->setCurrentRow(-1);
    for (int row = 0; row < deadlines_list->count(); ++row)
      if (auto* card = qobject_cast<DeadlineCard*>(deadlines_list->itemWidget(deadlines_list->item(row))))
        _dress_deadline_card(card, row);
    deadlines_list->setUpdatesEnabled(true);
    section_rows::show_rows_or_empty(deadlines_list, deadlines_empty);
    return;
  }
  deadlines_list->setUpdatesEnabled(false);
  deadlines_list->clear();
  // Set before any card is built, as _build_deadline_card looks its deadline up here by row.
  shown_deadlines_ = deadlines;
  // The cards went with the cleared items, so the count starts over; a stale count could make
  // _build_deadline_cards_in_view think all were built.
  deadline_cards_built_ = 0;
  if (!deadlines.isEmpty()) {
    // Every card has the same layout; one measured card, styled as the list's cards
    // are, gives the height of the rows whose cards are not built yet.
    DeadlineCard probe(QStringLiteral("Title"), QStringLiteral("16/07/2028 09:30"), QStringLiteral("State"),
                       QStringLiteral("upcoming"), std::nullopt, deadlines_list->viewport());
    // Applies the style sheet first; without it the size would be measured with the bare widget's
    // fonts and margins.
    probe.ensurePolished();
    // Takes the larger of hint and minimum in each direction: a hint 60 high with a minimum of 72
    // gives rows 72 high. Rows without cards need this height so that the scroll bar's range and
    // the rows in sight come out about right.
    deadline_card_hint_ = probe.sizeHint().expandedTo(probe.minimumSize());
  }
  for (const sw::Deadline& deadline : deadlines) {
    auto* item = new QListWidgetItem();
    item->setData(Qt::UserRole, deadline.deadline_id);
    item->setSizeHint(deadline_card_hint_);
    deadlines_list->addItem(item);
  }
  // Cards are widgets: thousands of them at once would stall the window, so a long
  // list makes them for the rows in sight, as it is shown and scrolled; a short one
  // has them all at once.
  if (deadlines.size() <= DEADLINE_CARD_BATCH)
    _build_deadline_cards_up_to(DEADLINE_CARD_BATCH);
  else
    _build_deadline_cards_in_view();
  deadlines_list->setUpdatesEnabled(true);
  section_rows::show_rows_or_empty(deadlines_list, deadlines_empty);
}

// Builds from the top whether or not the list is visible, so a short list is complete before it is
// first shown.
void DeadlinesSection::_build_deadline_cards_up_to(int count) {
  const int limit = std::min<int>(count, deadlines_list->count());
  for (int row = 0; row < limit; ++row) _build_deadline_card(row);
}

// Finds the first row in sight by halving the range, then builds downwards until a row starts
// below the viewport. With 1000 rows that takes about ten looks instead of a walk from the top.
void DeadlinesSection::_build_deadline_cards_in_view() {
  const int count = deadlines_list->count();
  // Nothing to do once each row has its card. While the list is hidden the work is put off, and
  // being shown, resized or scrolled calls this again.
  if (deadline_cards_built_ >= count || !deadlines_list->isVisible()) return;
  const int height = deadlines_list->viewport()->height();
  // The first row reaching into the viewport; the rows' rectangles follow their order.
  int low = 0;
  // One past the last row, so if all rows lie above the viewport the search ends at count and the
  // loop below builds nothing.
  int high = count;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (deadlines_list->visualItemRect(deadlines_list->item(middle)).bottom() < 0)
      low = middle + 1;
    else
      high = middle;
  }
  // The rectangle is read afresh for each row, because dressing a card may change its row's height
  // and push the following rows down.
  for (int row = low; row < count; ++row) {
    if (deadlines_list->visualItemRect(deadlines_list->item(row)).top() > height) break;
    _build_deadline_card(row);
  }
}

// Can be called for any row and any number of times: a row outside the list or one that already
// has its card is left as it is.
void DeadlinesSection::_build_deadline_card(int row) {
  QListWidgetItem* item = deadlines_list->item(row);
  if (!item || deadlines_list->itemWidget(item)) return;
  const sw::Deadline& deadline = shown_deadlines_.at(row);
  const QString state = deadline_state_key(deadline);
  auto* card = new DeadlineCard(deadline.title, deadline_look::local_due_text(deadline.due_at),
                                t(deadline_state_label_key(state)), state);
  // The list takes ownership of the card here, so clearing the items also removes it. Dressing
  // comes afterwards, when the card sits inside the list and is styled as part of it.
  deadlines_list->setItemWidget(item, card);
  _dress_deadline_card(card, row);
  // Capturing the row number is sound because rows are never moved or removed one by one: a
  // different set or order of deadlines rebuilds the list and its cards.
  connect(card, &DeadlineCard::clicked, this, [this, row] { deadlines_list->setCurrentRow(row); });
  connect(card, &DeadlineCard::double_clicked, this, [this, row] {
    platform::guarded("PANEL", [&] {
      if (row >= shown_deadlines_.size()) return;
      // Looked up at the time of the click, since a refresh in place may have changed the sync
      // state after this card was built.
      const bool conflict = shown_deadlines_.at(row).sync_state == sw::SyncState::CONFLICT;
      deadlines_list->setCurrentRow(row);
      // A deadline in conflict is settled before anything else is done to it.
      _act_on_selected(conflict ? &DeadlinesSection::resolve_deadline_conflict_requested
                                : &DeadlinesSection::toggle_deadline_requested);
    });
  });
  // Reached once per row, thanks to the check at the top, so the count equals the rows that have
  // cards.
  ++deadline_cards_built_;
}

// Puts the current data of a row on its card, for new cards and for those kept by fill. The card
// must already belong to the row, since the row's size is taken from it at the end.
void DeadlinesSection::_dress_deadline_card(DeadlineCard* card, int row) {
  const sw::Deadline& deadline = shown_deadlines_.at(row);
  const QString state = deadline_state_key(deadline);
  const bool conflict = deadline.sync_state == sw::SyncState::CONFLICT;
  card->set_texts(deadline.title, deadline_look::local_due_text(deadline.due_at), std::nullopt);
  // A conflict replaces only the words on the badge; the state passed along still follows from the
  // due date and completion.
  card->set_state(
      conflict ? t(QStringLiteral("Deadline conflict badge")) : t(deadline_state_label_key(state)), state);
  // A finished deadline with a past due date is "completed", not "overdue", so it is urgent only
  // when it is in conflict.
  card->set_flag("urgent", conflict || state == QLatin1String("overdue"));
  card->set_flag("completed", deadline.is_completed);
  card->set_flag("selected", row == deadlines_list->currentRow());
  card->ensurePolished();  // sized with the panel's style, not the bare widget's
  // The card has a fixed height its layout's hint does not report: a row of the
  // hint alone would let the next card cover its bottom.
  deadlines_list->item(row)->setSizeHint(card->sizeHint().expandedTo(card->minimumSize()));
}

// ---------------------------------------------------------------- all deadlines button

int DeadlinesSection::open_global_deadline_count() const {
  int n = 0;
  // Entries cover all the cases bound, not just the case shown, and completed ones are left out:
  // five entries with two completed give 3.
  for (const GlobalDeadlineEntry& entry : global_deadline_entries_)
    if (!std::get<1>(entry).is_completed) ++n;
  return n;
}

void DeadlinesSection::_update_all_deadlines_button() {
  if (!all_deadlines_btn) return;
  // The number replaces {count} in the translated text, so each language can place it where it
  // fits.
  all_deadlines_btn->setText(
      t(QStringLiteral("WS all deadlines button"))
          .replace(QStringLiteral("{count}"), QString::number(open_global_deadline_count())));
}

// ---------------------------------------------------------------- add-deadline flow

void DeadlinesSection::_on_add_deadline_clicked() {
  // A failure anywhere in the flow, the handling of add_deadline_requested included, ends here as
  // a status line.
  if (!platform::guarded("PANEL", [&] { _run_add_deadline_flow(); }))
    emit status_requested(t(QStringLiteral("WS add deadline open failed")));
}

// Runs the dialog, copies its result into the hidden inputs and only then emits the request,
// because the due time is read from those inputs and not carried by the signal.
void DeadlinesSection::_run_add_deadline_flow() {
  // The dialog is kept between uses. A new one gets the theme and language when it is made; a kept
  // one must be brought up to date, as both may have changed since.
  if (!_add_deadline_dialog) {
    _add_deadline_dialog = new AddDeadlineDialog(translator_, language_code_, theme_manager_, window());
  } else {
    _add_deadline_dialog->apply_theme(style::colors_of(theme_manager_));
    _add_deadline_dialog->apply_calendar_locale(language_code_);
  }
  AddDeadlineDialog* dialog = _add_deadline_dialog;
  // A dialog for a new deadline starts empty; after an add that was not saved it
  // shows what the user typed.
  if (!std::exchange(show_unsaved_add_, false)) dialog->apply_defaults();
  dialog->retranslate_ui();
  // Cancelling leaves the hidden inputs untouched. The unsaved mark was already used up above, so
  // the opening after a cancel starts with the defaults.
  if (platform::prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  if (!_add_deadline_dialog) return;  // destroyed while it ran
  const std::optional<QDateTime> due = dialog->due_datetime();
  const QString title = dialog->title_text().trimmed();
  // A title of spaces only counts as empty. Without a title or a due time the flow ends with no
  // request and no message.
  if (title.isEmpty() || !due) return;
  // The hidden fields hold plain local date and time, so the moment is converted first: 07:30 UTC
  // in a zone three hours ahead is entered as 10:30.
  const QDateTime local = due->toTimeZone(platform::current_clock().local_zone());
  deadline_title_input->setText(title);
  {
    // With signals blocked the date and time are filled in silently, and nothing reacts to a
    // half-updated pair.
    const QSignalBlocker date_blocker(deadline_date_input);
    set_date_edit_value(deadline_date_input, local.date(), language_code_);
  }
  {
    const QSignalBlocker time_blocker(deadline_time_input);
    // Seconds are dropped, since deadlines are kept to the minute here.
    deadline_time_input->setTime(QTime(local.time().hour(), local.time().minute()));
  }
  // Reset just before the signal so that only its handling can set it. This works when the signal
  // is handled at once, in the same thread; a later answer would come after the check below.
  keep_typed_ = false;
  emit add_deadline_requested(title);
  // The add was not saved: the title stays, and the next opening skips apply_defaults so the
  // dialog still shows what was typed.
  if (std::exchange(keep_typed_, false)) {
    show_unsaved_add_ = true;
    return;
  }
  deadline_title_input->clear();
}

// ---------------------------------------------------------------- hidden deadline inputs

QDateTime DeadlinesSection::default_deadline_due() {
  const platform::Clock& clock = platform::current_clock();
  const QTimeZone zone = clock.local_zone();
  const QDateTime now = clock.now_local();
  // The usual hour today is offered only while it is still ahead; at that exact moment or later
  // the default is half an hour from now.
  const QDateTime candidate(now.date(), QTime(sw::DEFAULT_DUE_HOUR, 0), zone);
  if (candidate > now) return candidate;
  // Cuts the seconds before adding the half hour: 16:47:20 gives 17:17. Late in the evening the
  // date moves on too, so 23:45 gives 00:15 of the next day.
  const QDateTime whole_minute(now.date(), QTime(now.time().hour(), now.time().minute()), zone);
  return whole_minute.addSecs(30 * 60).toTimeZone(zone);
}

void DeadlinesSection::apply_default_deadline_values() {
  // Date and time come from the same moment, so a default that passes midnight moves both fields
  // together.
  const QDateTime due = default_deadline_due();
  {
    const QSignalBlocker blocker(deadline_date_input);
    set_date_edit_value(deadline_date_input, due.date(), language_code_);
  }
  const QSignalBlocker blocker(deadline_time_input);
  deadline_time_input->setTime(QTime(due.time().hour(), due.time().minute()));
}

// Turns typed text into the field's date before it is read. Whatever was typed, unless the line is
// empty, the line afterwards shows the date the field really holds.
void DeadlinesSection::_commit_deadline_date_text() {
  const QString text = typed_text(deadline_date_input);
  const bool refused = !deadline_date_input->take_rejected_text().isEmpty();
  if (text.isEmpty()) return;  // refused; the next read falls back to the held date
  const QDate held = deadline_date_input->date();
  // Text that already matches the held date needs no parsing, unless the field refused some input,
  // in which case the line is rewritten.
  if (!refused && text == format_date_text(held)) return;
  const QSignalBlocker blocker(deadline_date_input);
  // A day the month lacks (31/02) is refused, never moved to another date.
  const bool impossible = refused || DeadlineDateEdit::is_impossible_date_text(text);
  // Refused or impossible text never reaches the parser. If there is no date to take, the held one
  // is written back, so the line does not go on showing a date that is not in force.
  if (const std::optional<QDate> parsed = impossible ? std::nullopt : parse_manual_date(text, language_code_))
    set_date_edit_value(deadline_date_input, *parsed, language_code_);
  else
    set_date_edit_value(deadline_date_input, held, language_code_);
}

// Prefers what the user typed over the values the fields hold, and falls back to those for
// anything that cannot be read. Call it on demand: reading also settles the date field's text.
QDateTime DeadlinesSection::get_deadline_due_datetime() {
  _commit_deadline_date_text();
  // The line was tidied just above, so this normally reads the field's own date back; an empty
  // line gives no date and the held one is used.
  const std::optional<QDate> typed_date = parse_manual_date(typed_text(deadline_date_input), language_code_);
  const QDate date = typed_date ? *typed_date : deadline_date_input->date();
  static const QRegularExpression time_form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
  // The fallback is the field's time cut to the whole minute.
  QTime time(deadline_time_input->time().hour(), deadline_time_input->time().minute());
  // One or two digits for the hour and exactly two for the minute: 9:05 is taken, 9:5 is not.
  const QRegularExpressionMatch m = time_form.match(typed_text(deadline_time_input));
  if (m.hasMatch()) {
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    // The pattern alone lets 24:00 or 12:75 through; such values are ignored and the field's time
    // stays.
    if (hour <= 23 && minute <= 59) time = QTime(hour, minute);
  }
  // The result is a local wall-clock time tied to the clock's zone, so it can later be converted
  // to a moment correctly.
  return QDateTime(date, time, platform::current_clock().local_zone());
}

// ---------------------------------------------------------------- bell count and icon

void DeadlinesSection::bind_todays_work(const QList<sw::TodaysWorkItem>& entries,
                                        const std::optional<QString>& current_workspace_id) {
  // Stored even when the window is closed, because _open_todays_work_unguarded fills the window
  // from this copy.
  todays_work_entries_ = entries;
  _set_todays_work_count(int(entries.size()));
  if (_todays_work_dialog && _todays_work_dialog->isVisible())
    _todays_work_dialog->set_entries(todays_work_entries_, current_workspace_id);
}

// Keeps the number, tooltip, style property and icon in step; with three items the tooltip ends in
// " (3)", with none it has no number.
void DeadlinesSection::_set_todays_work_count(int count) {
  todays_work_count_ = count;
  QString tip = t(QStringLiteral("WS todays work tip"));
  if (count > 0) tip += QStringLiteral(" (%1)").arg(count);
  todays_work_btn->setToolTip(tip);
  todays_work_btn->setProperty("hasWork", count > 0 ? QStringLiteral("yes") : QStringLiteral("no"));
  _restyle_todays_work_button();
}

// Needed after each change of hasWork or deadlineAlert: Qt does not apply style sheet rules again
// just because a property changed, and the icon is a painted picture that must be made anew.
void DeadlinesSection::_restyle_todays_work_button() {
  deadline_look::restyle(todays_work_btn);
  // Only the red half of the flashing counts as ringing, so the icon alternates along with the
  // property.
  const bool ringing = todays_work_btn->property("deadlineAlert").toString() == QLatin1String("red");
  todays_work_btn->setIcon(
      QIcon(QPixmap::fromImage(bell_icon::paint(todays_work_count_, todays_work_count_ > 0, ringing))));
  todays_work_btn->update();
}

// ---------------------------------------------------------------- alert flashing

void DeadlinesSection::start_deadline_alert(int duration_ms) {
  // Starting from false makes the toggle on the next line land on red, even if an earlier alert
  // was in its other phase.
  deadline_alert_phase_ = false;
  _toggle_deadline_alert_phase();  // red at once
  deadline_alert_timer->start(DEADLINE_ALERT_FLASH_MS);
  // Starting a running timer restarts it, so a new alert replaces the time left of the old one. A
  // negative duration is treated as 0 and ends the alert as soon as events are next processed.
  deadline_alert_stop_timer->start(std::max(duration_ms, 0));
}

void DeadlinesSection::_toggle_deadline_alert_phase() {
  deadline_alert_phase_ = !deadline_alert_phase_;
  todays_work_btn->setProperty("deadlineAlert",
                               deadline_alert_phase_ ? QStringLiteral("red") : QStringLiteral("black"));
  _restyle_todays_work_button();
}

// Both colours mean an alert is on, the black half of the flashing included. The property is the
// only record of it; clear_deadline_alert takes both values away.
bool DeadlinesSection::deadline_alert_running() const {
  const QString phase = todays_work_btn->property("deadlineAlert").toString();
  return phase == QLatin1String("red") || phase == QLatin1String("black");
}

// Ends an alert after its time or on a click on the bell, and may be called when none is running.
// The host is told last, in its own guard, so a failure there cannot leave the bell flashing.
void DeadlinesSection::clear_deadline_alert() {
  deadline_alert_timer->stop();
  deadline_alert_stop_timer->stop();
  deadline_alert_phase_ = false;
  todays_work_btn->setProperty("deadlineAlert", QString());
  _restyle_todays_work_button();
  // The flashing stops whatever happens to the drafts' seen marks.
  if (host_) platform::guarded("PANEL", [&] { host_->mark_legal_reply_alerts_seen(); });
}

// Opening guards itself, so the alert is cleared even when the window could not be shown.
void DeadlinesSection::_on_todays_work_clicked() {
  _open_todays_work();
  clear_deadline_alert();
}

// ---------------------------------------------------------------- cross-case windows

void DeadlinesSection::bind_global_deadlines(const QList<GlobalDeadlineEntry>& entries,
                                             const std::optional<QString>& current_workspace_id) {
  // The copy feeds both the button's count and the window when it is next opened; a hidden window
  // is not updated now.
  global_deadline_entries_ = entries;
  _update_all_deadlines_button();
  if (_all_deadlines_dialog && _all_deadlines_dialog->isVisible())
    _all_deadlines_dialog->sync_entries(global_deadline_entries_, current_workspace_id);
}

// The pointers are left as they are, so a window that survives closing is used again at the next
// opening.
void DeadlinesSection::close_cross_case_windows() {
  if (_all_deadlines_dialog) _all_deadlines_dialog->close();
  if (_todays_work_dialog) _todays_work_dialog->close();
}

void DeadlinesSection::_open_all_deadlines() {
  // Ask for a sync first; a failing scheduler leaves the status alone.
  platform::guarded("PANEL", [&] {
    if (host_ && host_->request_cloud_sync())
      emit status_requested(t(QStringLiteral("WS all deadlines syncing")));
  });
  // Opening does not wait for the sync or depend on it. The window shows the entries held now, and
  // later ones reach it through bind_global_deadlines.
  if (!platform::guarded("PANEL", [&] { _open_all_deadlines_unguarded(); }))
    emit status_requested(t(QStringLiteral("WS all deadlines open failed")));
}

// Makes the window on first use and keeps it. The entries and texts are set before it is shown, so
// it never appears with those of an earlier opening.
void DeadlinesSection::_open_all_deadlines_unguarded() {
  if (!_all_deadlines_dialog) {
    auto* dialog = new AllDeadlinesDialog(translator_, theme_manager_, window());
    // Connected only when the window is made; doing it at each opening would send every request
    // several times. The window's signals are passed straight on as the section's own.
    connect(dialog, &AllDeadlinesDialog::open_requested, this,
            &DeadlinesSection::open_deadline_document_requested);
    connect(dialog, &AllDeadlinesDialog::reminder_detail_requested, this,
            &DeadlinesSection::open_reminder_detail_requested);
    connect(dialog, &AllDeadlinesDialog::deadline_status_changed, this,
            &DeadlinesSection::deadline_workflow_status_requested);
    connect(dialog, &AllDeadlinesDialog::reschedule_deadline_requested, this,
            &DeadlinesSection::reschedule_todays_work_deadline_requested);
    connect(dialog, &AllDeadlinesDialog::resolve_conflict_requested, this,
            &DeadlinesSection::resolve_deadline_conflict_requested);
    _all_deadlines_dialog = dialog;
  } else {
    _all_deadlines_dialog->apply_theme(style::colors_of(theme_manager_));
  }
  _all_deadlines_dialog->set_entries(global_deadline_entries_, workspace_id_);
  _all_deadlines_dialog->retranslate_ui();
  _all_deadlines_dialog->show();
  // Showing does nothing for a window that is already open, so it is also brought to the front and
  // given the focus.
  _all_deadlines_dialog->raise();
  _all_deadlines_dialog->activateWindow();
}

void DeadlinesSection::_open_todays_work() {
  if (!platform::guarded("PANEL", [&] { _open_todays_work_unguarded(); }))
    emit status_requested(t(QStringLiteral("WS todays work open failed")));
}

// Works like the window for all deadlines, but filled from todays_work_entries_.
void DeadlinesSection::_open_todays_work_unguarded() {
  // A kept window that was destroyed has already left the guarded pointer.
  if (!_todays_work_dialog) {
    auto* dialog = new TodaysWorkDialog(translator_, theme_manager_, window());
    connect(dialog, &TodaysWorkDialog::open_requested, this,
            &DeadlinesSection::open_deadline_document_requested);
    connect(dialog, &TodaysWorkDialog::reminder_detail_requested, this,
            &DeadlinesSection::open_reminder_detail_requested);
    // The one request here that goes to the host and not out as a signal; without a host it does
    // nothing.
    connect(dialog, &TodaysWorkDialog::cloud_sync_requested, this, [this] {
      platform::guarded("PANEL", [&] {
        if (host_) host_->show_cloud_sync_settings();
      });
    });
    connect(dialog, &TodaysWorkDialog::dismiss_requested, this,
            &DeadlinesSection::dismiss_todays_work_requested);
    connect(dialog, &TodaysWorkDialog::cancel_deadline_requested, this,
            &DeadlinesSection::cancel_todays_work_deadline_requested);
    connect(dialog, &TodaysWorkDialog::reschedule_deadline_requested, this,
            &DeadlinesSection::reschedule_todays_work_deadline_requested);
    connect(dialog, &TodaysWorkDialog::deadline_status_changed, this,
            &DeadlinesSection::deadline_workflow_status_requested);
    connect(dialog, &TodaysWorkDialog::resolve_conflict_requested, this,
            &DeadlinesSection::resolve_deadline_conflict_requested);
    _todays_work_dialog = dialog;
  } else {
    _todays_work_dialog->apply_theme(style::colors_of(theme_manager_));
  }
  _todays_work_dialog->set_entries(todays_work_entries_, workspace_id_);
  _todays_work_dialog->retranslate_ui();
  _todays_work_dialog->show();
  _todays_work_dialog->raise();
  _todays_work_dialog->activateWindow();
}

// ---------------------------------------------------------------- rows

void DeadlinesSection::clear(bool keep_typed) {
  // An empty list always takes fill's rebuilding path, which removes the rows and their cards and
  // sets the empty label.
  fill({});
  // Keeping what was typed spares both the title and the mark that lets the add dialog open with
  // its text again.
  if (keep_typed) return;
  deadline_title_input->clear();
  show_unsaved_add_ = false;
}

void DeadlinesSection::scroll_to_top() { deadlines_list->scrollToTop(); }

// Takes the signal to emit as a member pointer, so each action on the selected row shares the same
// handling of "nothing selected".
void DeadlinesSection::_act_on_selected(void (DeadlinesSection::*signal)(const QString&)) {
  section_rows::act_on_selected(
      deadlines_list, [this, signal](const QString& id) { emit(this->*signal)(id); },
      [this] { emit status_requested(t(QStringLiteral("Select an item first"))); });
}

QMenu* DeadlinesSection::_build_row_menu(int row) {
  QList<section_rows::RowAction> actions{
      {QStringLiteral("Toggle done"), [this](const QString& id) { emit toggle_deadline_requested(id); }},
      {QStringLiteral("Delete"), [this](const QString& id) { emit delete_deadline_requested(id); }}};
  // The conflict action comes first in the menu, and only for a row in conflict. The range check
  // covers a click where there is no row.
  if (row >= 0 && row < shown_deadlines_.size() &&
      shown_deadlines_.at(row).sync_state == sw::SyncState::CONFLICT)
    actions.prepend({QStringLiteral("Deadline conflict resolve action"),
                     [this](const QString& id) { emit resolve_deadline_conflict_requested(id); }});
  return section_rows::build_row_menu(
      this, deadlines_list, row, actions, [this](const QString& key) { return t(key); },
      [this] { emit status_requested(t(QStringLiteral("Select an item first"))); });
}

// ---------------------------------------------------------------- look and language

void DeadlinesSection::apply_palette(const ThemeColors& colors) {
  section_rows::apply_list_palette(deadlines_list, colors);
  // The bell's look is refreshed here as well, since it does not belong to the list that takes the
  // colours.
  _restyle_todays_work_button();
}

// Sets the fixed texts again and passes the change on to whichever windows exist. The add dialog
// also gets the stored language code, so apply_calendar_locale must run first for it to receive a
// new one.
void DeadlinesSection::retranslate() {
  _update_all_deadlines_button();
  // The same count is set again only to rebuild the tooltip in the new language.
  _set_todays_work_count(todays_work_count_);
  add_deadline_btn->setText(t(QStringLiteral("WS deadline show add form")));
  deadline_date_input->setToolTip(t(QStringLiteral("WS deadline date hint")));
  deadline_time_input->setToolTip(t(QStringLiteral("WS deadline time hint")));
  deadlines_empty->setText(t(QStringLiteral("No deadlines yet")));
  if (_all_deadlines_dialog) _all_deadlines_dialog->retranslate_ui();
  if (_add_deadline_dialog) {
    _add_deadline_dialog->retranslate_ui();
    _add_deadline_dialog->apply_calendar_locale(language_code_);
  }
  if (_todays_work_dialog) _todays_work_dialog->retranslate_ui();
}

void DeadlinesSection::apply_calendar_locale(const QString& language_code) {
  language_code_ = language_code.isEmpty() ? QStringLiteral("he") : language_code;
  // Read before the field is configured for the new language and written back afterwards, so the
  // date stays the same while its format changes.
  const QDate kept = deadline_date_input->date();
  const QSignalBlocker date_blocker(deadline_date_input);
  configure_deadline_date_edit(deadline_date_input, language_code_);
  set_date_edit_value(deadline_date_input, kept, language_code_);
  const QSignalBlocker time_blocker(deadline_time_input);
  configure_deadline_time_edit(deadline_time_input);
}
