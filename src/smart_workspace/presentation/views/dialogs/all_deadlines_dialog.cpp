/*
 * Shows deadlines from many cases as a searchable, filtered and sorted list of cards in a window
 * that does not block the others. Entries arrive through set_entries or sync_entries and are
 * stored with a local date and a search text at the same index. _compute_rows turns them into an
 * ordered list of indexes, from which rebuild fills the shown rows and creates cards in batches,
 * so cards[i] belongs to shown_rows_[i]. The selection is a position in the shown rows. The
 * actions emit signals with ids and change no deadline; changes come back as new entries.
 */
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/style_builder.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "translations/translation_manager.h"

namespace {

// A row of a chooser: value is kept as item data and compared in the code, key is looked up for
// the visible text. retranslate_ui pairs table and combo box by index.
struct Choice {
  const char* value;
  const char* key;
};

// The values are the strings filter_keeps tests for. The first row is what a freshly filled combo
// box selects, so the window opens on the open deadlines.
const Choice kFilters[] = {
    {"all_open", "WS deadlines filter all open"},   {"upcoming", "WS deadlines filter upcoming"},
    {"today", "WS deadlines filter today"},         {"tomorrow", "WS deadlines filter tomorrow"},
    {"this_week", "WS deadlines filter this week"}, {"next_month", "WS deadlines filter next month"},
    {"overdue", "WS deadlines filter overdue"},     {"completed", "WS deadlines filter completed"},
};

// "due_asc" has no branch of its own in _compute_rows; it is the final else, which also serves an
// empty value.
const Choice kSorts[] = {
    {"due_asc", "WS deadlines sort due asc"},
    {"due_desc", "WS deadlines sort due desc"},
    {"title", "WS deadlines sort title"},
    {"case", "WS deadlines sort case"},
};

// Names for the three places of the entry tuple. They return references into the entry, so the
// entry must outlive the result.
const sw::Workspace& workspace_of(const DeadlineEntry& e) { return std::get<0>(e); }
const sw::Deadline& deadline_of(const DeadlineEntry& e) { return std::get<1>(e); }
const std::optional<QString>& path_of(const DeadlineEntry& e) { return std::get<2>(e); }

}  // namespace

