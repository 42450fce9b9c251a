/*
 * Lists the day's work items in sections and turns what the user does with them into signals; it
 * changes no case or deadline itself. set_entries and retranslate_ui both lead to rebuild, which
 * throws away the rows, makes new ones and selects the first entry. Rows report clicks by their
 * index in entries_, select keeps that index, and the buttons and row menu act on the selected
 * entry. What an entry offers depends on whether it is a deadline with an id, so the helpers that
 * decide this are shared by opening, cancelling and rescheduling.
 */
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/ui/style_builder.h"
#include "platform/text.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "translations/translation_manager.h"

namespace {

// These are compared with an item's reason_key, which is also the key reason_text translates, so
// the spelling must match that of the items' source exactly.
const QString kRemindLaterReason = QStringLiteral("WS tw reason remind later");
const QString kReplyFailedReason = QStringLiteral("WS tw reason legal reply failed");
// Every row has this height however long its wrapped title, case or reason is, so a further line
// of text has to be paid for here.
constexpr int kRowHeight = 112;

struct Section {
  const char* id;
  const char* header_key;
};
// The order here is the order in the window. The id must equal what sw::item_section returns,
// since an entry whose section isn't listed gets no row.
const Section kSections[] = {
    {"urgent", "WS tw section urgent"},
    {"today", "WS tw section today"},
    {"soon", "WS tw section soon"},
};

QLabel* row_label(const char* name, QWidget* parent, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(wrap);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- the row

TodaysWorkRow::TodaysWorkRow(int index, QWidget* parent) : QFrame(parent), index_(index) {
  setObjectName(QStringLiteral("wsTodaysWorkRow"));
  // Both properties exist from the start because the style sheet selects on them, and select()
  // compares "selected" with the wanted state to skip rows that don't change.
  setProperty("urgent", false);
  setProperty("selected", false);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kRowHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(3);
  auto* top = new QHBoxLayout;
  source_badge = row_label("wsTodaysWorkSourceBadge", this);
  kind_badge = row_label("wsTodaysWorkKindBadge", this);
  when_label = row_label("wsTodaysWorkWhen", this);
  top->addWidget(source_badge);
  top->addWidget(kind_badge);
  top->addStretch(1);
  top->addWidget(when_label);
  layout->addLayout(top);
  title_label = row_label("wsTodaysWorkTitle", this, true);
  case_label = row_label("wsTodaysWorkCase", this, true);
  reason_label = row_label("wsTodaysWorkReason", this, true);
  layout->addWidget(title_label);
  layout->addWidget(case_label);
  layout->addWidget(reason_label);
}

// The signal comes last, after the base class is done, since a receiver may rebuild the list and
// dispose of this row. Only the left button counts; a right click selects through the context menu
// instead.
void TodaysWorkRow::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit clicked(index_);
}

// Qt delivers an ordinary press before the double click, so clicked has already been emitted once
// for this row.
void TodaysWorkRow::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit double_clicked(index_);
}

// Accepting the event keeps it from going on to the parent widgets. The position is global because
// QMenu::exec expects screen coordinates.
void TodaysWorkRow::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  emit context_menu_requested(index_, event->globalPos());
}

// ---------------------------------------------------------------- the window

TodaysWorkDialog::TodaysWorkDialog(sw::Translator translator, ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent), translator_(std::move(translator)), theme_manager_(theme_manager) {
  // Not modal and a window of its own, so the rest of the application stays usable while the list
  // is open.
  setModal(false);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("wsTodaysWorkDialog"));
  resize(860, 540);
  setMinimumSize(640, 420);

  auto* layout = new QVBoxLayout(this);
  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("wsTodaysWorkSummary"));
  hint_label = new QLabel(this);
  hint_label->setObjectName(QStringLiteral("wsTodaysWorkHint"));
  hint_label->setWordWrap(true);
  layout->addWidget(summary_label);
  layout->addWidget(hint_label);

  scroll_area = new QScrollArea(this);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The host widget follows the viewport's width, which makes long labels wrap; with the
  // horizontal bar off, wider content could not be reached.
  scroll_area->setWidgetResizable(true);
  list_host_ = new QWidget;
  list_layout_ = new QVBoxLayout(list_host_);
  list_layout_->setContentsMargins(0, 0, 0, 0);
  list_layout_->setSpacing(6);
  // This stretch keeps the rows at the top. rebuild() inserts by position ahead of it and never
  // removes it, so it stays last.
  list_layout_->addStretch(1);
  scroll_area->setWidget(list_host_);
  empty_label = new QLabel(this);
  empty_label->setObjectName(QStringLiteral("wsTodaysWorkEmpty"));
  empty_label->setAlignment(Qt::AlignCenter);
  empty_label->setWordWrap(true);
  // The list and the empty text have the same stretch because they take each other's place:
  // rebuild() shows exactly one of them.
  layout->addWidget(scroll_area, 1);
  layout->addWidget(empty_label, 1);

  auto* actions = new QHBoxLayout;
  status_combo = new QComboBox(this);
  status_combo->setObjectName(QStringLiteral("wsTodaysWorkStatus"));
  // The items start without text and carry only their status value; retranslate_ui() fills in the
  // labels.
  for (const QString& value : deadline_look::case_status_values()) status_combo->addItem(QString(), value);
  status_combo->setCurrentIndex(status_combo->findData(QStringLiteral("in_progress")));
  reschedule_button = new QPushButton(this);
  reschedule_button->setObjectName(QStringLiteral("wsTodaysWorkRowReschedule"));
  cancel_button = new QPushButton(this);
  cancel_button->setObjectName(QStringLiteral("wsTodaysWorkRowDismiss"));
  open_button = new QPushButton(this);
  open_button->setObjectName(QStringLiteral("wsTodaysWorkOpen"));
  close_button = new QPushButton(this);
  for (QPushButton* b : {reschedule_button, cancel_button, open_button, close_button})
    b->setAutoDefault(false);
  actions->addWidget(status_combo);
  actions->addWidget(reschedule_button);
  actions->addWidget(cancel_button);
  actions->addStretch(1);
  actions->addWidget(open_button);
  actions->addWidget(close_button);
  layout->addLayout(actions);

  // activated fires only when the user picks an item, not when code sets the index, and also when
  // the same item is picked again. A change made by code therefore sends no status.
  connect(status_combo, &QComboBox::activated, this, &TodaysWorkDialog::on_status_activated);
  connect(reschedule_button, &QPushButton::clicked, this, &TodaysWorkDialog::reschedule_selected);
  connect(cancel_button, &QPushButton::clicked, this, &TodaysWorkDialog::_cancel_selected);
  connect(open_button, &QPushButton::clicked, this, &TodaysWorkDialog::open_selected);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);

  // Needs all the widgets above, since it sets their texts and then runs rebuild(), which puts the
  // window in its empty state until set_entries() is called.
  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

QString TodaysWorkDialog::t(const QString& key) const { return sw::translated_text(translator_, key); }

// The id is part of the test because the deadline signals carry nothing else to find the deadline
// by. A deadline item without one is handled like any other entry: it can't be rescheduled and is
// cancelled by its dismiss key.
bool TodaysWorkDialog::is_deadline_item(const sw::TodaysWorkItem& item) {
  return item.kind == QLatin1String("deadline") && !item.item_id.isEmpty();
}

// The case is checked as well as the reason, because a reminder may be listed for another reason,
// such as a conflict.
bool TodaysWorkDialog::is_text_reminder(const sw::TodaysWorkItem& item) {
  return is_deadline_item(item) &&
         (item.reason_key == kRemindLaterReason ||
          sw::is_remind_later_workspace(item.workspace.workspace_id(), item.workspace.metadata.name));
}