// Widgets, timer and choosers must exist before retranslate_ui at the end, because that call runs
// the first rebuild(). The list host made here is a first one that the rebuild replaces.
AllDeadlinesDialog::AllDeadlinesDialog(sw::Translator translator, ThemeManager* theme_manager,
                                       QWidget* parent)
    : QDialog(parent), translator_(std::move(translator)), theme_manager_(theme_manager) {
  setModal(false);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("wsAllDeadlinesDialog"));
  resize(720, 560);
  setMinimumSize(640, 480);

  auto* layout = new QVBoxLayout(this);
  intro_label = new QLabel(this);
  intro_label->setObjectName(QStringLiteral("wsAllDeadlinesIntro"));
  intro_label->setWordWrap(true);
  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("wsAllDeadlinesSummary"));
  layout->addWidget(intro_label);
  layout->addWidget(summary_label);

  auto* tools = new QHBoxLayout;
  search_edit = new QLineEdit(this);
  search_edit->setObjectName(QStringLiteral("wsAllDeadlinesSearch"));
  search_edit->setClearButtonEnabled(true);
  filter_combo = new QComboBox(this);
  sort_combo = new QComboBox(this);
  tools->addWidget(search_edit, 2);
  tools->addWidget(filter_combo, 1);
  tools->addWidget(sort_combo, 1);
  layout->addLayout(tools);

  scroll_area = new QScrollArea(this);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area->setWidgetResizable(true);
  // Created without a parent; the scroll area takes ownership in setWidget().
  list_host_ = new QWidget;
  list_host_->setObjectName(QStringLiteral("wsAllDeadlinesList"));
  list_layout_ = new QVBoxLayout(list_host_);
  list_layout_->setContentsMargins(0, 0, 0, 0);
  list_layout_->setSpacing(6);
  // The stretch stays last and keeps a short list at the top; cards are inserted in front of it.
  list_layout_->addStretch(1);
  scroll_area->setWidget(list_host_);
  empty_label = new QLabel(this);
  empty_label->setObjectName(QStringLiteral("wsAllDeadlinesEmpty"));
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setWordWrap(true);
  // The label and the scroll area share the same place in the layout, and rebuild() shows one or
  // the other.
  empty_label->hide();
  layout->addWidget(scroll_area, 1);
  layout->addWidget(empty_label, 1);

  auto* actions = new QHBoxLayout;
  status_combo = new QComboBox(this);
  status_combo->setObjectName(QStringLiteral("wsAllDeadlinesStatus"));
  reschedule_button = new QPushButton(this);
  reschedule_button->setObjectName(QStringLiteral("wsAllDeadlinesReschedule"));
  resolve_button = new QPushButton(this);
  resolve_button->setObjectName(QStringLiteral("wsAllDeadlinesResolveConflict"));
  // Hidden until _update_actions finds a selected deadline in conflict.
  resolve_button->hide();
  open_button = new QPushButton(this);
  open_button->setObjectName(QStringLiteral("wsAllDeadlinesOpen"));
  close_button = new QPushButton(this);
  close_button->setObjectName(QStringLiteral("wsAllDeadlinesClose"));
  for (QPushButton* button : {resolve_button, reschedule_button, open_button, close_button})
    button->setAutoDefault(false);
  actions->addWidget(status_combo);
  actions->addStretch(1);
  actions->addWidget(resolve_button);
  actions->addWidget(reschedule_button);
  actions->addWidget(open_button);
  actions->addWidget(close_button);
  layout->addLayout(actions);

  rebuild_timer = new QTimer(this);
  rebuild_timer->setSingleShot(true);
  // The delay gathers several changes into one rebuild; rebuild_pending_ records that the timer is
  // running.
  rebuild_timer->setInterval(REBUILD_DELAY_MS);
  connect(rebuild_timer, &QTimer::timeout, this, &AllDeadlinesDialog::on_rebuild_timer);

  _fill_choosers();
  connect(search_edit, &QLineEdit::textChanged, this, [this] { rebuild(); });
  connect(filter_combo, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
  connect(sort_combo, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
  // activated comes from the user's choice and not from setCurrentIndex, so showing a row's status
  // does not report a change of status.
  connect(status_combo, &QComboBox::activated, this, &AllDeadlinesDialog::on_status_activated);
  connect(reschedule_button, &QPushButton::clicked, this, &AllDeadlinesDialog::reschedule_selected);
  connect(resolve_button, &QPushButton::clicked, this, [this] {
    if (const auto id = selected_deadline_id()) emit resolve_conflict_requested(*id);
  });
  connect(open_button, &QPushButton::clicked, this, &AllDeadlinesDialog::open_selected);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &AllDeadlinesDialog::_on_list_scrolled);

  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

QString AllDeadlinesDialog::t(const QString& key) const { return sw::translated_text(translator_, key); }

// Adds the items with their values and empty texts, which retranslate_ui fills in. Later language
// changes thus replace texts without losing the chosen item.
void AllDeadlinesDialog::_fill_choosers() {
  const QSignalBlocker block_filter(filter_combo);
  const QSignalBlocker block_sort(sort_combo);
  const QSignalBlocker block_status(status_combo);
  filter_combo->clear();
  for (const Choice& c : kFilters) filter_combo->addItem(QString(), QString::fromLatin1(c.value));
  sort_combo->clear();
  for (const Choice& c : kSorts) sort_combo->addItem(QString(), QString::fromLatin1(c.value));
  status_combo->clear();
  // retranslate_ui labels these items by position from all_case_statuses(), so both lists must
  // have the same order.
  for (const QString& value : deadline_look::case_status_values()) status_combo->addItem(QString(), value);
  status_combo->setCurrentIndex(status_combo->findData(QStringLiteral("in_progress")));
}

// ---------------------------------------------------------------- rules

QString AllDeadlinesDialog::state_key(const sw::Deadline& deadline, const QDate& local_date,
                                      const QDate& today) {
  // Completion is tested before the date, so a finished deadline from yesterday is "completed" and
  // not "overdue". The rest compares whole days: one due today at 09:00 is still "today" at 15:00.
  // The result also serves as the end of a translation key and as the stateKey value in the
  // stylesheet.
  if (deadline.is_completed) return QStringLiteral("completed");
  if (local_date < today) return QStringLiteral("overdue");
  if (local_date == today) return QStringLiteral("today");
  if (local_date == today.addDays(1)) return QStringLiteral("tomorrow");
  return QStringLiteral("upcoming");
}

// Decides by local day whether a filter keeps a deadline; an unknown filter keeps the open ones.
bool AllDeadlinesDialog::filter_keeps(const QString& filter, const sw::Deadline& deadline,
                                      const QDate& local_date, const QDate& today) {
  if (filter == QLatin1String("completed")) return deadline.is_completed;
  // From here on just open deadlines are left, so the date filters need not test for completion.
  if (deadline.is_completed) return false;
  // Wider than the "upcoming" of state_key: this filter includes today and tomorrow, while that
  // state begins the day after tomorrow.
  if (filter == QLatin1String("upcoming")) return local_date >= today;
  if (filter == QLatin1String("today")) return local_date == today;
  if (filter == QLatin1String("tomorrow")) return local_date == today.addDays(1);
  // A span counted from today with both ends included, not a calendar week: on 10 March it keeps
  // 10 to 17 March. The 30-day span below works alike and reaches 9 April.
  if (filter == QLatin1String("this_week")) return local_date >= today && local_date <= today.addDays(7);
  if (filter == QLatin1String("next_month")) return local_date >= today && local_date <= today.addDays(30);
  if (filter == QLatin1String("overdue")) return local_date < today;
  return true;  // all_open
}

// Fits the status of the case to this one deadline. A completed deadline in a "draft" case shows
// "filed", and an open deadline in a "closed" case shows "in_progress". The result is looked up in
// status_combo, so a value returned here has to be among its items.
QString AllDeadlinesDialog::workflow_status(const sw::Workspace& workspace, const sw::Deadline& deadline) {
  // The status is read out of the case's description; a case without one gives an empty string and
  // takes the defaults below.
  const QString status = sw::get_case_status(workspace.metadata.description).value_or(QString());
  if (deadline.is_completed)
    return status == QLatin1String("filed") || status == QLatin1String("closed") ? status
                                                                                 : QStringLiteral("filed");
  if (status == QLatin1String("draft") || status == QLatin1String("in_progress") ||
      status == QLatin1String("waiting_for_response"))
    return status;
  return QStringLiteral("in_progress");
}

// ---------------------------------------------------------------- entries

void AllDeadlinesDialog::_store_entries(const QList<DeadlineEntry>& entries,
                                        const std::optional<QString>& current_workspace_id) {
  // Fills entries_, local_dates_ and haystacks_ together; index i means the same deadline in the
  // three lists. The dates and texts are worked out once per delivery, so typing in the search
  // field needs no time zone conversions.
  entries_ = entries;
  current_workspace_id_ = current_workspace_id;
  const platform::Clock& clock = platform::current_clock();
  const QTimeZone zone = clock.local_zone();
  local_dates_.clear();
  haystacks_.clear();
  local_dates_.reserve(entries_.size());
  haystacks_.reserve(entries_.size());
  for (const DeadlineEntry& entry : std::as_const(entries_)) {
    // The day depends on the zone: 22:30 UTC is 00:30 of the next day at UTC+2, and that next day
    // is what filters and states use.
    const QDate date = deadline_of(entry).due_at.to_qdatetime().toTimeZone(zone).date();
    local_dates_.append(date);
    // Lower case here and in the search text makes the search ignore case. The ISO date lets
    // "2025-03" find the deadlines of March 2025.
    haystacks_.append((deadline_of(entry).title + QLatin1Char(' ') + workspace_of(entry).metadata.name +
                       QLatin1Char(' ') + date.toString(Qt::ISODate))
                          .toLower());
  }
}

void AllDeadlinesDialog::set_entries(const QList<DeadlineEntry>& entries,
                                     const std::optional<QString>& current_workspace_id) {
  _store_entries(entries, current_workspace_id);
  // A rebuild already waiting on the timer reads the stored entries when it runs, so a second one
  // now would be wasted work.
  if (!rebuild_pending_) rebuild();
}

// Gives the indexes of the matching entries in display order. It leaves the shown list untouched,
// which lets sync_entries compare the new order with the one on screen.
QList<int> AllDeadlinesDialog::_compute_rows() const {
  const QDate today = platform::current_clock().local_today();
  const QString filter = filter_combo->currentData().toString();
  const QString needle = search_edit->text().trimmed().toLower();
  QList<int> rows;
  for (int i = 0; i < entries_.size(); ++i) {
    if (!filter_keeps(filter, deadline_of(entries_[i]), local_dates_[i], today)) continue;
    if (!needle.isEmpty() && !haystacks_[i].contains(needle)) continue;
    rows.append(i);
  }
  const QString sort = sort_combo->currentData().toString();
  // Makes an ascending comparison of two indexes out of a function that takes the sort key from an
  // entry.
  const auto by = [this](auto key) {
    return [this, key](int a, int b) { return key(entries_[a]) < key(entries_[b]); };
  };
  if (sort == QLatin1String("due_desc")) {
    // The operands are swapped instead of reversing an ascending list, so deadlines due at the
    // same moment keep their stored order here too.
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
      return deadline_of(entries_[b]).due_at < deadline_of(entries_[a]).due_at;
    });
  } else if (sort == QLatin1String("title")) {
    std::stable_sort(rows.begin(), rows.end(),
                     by([](const DeadlineEntry& e) { return deadline_of(e).title.toLower(); }));
  } else if (sort == QLatin1String("case")) {
    std::stable_sort(rows.begin(), rows.end(),
                     by([](const DeadlineEntry& e) { return workspace_of(e).metadata.name.toLower(); }));
  } else {
    // The sorts are stable: ties keep the order of the entries, and an unchanged delivery does not
    // look like a new order to sync_entries.
    std::stable_sort(rows.begin(), rows.end(),
                     by([](const DeadlineEntry& e) { return deadline_of(e).due_at; }));
  }
  return rows;
}