QString TodaysWorkDialog::kind_text(const sw::TodaysWorkItem& item) const {
  // The map is built once and holds keys, not translated texts, so a language change still takes
  // effect. A kind not found in it gets the deadline text.
  static const QHash<QString, QString> keys = {
      {QStringLiteral("continue"), QStringLiteral("WS tw action continue")},
      {QStringLiteral("deadline"), QStringLiteral("WS tw action deadline")},
      {QStringLiteral("task"), QStringLiteral("WS tw action task")},
      {QStringLiteral("review_document"), QStringLiteral("WS tw action review")},
      {QStringLiteral("case_draft"), QStringLiteral("WS tw action case draft")},
      {QStringLiteral("cloud_sync"), QStringLiteral("WS tw action cloud sync")},
      {QStringLiteral("legal_reply_ready"), QStringLiteral("WS tw action legal reply ready")},
  };
  // A finished and a failed reply share one kind; only the reason tells them apart, so this is
  // checked before the map.
  if (item.kind == QLatin1String("legal_reply_ready") && item.reason_key == kReplyFailedReason)
    return t(QStringLiteral("WS tw action legal reply failed"));
  return t(keys.value(item.kind, QStringLiteral("WS tw action deadline")));
}

QString TodaysWorkDialog::case_text(const sw::TodaysWorkItem& item) const {
  if (item.kind == QLatin1String("cloud_sync")) return QStringLiteral("—");
  QString name = item.workspace.metadata.name;
  if (item.reason_key == kRemindLaterReason ||
      sw::is_remind_later_workspace(item.workspace.workspace_id(), item.workspace.metadata.name))
    name = sw::display_case_name(translator_);
  // The mark goes on after the name is chosen, so a reminder case shown under its translated name
  // can carry it too. An unset or empty current id marks nothing.
  if (current_workspace_id_ && !current_workspace_id_->isEmpty() &&
      item.workspace.workspace_id() == *current_workspace_id_)
    name += QStringLiteral(" (") + t(QStringLiteral("WS current file")) + QLatin1Char(')');
  return name;
}

QString TodaysWorkDialog::reason_text(const sw::TodaysWorkItem& item) const {
  // An unfillable text comes back from fill_braces as it was: the translation unfilled.
  QVariantMap params = item.reason_params;
  // Only the local copy of the parameters gets the unknown-device text; the stored item keeps its
  // empty value and the text is chosen again at the next rebuild.
  if (item.reason_key == sw::TODAYS_WORK_CONFLICT_REASON &&
      params.value(QStringLiteral("device")).toString().isEmpty())
    params.insert(QStringLiteral("device"), t(QStringLiteral("Deadline conflict unknown device")));
  // A count's text takes the form its noun has for that count.
  const auto lookup = [this](const QString& key) { return t(key); };
  // With a count of 3, count_text picks the wording for 3 and fill_braces then puts the parameters
  // into it. Without a count the reason is translated directly.
  const QString text = params.contains(QStringLiteral("count"))
                           ? count_text(lookup, item.reason_key, params.value(QStringLiteral("count")).toLongLong())
                           : t(item.reason_key);
  return platform::fill_braces(text, params);
}

void TodaysWorkDialog::set_entries(const QList<sw::TodaysWorkItem>& entries,
                                   const std::optional<QString>& current_workspace_id) {
  // The list is copied, so the caller may change its own afterwards. Any earlier selection is
  // lost, even when the same entries are passed again.
  entries_ = entries;
  current_workspace_id_ = current_workspace_id;
  rebuild();
}

void TodaysWorkDialog::_fill_row(TodaysWorkRow* row, const sw::TodaysWorkItem& item, bool urgent) {
  const QString source = sw::item_source(item);
  // The source is used twice: as a property the style sheet selects on, and as the end of a
  // translation key. "tasks" gives "WS tw source tasks", so a new source needs a text under such a
  // key.
  row->source_badge->setProperty("sourceId", source);
  row->source_badge->setText(t(QStringLiteral("WS tw source ") + source));
  row->kind_badge->setText(kind_text(item));
  row->when_label->setText(item.due_at ? deadline_look::local_due_text(*item.due_at) : QStringLiteral("—"));
  row->title_label->setText(item.title);
  row->case_label->setText(case_text(item));
  row->reason_label->setText(reason_text(item));
  // This is set before the row is first shown, so the style sheet sees it without a restyle.
  row->setProperty("urgent", urgent);
  if (item.file_path && !item.file_path->isEmpty()) row->setToolTip(*item.file_path);
}