// The bounds test covers a selection left over from a longer list. Other methods take a value from
// here as proof that *selected_index_ is a valid row.
std::optional<QString> AllDeadlinesDialog::selected_deadline_id() const {
  if (!selected_index_ || *selected_index_ < 0 || *selected_index_ >= shown_rows_.size()) return std::nullopt;
  return deadline_of(shown_rows_[*selected_index_]).deadline_id;
}

// Counts open and overdue deadlines over the stored entries whatever the filter, but takes the
// shown count from shown_rows_, so it must run after those are filled. With 12 entries, 3 of them
// completed, 2 open ones past their day and 4 rows shown, the numbers are 9, 4 and 2.
void AllDeadlinesDialog::_update_summary() {
  const QDate today = platform::current_clock().local_today();
  int total = 0;
  int overdue = 0;
  for (int i = 0; i < entries_.size(); ++i) {
    if (deadline_of(entries_[i]).is_completed) continue;
    ++total;
    if (local_dates_[i] < today) ++overdue;
  }
  const QString filled = counted_parts_text(
      [this](const QString& key) { return t(key); }, QStringLiteral("WS all deadlines stats"),
      {{QStringLiteral("total"), QStringLiteral("WS all deadlines open count"), total},
       {QStringLiteral("showing"), QStringLiteral("WS all deadlines shown count"), shown_rows_.size()},
       {QStringLiteral("overdue"), QStringLiteral("WS all deadlines overdue count"), overdue}});
  // A brace left in the text means a placeholder was not filled; the plain summary is shown
  // instead.
  const bool failed = filled.contains(QLatin1Char('{'));
  summary_label->setText(failed ? t(QStringLiteral("WS all deadlines summary")) : filled);
}