void TodaysWorkDialog::rebuild() {
  // Deletion waits for the event loop, so the old rows are taken out of the layout and hidden now;
  // otherwise they could still be seen next to the new ones.
  for (TodaysWorkRow* row : std::as_const(rows)) {
    list_layout_->removeWidget(row);
    row->hide();
    row->deleteLater();  // the row may be inside its own event handler
  }
  for (QLabel* header : std::as_const(section_headers)) {
    list_layout_->removeWidget(header);
    header->deleteLater();
  }
  rows.clear();
  section_headers.clear();
  // The old index belongs to the previous entries and could point at a different item in the new
  // list.
  selected_.reset();

  const QString summary =
      count_text([this](const QString& key) { return t(key); }, QStringLiteral("WS todays work summary"),
                 entries_.size());
  summary_label->setText(platform::fill_braces(
      summary, QMap<QString, QString>{{QStringLiteral("count"), QString::number(entries_.size())}}));
  const bool any = !entries_.isEmpty();
  scroll_area->setVisible(any);
  empty_label->setVisible(!any);
  open_button->setEnabled(any);

  // Headers and rows share this one counter. If entries 0, 1 and 2 are today, urgent and today,
  // the layout gets the urgent header at 0, entry 1 at 1, the today header at 2, entry 0 at 3 and
  // entry 2 at 4. Within a section the entries keep their given order.
  int position = 0;
  for (const Section& section : kSections) {
    const QString id = QString::fromLatin1(section.id);
    bool header_added = false;
    for (int i = 0; i < entries_.size(); ++i) {
      if (sw::item_section(entries_[i]) != id) continue;
      // The header is made at the first match, so a section without entries shows none.
      if (!header_added) {
        auto* header = new QLabel(t(QString::fromLatin1(section.header_key)).toUpper(), list_host_);
        header->setObjectName(QStringLiteral("wsTodaysWorkSection"));
        header->setProperty("sectionId", id);
        list_layout_->insertWidget(position++, header);
        section_headers.append(header);
        header_added = true;
      }
      // The row is given its index in entries_, not its place in the window; the two differ once
      // the sections reorder the entries.
      auto* row = new TodaysWorkRow(i, list_host_);
      _fill_row(row, entries_[i], id == QLatin1String("urgent"));
      connect(row, &TodaysWorkRow::clicked, this, &TodaysWorkDialog::select);
      connect(row, &TodaysWorkRow::double_clicked, this, [this](int index) {
        // open_selected() works on the selection and takes no index, so the row has to be selected
        // first.
        select(index);
        open_selected();
      });
      connect(row, &TodaysWorkRow::context_menu_requested, this, [this](int index, const QPoint& at) {
        // exec() runs its own event loop, and a chosen action may rebuild the rows meanwhile. The
        // menu belongs to the dialog and not to the row, so it outlives that and is disposed of
        // here.
        QMenu* menu = build_row_menu(index);
        if (!menu) return;
        menu->exec(at);
        menu->deleteLater();
      });
      list_layout_->insertWidget(position++, row);
      rows.append(row);
    }
  }
  // select() updates the buttons itself; with no entries it would return early, so they are
  // updated directly.
  if (any)
    select(0);
  else
    _update_actions();
}

// The pointer leads into entries_ and is good only until the list is replaced. Callers copy what
// they need before closing or emitting.
const sw::TodaysWorkItem* TodaysWorkDialog::_selected_item() const {
  if (!selected_ || *selected_ < 0 || *selected_ >= entries_.size()) return nullptr;
  return &entries_[*selected_];
}

void TodaysWorkDialog::select(int index) {
  // An index out of range leaves the present selection as it is.
  if (index < 0 || index >= entries_.size()) return;
  selected_ = index;
  for (TodaysWorkRow* row : std::as_const(rows)) {
    const bool selected = row->index() == index;
    // Skipping unchanged rows limits the restyling to the row losing the selection and the one
    // gaining it.
    if (row->property("selected").toBool() == selected) continue;
    row->setProperty("selected", selected);
    // Qt doesn't apply property selectors again when a property changes, so without this the row
    // would keep its old look.
    deadline_look::restyle(row);
  }
  _update_actions();
}