QString AllDeadlinesDialog::_case_text(const sw::Workspace& workspace) const {
  QString name = workspace.metadata.name;
  // The "remind later" case gets its translated display name in place of the stored one.
  if (sw::is_remind_later_workspace(workspace.workspace_id(), name))
    name = sw::display_case_name(translator_);
  // An empty current id marks nothing, so a case without an id is not labelled as the current
  // file.
  if (current_workspace_id_ && !current_workspace_id_->isEmpty() &&
      workspace.workspace_id() == *current_workspace_id_)
    name += QStringLiteral(" (") + t(QStringLiteral("WS current file")) + QLatin1Char(')');
  return name;
}

QString AllDeadlinesDialog::_state_text(const QString& key) const {
  return t(QStringLiteral("WS deadlines state ") + key);
}

// Brings an existing card up to date without replacing it. entry is an index into entries_, not a
// row number. What is shown here and in _make_card must stay in step, or a card would change its
// look at the first sync.
void AllDeadlinesDialog::_apply_entry_to_card(DeadlineCard* card, int entry) const {
  const DeadlineEntry& e = entries_[entry];
  const QString key = state_key(deadline_of(e), local_dates_[entry], platform::current_clock().local_today());
  const bool conflict = deadline_of(e).sync_state == sw::SyncState::CONFLICT;
  // A conflict replaces the badge's text but not its key, so the badge keeps the colour of its
  // date state while the urgent flag marks the card.
  card->set_state(conflict ? t(QStringLiteral("Deadline conflict badge")) : _state_text(key), key);
  const QString case_name = workspace_of(e).metadata.name;
  card->set_texts(deadline_of(e).title, deadline_look::local_due_text(deadline_of(e).due_at),
                  case_name.isEmpty() ? std::nullopt : std::optional<QString>(_case_text(workspace_of(e))));
  card->set_flag("urgent", conflict || key == QLatin1String("overdue"));
  card->set_flag("completed", deadline_of(e).is_completed);
  // An empty string also clears the tooltip of a path that is gone.
  card->setToolTip(path_of(e).value_or(QString()));
}

// Creates the card for one entry as a child of the current list_host_, so rebuild() must have made
// the new host before.
DeadlineCard* AllDeadlinesDialog::_make_card(int entry) {
  const DeadlineEntry& e = entries_[entry];
  const QString key = state_key(deadline_of(e), local_dates_[entry], platform::current_clock().local_today());
  const QString case_name = workspace_of(e).metadata.name;
  auto* card = new DeadlineCard(
      deadline_of(e).title, deadline_look::local_due_text(deadline_of(e).due_at), _state_text(key), key,
      case_name.isEmpty() ? std::nullopt : std::optional<QString>(_case_text(workspace_of(e))), list_host_);
  // Plain properties are enough on a new card, because the stylesheet is matched when the widget
  // is first polished. Cards already on screen are changed through set_flag.
  card->setProperty("urgent", key == QLatin1String("overdue"));
  card->setProperty("completed", deadline_of(e).is_completed);
  if (const auto& path = path_of(e); path && !path->isEmpty()) card->setToolTip(*path);
  if (deadline_of(e).sync_state == sw::SyncState::CONFLICT) {
    card->set_state(t(QStringLiteral("Deadline conflict badge")), key);
    card->setProperty("urgent", true);
  }
  return card;
}

// ---------------------------------------------------------------- rebuild