void TodaysWorkDialog::_update_actions() {
  const sw::TodaysWorkItem* item = _selected_item();
  // The status box and reschedule button are hidden for entries that aren't deadlines, while
  // cancel and open stay visible and are only disabled when nothing is selected.
  const bool deadline = item && is_deadline_item(*item);
  status_combo->setVisible(deadline);
  reschedule_button->setVisible(deadline);
  cancel_button->setEnabled(item != nullptr);
  open_button->setEnabled(item != nullptr);
}

void TodaysWorkDialog::open_selected() {
  const sw::TodaysWorkItem* selected = _selected_item();
  if (!selected) return;
  const sw::TodaysWorkItem item = *selected;  // closing may refill the list
  // The window closes before any signal goes out, so whatever the receiver opens doesn't have to
  // share the screen with it.
  close();
  // The order of the cases matters. A reminder from the remind-later case that is in conflict
  // passes both deadline tests, and it must go to the conflict signal rather than to its details.
  // Whatever matches none of them opens its case, with an empty path when it has no file.
  if (item.kind == QLatin1String("cloud_sync")) {
    emit cloud_sync_requested();
  } else if (is_deadline_item(item) && item.reason_key == sw::TODAYS_WORK_CONFLICT_REASON) {
    emit resolve_conflict_requested(item.item_id);
  } else if (is_text_reminder(item)) {
    emit reminder_detail_requested(item.item_id);
  } else {
    emit open_requested(item.workspace.workspace_id(), item.file_path.value_or(QString()));
  }
}

void TodaysWorkDialog::_cancel_selected() {
  const sw::TodaysWorkItem* item = _selected_item();
  if (!item) return;
  // A deadline is cancelled by its id. Other entries are only dismissed, by a key and a signature,
  // and one without a key is left alone.
  if (is_deadline_item(*item)) {
    // The explicit copy keeps the id alive should a receiver replace entries_ while the signal is
    // being delivered.
    emit cancel_deadline_requested(QString(item->item_id));
  } else if (!item->dismiss_key.isEmpty()) {
    const QString key = item->dismiss_key;
    const QString signature = item->dismiss_signature;
    emit dismiss_requested(key, signature);
  }
}

void TodaysWorkDialog::reschedule_selected() {
  const sw::TodaysWorkItem* item = _selected_item();
  // The kind is checked again here, so the method does nothing for other entries whatever it is
  // called from.
  if (item && is_deadline_item(*item)) emit reschedule_deadline_requested(QString(item->item_id));
}

void TodaysWorkDialog::on_status_activated(int index) {
  const sw::TodaysWorkItem* item = _selected_item();
  if (!item || !is_deadline_item(*item) || index < 0) return;
  // The status value stored with the item is sent, not its translated label.
  emit deadline_status_changed(QString(item->item_id), status_combo->itemData(index).toString());
}

QMenu* TodaysWorkDialog::build_row_menu(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  // The open, cancel and reschedule actions work on the selection, so the row under the menu has
  // to become the selected one. The caller disposes of the returned menu, and gets null for an
  // index out of range.
  select(index);
  auto* menu = new QMenu(this);
  menu->addAction(t(QStringLiteral("WS todays work open action")), this, &TodaysWorkDialog::open_selected);
  menu->addAction(t(QStringLiteral("WS todays work cancel action")), this,
                  &TodaysWorkDialog::_cancel_selected);
  if (is_deadline_item(entries_[index])) {
    menu->addAction(t(QStringLiteral("WS todays work reschedule action")), this,
                    &TodaysWorkDialog::reschedule_selected);
    // The id is copied into the action because entries_ may be replaced while the menu is open.
    const QString id = entries_[index].item_id;
    // Completing has no signal of its own: it sends the status "filed" through the one the status
    // box uses.
    menu->addAction(t(QStringLiteral("WS todays work complete action")), this,
                    [this, id] { emit deadline_status_changed(id, QStringLiteral("filed")); });
  }
  return menu;
}

void TodaysWorkDialog::retranslate_ui() {
  setWindowTitle(t(QStringLiteral("WS todays work title")));
  hint_label->setText(t(QStringLiteral("WS todays work hint")));
  empty_label->setText(t(QStringLiteral("WS todays work empty")));
  reschedule_button->setText(t(QStringLiteral("WS todays work reschedule action")));
  cancel_button->setText(t(QStringLiteral("WS todays work cancel action")));
  open_button->setText(t(QStringLiteral("WS todays work open action")));
  close_button->setText(t(QStringLiteral("Close")));
  const QList<sw::CaseStatus>& statuses = sw::all_case_statuses();
  // Labels are matched to items by position only. The values came from
  // deadline_look::case_status_values(), so both lists must keep the same order, or a label would
  // stand for another status.
  for (int i = 0; i < status_combo->count() && i < statuses.size(); ++i)
    status_combo->setItemText(i, t(sw::case_status_label_key(statuses[i])));
  // Row texts are translated when a row is made, so a new language needs new rows. This also moves
  // the selection back to the first entry.
  rebuild();
}

void TodaysWorkDialog::apply_theme(const ThemeColors& colors) {
  // The table has no soft danger tint; the deadline windows have always used this one.
  const QMap<QString, QString> extra{
      {QStringLiteral("danger_soft"),
       style::color(colors, QStringLiteral("danger_soft"), QStringLiteral("rgba(192, 57, 43, 0.08)"))}};
  // Among rules of equal weight the later one wins, so their order counts: an urgent row keeps its
  // tint under the mouse, and a selected urgent row takes the selected background and a plain
  // border instead of the thick red edge.
  setStyleSheet(style::build(
      QStringLiteral(
          "QLabel#wsTodaysWorkSummary { font-size: 15px; font-weight: bold; color: @text_primary; }"
          "QLabel#wsTodaysWorkHint { font-size: 12px; color: @text_secondary; }"
          "QLabel#wsTodaysWorkEmpty { font-size: 13px; font-style: italic; color: @text_secondary; margin: "
          "24px; }"
          "QLabel#wsTodaysWorkSection { font-size: 11px; font-weight: bold; color: @text_secondary; }"
          "QFrame#wsTodaysWorkRow { background: @background; border: 1px solid @border; border-radius: 10px; "
          "}"
          "QFrame#wsTodaysWorkRow:hover { background: @overlay; }"
          "QFrame#wsTodaysWorkRow[urgent=\"true\"] { border-left: 3px solid @danger; background: "
          "@danger_soft; }"
          "QFrame#wsTodaysWorkRow[selected=\"true\"] { background: @overlay_strong; border: 1px solid "
          "@primary; }"
          "QLabel#wsTodaysWorkSourceBadge { font-size: 10px; font-weight: bold; color: @primary; background: "
          "@overlay; border-radius: 4px; padding: 1px 6px; }"
          "QLabel#wsTodaysWorkSourceBadge[sourceId=\"tasks\"] { color: #7d3c98; background: rgba(142, 68, "
          "173, 0.12); }"
          "QLabel#wsTodaysWorkKindBadge { font-size: 10px; color: @text_secondary; background: @surface; "
          "border: 1px solid @border; border-radius: 4px; padding: 1px 6px; }"
          "QLabel#wsTodaysWorkWhen { font-size: 11px; color: @text_secondary; }"
          "QLabel#wsTodaysWorkTitle { font-size: 14px; font-weight: 600; color: @text_primary; }"
          "QLabel#wsTodaysWorkCase, QLabel#wsTodaysWorkReason { font-size: 12px; color: @text_secondary; }"
          "QPushButton#wsTodaysWorkOpen { color: #ffffff; background: @primary; border: none; border-radius: "
          "6px; padding: 6px 14px; }"
          "QPushButton#wsTodaysWorkRowDismiss { color: @text_secondary; background: transparent; border: 1px "
          "solid @border; border-radius: 6px; padding: 6px 14px; }"
          "QPushButton#wsTodaysWorkRowReschedule { color: @primary; background: transparent; border: 1px "
          "solid @border; border-radius: 6px; padding: 6px 14px; }"
          "QComboBox#wsTodaysWorkStatus { min-height: 32px; }"),
      colors, extra));
}