void AllDeadlinesDialog::rebuild() {
  // Must be read first, since the id is found through shown_rows_ and selected_index_, which are
  // replaced below. The id survives a new order, while the row number does not.
  const std::optional<QString> remembered = selected_deadline_id();
  shown_entries_ = _compute_rows();
  shown_rows_.clear();
  shown_rows_.reserve(shown_entries_.size());
  // Copies, so the rows on screen stay whole when _store_entries replaces entries_ before the next
  // rebuild.
  for (int entry : std::as_const(shown_entries_)) shown_rows_.append(entries_[entry]);
  // Cleared before cards are made, or _build_cards_up_to would mark the card at the old position
  // as selected.
  selected_index_.reset();
  _update_summary();

  // A new list replaces the old one whole: removing thousands of cards one by one from
  // a layout costs time in the square of their number. The old list may hold the card
  // whose click led here, so it goes when control is back in the event loop.
  if (QWidget* old = scroll_area->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // These pointers belong to the old list. An empty list also makes _build_cards_up_to start again
  // at row 0.
  cards.clear();
  list_host_ = new QWidget;
  list_host_->setObjectName(QStringLiteral("wsAllDeadlinesList"));
  list_layout_ = new QVBoxLayout(list_host_);
  list_layout_->setContentsMargins(0, 0, 0, 0);
  list_layout_->setSpacing(6);
  list_layout_->addStretch(1);
  _build_cards_up_to(CARD_BATCH);
  scroll_area->setWidget(list_host_);
  const bool any = !shown_rows_.isEmpty();
  scroll_area->setVisible(any);
  empty_label->setVisible(!any);

  // The earlier selection is found again by id; when it is filtered out or gone, the first row
  // takes its place, and an empty list has none.
  int select = any ? 0 : -1;
  if (remembered) {
    for (int row = 0; row < shown_rows_.size(); ++row)
      if (deadline_of(shown_rows_[row]).deadline_id == *remembered) {
        select = row;
        break;
      }
  }
  if (select >= 0)
    select_row(select);
  else
    _update_actions();
}

// Makes sure that at least count cards exist, or as many as there are rows. It continues after the
// last card, so repeated calls create nothing twice.
void AllDeadlinesDialog::_build_cards_up_to(int count) {
  const int target = std::min<int>(count, shown_entries_.size());
  if (target <= cards.size()) return;
  cards.reserve(target);
  for (int row = cards.size(); row < target; ++row) {
    DeadlineCard* card = _make_card(shown_entries_[row]);
    // The row number captured here stays right for the life of the card: a new order comes with
    // new cards, and sync_entries keeps cards just when the order is unchanged.
    connect(card, &DeadlineCard::clicked, this, [this, row] { select_row(row); });
    connect(card, &DeadlineCard::double_clicked, this, [this, row] {
      select_row(row);
      open_selected();
    });
    // select_row sets selected_index_ before asking for cards, so a card made for that request
    // starts out marked.
    card->setProperty("selected", selected_index_ == row);
    list_layout_->insertWidget(row, card);  // before the closing stretch
    cards.append(card);
  }
}

void AllDeadlinesDialog::_on_list_scrolled(int value) {
  const QScrollBar* bar = scroll_area->verticalScrollBar();
  // Loads the next batch one screen before the end: with a maximum of 2000 and a viewport of 400
  // it starts at 1600. The added cards lengthen the list, and once the rows run out the call does
  // nothing.
  if (value >= bar->maximum() - scroll_area->viewport()->height())
    _build_cards_up_to(cards.size() + CARD_BATCH);
}

// The first request starts the timer; further ones before it fires are absorbed and do not push it
// back.
void AllDeadlinesDialog::schedule_rebuild() {
  if (rebuild_pending_) return;
  rebuild_pending_ = true;
  rebuild_timer->start();
}

void AllDeadlinesDialog::on_rebuild_timer() {
  // Cleared even when the window is hidden, or schedule_rebuild would return early from then on.
  rebuild_pending_ = false;
  if (isVisible()) rebuild();
}

void AllDeadlinesDialog::sync_entries(const QList<DeadlineEntry>& entries,
                                      const std::optional<QString>& current_workspace_id) {
  // Takes new data while disturbing the list as little as possible. If the same deadlines come in
  // the same order, the cards are updated in place; otherwise a rebuild is scheduled. A new title
  // under a date sort is updated in place, while a new date that swaps two rows leads to a
  // rebuild.
  _store_entries(entries, current_workspace_id);
  // The waiting rebuild will read the entries just stored.
  if (rebuild_pending_) return;
  const QList<int> rows = _compute_rows();
  bool same = rows.size() == shown_rows_.size();
  for (int i = 0; same && i < rows.size(); ++i)
    same = deadline_of(entries_[rows[i]]).deadline_id == deadline_of(shown_rows_[i]).deadline_id;
  if (!same) {
    // shown_rows_ is left as it was, so until the timer fires it still matches the cards on screen
    // and a click acts on the deadline it shows.
    schedule_rebuild();
    return;
  }
  // Needed although the ids match: the same deadlines may stand at other indexes in the new
  // entries.
  shown_entries_ = rows;
  shown_rows_.clear();
  for (int entry : std::as_const(rows)) shown_rows_.append(entries_[entry]);
  _update_summary();
  for (int i = 0; i < cards.size(); ++i)
    _apply_entry_to_card(cards[i], rows[i]);  // later cards are built from rows
  _sync_status_combo();
  _update_actions();
}

// ---------------------------------------------------------------- selection and actions

void AllDeadlinesDialog::select_row(int index) {
  // A row outside the list is ignored and the selection stays as it was.
  if (index < 0 || index >= shown_rows_.size()) return;
  selected_index_ = index;
  _build_cards_up_to(index + 1);
  // Sets the flag on the new card and clears it on the one selected before.
  for (int i = 0; i < cards.size(); ++i) cards[i]->set_flag("selected", i == index);
  _sync_status_combo();
  _update_actions();
}

void AllDeadlinesDialog::_sync_status_combo() {
  // Without a selection the combo box keeps its last value; _update_actions disables it then.
  if (!selected_index_ || *selected_index_ >= shown_rows_.size()) return;
  const DeadlineEntry& e = shown_rows_[*selected_index_];
  const QSignalBlocker blocker(status_combo);
  status_combo->setCurrentIndex(status_combo->findData(workflow_status(workspace_of(e), deadline_of(e))));
}

// Enables the buttons for the selected row. Each read of shown_rows_ stands behind the test of
// selected, since without a selection selected_index_ may hold nothing.
void AllDeadlinesDialog::_update_actions() {
  const bool selected = selected_deadline_id().has_value();
  open_button->setEnabled(selected);
  status_combo->setEnabled(selected);
  reschedule_button->setEnabled(selected && !deadline_of(shown_rows_[*selected_index_]).is_completed);
  resolve_button->setVisible(selected && deadline_of(shown_rows_[*selected_index_]).sync_state ==
                                             sw::SyncState::CONFLICT);
}

void AllDeadlinesDialog::on_status_activated(int index) {
  const auto id = selected_deadline_id();
  if (!id || index < 0) return;
  // Just reports the choice; the card changes when new entries arrive.
  emit deadline_status_changed(*id, status_combo->itemData(index).toString());
}

void AllDeadlinesDialog::reschedule_selected() {
  const auto id = selected_deadline_id();
  // Tests completion here too, so the rule does not depend on the button being disabled.
  if (!id || deadline_of(shown_rows_[*selected_index_]).is_completed) return;
  emit reschedule_deadline_requested(*id);
}

void AllDeadlinesDialog::open_selected() {
  if (!selected_deadline_id()) return;
  // A copy, because a receiver of the signals below may deliver new entries and replace
  // shown_rows_ while the references are still in use.
  const DeadlineEntry e = shown_rows_[*selected_index_];
  const sw::Deadline& deadline = deadline_of(e);
  const sw::Workspace& workspace = workspace_of(e);
  // Reminders lead to their own detail request instead of opening a case. They are recognised by
  // the deadline or by its workspace.
  if (sw::is_remind_later_deadline(deadline.title, deadline.workspace_id, workspace.metadata.name) ||
      sw::is_remind_later_workspace(workspace.workspace_id(), workspace.metadata.name)) {
    emit reminder_detail_requested(deadline.deadline_id);
    return;
  }
  // A deadline without a file gives an empty path, and the request then names just the case.
  emit open_requested(workspace.workspace_id(), path_of(e).value_or(QString()));
}

// ---------------------------------------------------------------- language and look

void AllDeadlinesDialog::retranslate_ui() {
  setWindowTitle(t(QStringLiteral("WS all deadlines dialog title")));
  intro_label->setText(t(QStringLiteral("WS all deadlines intro")));
  search_edit->setPlaceholderText(t(QStringLiteral("WS all deadlines search")));
  reschedule_button->setText(t(QStringLiteral("WS todays work reschedule action")));
  resolve_button->setText(t(QStringLiteral("Deadline conflict resolve action")));
  open_button->setText(t(QStringLiteral("WS open selected deadline")));
  close_button->setText(t(QStringLiteral("Close")));
  empty_label->setText(t(QStringLiteral("WS no global deadlines")));
  // Bounded by both the combo box and the table, so a difference in length leaves items without a
  // new text instead of reading past the end.
  for (int i = 0; i < filter_combo->count() && i < int(std::size(kFilters)); ++i)
    filter_combo->setItemText(i, t(QString::fromLatin1(kFilters[i].key)));
  for (int i = 0; i < sort_combo->count() && i < int(std::size(kSorts)); ++i)
    sort_combo->setItemText(i, t(QString::fromLatin1(kSorts[i].key)));
  const QList<sw::CaseStatus>& statuses = sw::all_case_statuses();
  for (int i = 0; i < status_combo->count() && i < statuses.size(); ++i)
    status_combo->setItemText(i, t(sw::case_status_label_key(statuses[i])));
  // Cards receive their translated texts when they are made, so a new language needs new cards.
  rebuild();
}

void AllDeadlinesDialog::apply_theme(const ThemeColors& colors) {
  // The table has no soft danger tint; the deadline windows have always used this one.
  const QMap<QString, QString> extra{
      {QStringLiteral("danger_soft"),
       style::color(colors, QStringLiteral("danger_soft"), QStringLiteral("rgba(192, 57, 43, 0.08)"))}};
  // The selectors rely on the object names set above, the card flags and the keys of state_key().
  // Order matters between rules of equal weight: the selected rule comes after the completed and
  // urgent ones, so a selected overdue card takes the selection's background and full border.
  setStyleSheet(style::build(
      QStringLiteral(
          "QFrame#wsDeadlineCard { background: @background; border: 1px solid @border; border-radius: 10px; }"
          "QFrame#wsDeadlineCard:hover { background: @overlay; }"
          "QFrame#wsDeadlineCard[completed=\"true\"] { background: @overlay; }"
          "QFrame#wsDeadlineCard[urgent=\"true\"] { border-left: 3px solid @danger; background: "
          "@danger_soft; }"
          "QFrame#wsDeadlineCard[selected=\"true\"] { background: @overlay_strong; border: 1px solid "
          "@primary; }"
          "QLabel#wsDeadlineStateBadge { font-size: 10px; font-weight: bold; border-radius: 4px; padding: "
          "1px 6px; color: @text_primary; background: @overlay; }"
          "QLabel#wsDeadlineStateBadge[stateKey=\"overdue\"] { color: @danger; background: rgba(192, 57, 43, "
          "0.12); }"
          "QLabel#wsDeadlineStateBadge[stateKey=\"today\"] { color: #b9770e; background: rgba(214, 137, 16, "
          "0.14); }"
          "QLabel#wsDeadlineStateBadge[stateKey=\"completed\"] { color: #1e8449; background: rgba(39, 174, "
          "96, 0.12); }"
          "QLabel#wsDeadlineWhen { font-size: 11px; color: @text_secondary; }"
          "QLabel#wsDeadlineTitle { font-size: 14px; font-weight: 600; color: @text_primary; }"
          "QLabel#wsDeadlineCase { font-size: 12px; color: @text_secondary; }"
          "QLabel#wsAllDeadlinesIntro { font-size: 14px; font-weight: 600; color: @text_primary; }"
          "QLabel#wsAllDeadlinesSummary { font-size: 12px; color: @text_secondary; }"
          "QLineEdit#wsAllDeadlinesSearch { min-height: 34px; border-radius: 8px; border: 1px solid @border; "
          "background: @surface; color: @text_primary; padding: 0 8px; }"
          "QLabel#wsAllDeadlinesEmpty { font-size: 13px; font-style: italic; color: @text_secondary; margin: "
          "24px; }"
          "QPushButton#wsAllDeadlinesOpen { color: #ffffff; background: @primary; border: none; "
          "border-radius: 6px; padding: 6px 14px; }"
          "QPushButton#wsAllDeadlinesReschedule, QPushButton#wsAllDeadlinesClose { color: @primary; "
          "background: @surface; border: 1px solid @border; border-radius: 6px; padding: 6px 14px; }"
          "QPushButton#wsAllDeadlinesReschedule:disabled { color: @text_secondary; }"
          "QComboBox { min-height: 32px; border-radius: 6px; }"),
      colors, extra));
}
