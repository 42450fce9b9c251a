// The panel's list sections: Tasks, Dates (with the add-deadline flow and the hidden
// inputs the controller reads the due time from), Notes, Tags, Blueprints and Log.
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "core/ui/style_builder.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/application/date_input_rules.h"
#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/i18n/date_input.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {

// Calls back when the watched widget is shown or resized: more rows come into sight.
class SightWatcher : public QObject {
 public:
  SightWatcher(QObject* parent, std::function<void()> on_change)
      : QObject(parent), on_change_(std::move(on_change)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) on_change_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_change_;
};

QListWidget* make_list(const QString& object_name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(object_name);
  list->setSpacing(0);
  list->setUniformItemSizes(true);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

QLabel* make_empty_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("wsEmpty"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QVBoxLayout* page_layout(QWidget* page, int margins, int spacing) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(margins, margins, margins, margins);
  layout->setSpacing(spacing);
  return layout;
}

QLineEdit* line_of(QAbstractSpinBox* box) {
  return box ? box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString typed_text(QAbstractSpinBox* box) {
  const QLineEdit* line = line_of(box);
  QString text = line ? line->text() : box->text();
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E'})
    text.remove(QChar(mark));
  return text.trimmed();
}

}  // namespace

// ---------------------------------------------------------------- building

void WorkspacePanel::_build_tasks_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = page_layout(page, 4, 6);
  tasks_list = make_list(QStringLiteral("wsList"), page);
  tasks_empty = make_empty_label(page);
  tasks_empty->setText(t(QStringLiteral("No tasks yet")));
  auto* row = new QHBoxLayout();
  task_input = new QLineEdit(page);
  task_input->setPlaceholderText(t(QStringLiteral("New task...")));
  task_add_btn = new QPushButton(t(QStringLiteral("Add")), page);
  row->addWidget(task_input, 1);
  row->addWidget(task_add_btn);
  layout->addWidget(tasks_list, 1);
  layout->addWidget(tasks_empty);
  layout->addLayout(row);
  connect(task_input, &QLineEdit::returnPressed, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_task(); }); });
  connect(task_add_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_task(); }); });
  connect(tasks_list, &QListWidget::itemDoubleClicked, this, [this] {
    platform::guarded("PANEL",
                      [&] { _act_on_selected(tasks_list, &WorkspacePanel::complete_task_requested); });
  });
  connect(tasks_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] { _show_row_menu(tasks_list, pos); });
  });
  _register_section(QStringLiteral("tasks"), page);
}

void WorkspacePanel::_build_deadlines_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = page_layout(page, 4, 6);
  all_deadlines_btn = new QPushButton(page);
  all_deadlines_btn->setObjectName(QStringLiteral("wsAllDeadlinesButton"));
  all_deadlines_btn->setCursor(Qt::PointingHandCursor);
  deadlines_list = make_list(QStringLiteral("wsDeadlinesList"), page);
  deadlines_list->setSpacing(4);
  deadlines_list->setUniformItemSizes(false);
  deadlines_list->setMinimumHeight(80);
  deadlines_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  deadlines_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  deadlines_empty = make_empty_label(page);
  deadlines_empty->setText(t(QStringLiteral("No deadlines yet")));
  add_deadline_btn = new QPushButton(t(QStringLiteral("WS deadline show add form")), page);
  add_deadline_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  add_deadline_btn->setMinimumHeight(34);

  // The controller reads the new deadline's due time from these; they never show.
  hidden_deadline_inputs = new QWidget(page);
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
  _apply_default_deadline_values();

  layout->addWidget(all_deadlines_btn);
  layout->addWidget(deadlines_list, 1);
  layout->addWidget(deadlines_empty);
  layout->addWidget(add_deadline_btn);
  layout->addWidget(hidden_deadline_inputs);
  _update_all_deadlines_button();

  connect(all_deadlines_btn, &QPushButton::clicked, this, [this] { _open_all_deadlines(); });
  connect(add_deadline_btn, &QPushButton::clicked, this, [this] { _on_add_deadline_clicked(); });
  connect(deadlines_list, &QListWidget::itemDoubleClicked, this, [this] {
    platform::guarded("PANEL",
                      [&] { _act_on_selected(deadlines_list, &WorkspacePanel::toggle_deadline_requested); });
  });
  connect(deadlines_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] { _show_row_menu(deadlines_list, pos); });
  });
  connect(deadlines_list, &QListWidget::currentRowChanged, this, [this](int current) {
    for (int row = 0; row < deadlines_list->count(); ++row)
      if (auto* card = qobject_cast<DeadlineCard*>(deadlines_list->itemWidget(deadlines_list->item(row))))
        card->set_flag("selected", row == current);
  });
  // Wherever the list is scrolled to (a drag of its bar far down included), the rows
  // in sight get their cards.
  connect(deadlines_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    platform::guarded("PANEL", [&] { _build_deadline_cards_in_view(); });
  });
  deadlines_list->viewport()->installEventFilter(new SightWatcher(deadlines_list, [this] {
    platform::guarded("PANEL", [&] { _build_deadline_cards_in_view(); });
  }));
  _register_section(QStringLiteral("deadlines"), page);
}

void WorkspacePanel::_build_notes_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = page_layout(page, 4, 6);
  notes_list = make_list(QStringLiteral("wsList"), page);
  notes_empty = make_empty_label(page);
  notes_empty->setText(t(QStringLiteral("No notes yet")));
  note_input = new QPlainTextEdit(page);
  note_input->setFixedHeight(56);
  note_input->setPlaceholderText(t(QStringLiteral("Write a note...")));
  note_add_btn = new QPushButton(t(QStringLiteral("Add Note")), page);
  note_add_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  auto* row = new QHBoxLayout();
  row->addWidget(note_add_btn);
  row->addStretch(1);
  layout->addWidget(notes_list, 1);
  layout->addWidget(notes_empty);
  layout->addWidget(note_input);
  layout->addLayout(row);
  connect(note_add_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_note(); }); });
  connect(notes_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] { _show_row_menu(notes_list, pos); });
  });
  _register_section(QStringLiteral("notes"), page);
}

void WorkspacePanel::_build_tags_section() {
  tags_section = new TagsSection(translator_, section_stack);
  connect(tags_section, &TagsSection::add_tag_requested, this, &WorkspacePanel::add_tag_requested);
  connect(tags_section, &TagsSection::delete_tag_requested, this, &WorkspacePanel::delete_tag_requested);
  connect(tags_section, &TagsSection::navigate_tag_requested, this, &WorkspacePanel::navigate_tag_requested);
  connect(tags_section, &TagsSection::status_requested, this, &WorkspacePanel::set_status);
  _register_section(QStringLiteral("tags"), tags_section);
}

void WorkspacePanel::_build_blueprints_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = page_layout(page, 8, 8);
  blueprint_hint = new QLabel(t(QStringLiteral("WP profile blueprint filtered hint")), page);
  blueprint_hint->setObjectName(QStringLiteral("wsHint"));
  blueprint_hint->setWordWrap(true);
  blueprint_combo = new QComboBox(page);
  blueprint_combo->setObjectName(QStringLiteral("wsBlueprintCombo"));
  blueprint_apply_btn = new QPushButton(t(QStringLiteral("WS apply blueprint")), page);
  blueprint_apply_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  blueprint_custom_btn = new QPushButton(t(QStringLiteral("WS blueprint create custom")), page);
  blueprint_custom_btn->setObjectName(QStringLiteral("wsSecondaryAction"));
  blueprint_status_label = new QLabel(t(QStringLiteral("WS blueprint none")), page);
  blueprint_status_label->setObjectName(QStringLiteral("wsHint"));
  blueprint_status_label->setWordWrap(true);
  layout->addWidget(blueprint_hint);
  layout->addWidget(blueprint_combo);
  layout->addWidget(blueprint_apply_btn);
  layout->addWidget(blueprint_custom_btn);
  layout->addWidget(blueprint_status_label);
  layout->addStretch(1);
  _rebuild_blueprint_combo();
  connect(blueprint_apply_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_apply_blueprint(); }); });
  connect(blueprint_custom_btn, &QPushButton::clicked, this,
          &WorkspacePanel::create_custom_blueprint_requested);
  _register_section(QStringLiteral("blueprints"), page);
}

void WorkspacePanel::_build_activity_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = page_layout(page, 8, 8);
  activity_list = make_list(QStringLiteral("wsList"), page);
  activity_empty = make_empty_label(page);
  activity_empty->setText(t(QStringLiteral("No activity yet")));
  layout->addWidget(activity_list, 1);
  layout->addWidget(activity_empty);
  _register_section(QStringLiteral("activity"), page);
}

// ---------------------------------------------------------------- inputs

void WorkspacePanel::_on_add_task() {
  const QString title = task_input->text().trimmed();
  if (title.isEmpty()) return;
  emit add_task_requested(title);
  task_input->clear();
}

void WorkspacePanel::_on_add_note() {
  const QString content = note_input->toPlainText().trimmed();
  if (content.isEmpty()) return;
  emit add_note_requested(content);
  note_input->clear();
}

void WorkspacePanel::_act_on_selected(QListWidget* list, void (WorkspacePanel::*signal)(const QString&)) {
  QListWidgetItem* item = list ? list->currentItem() : nullptr;
  if (!item) {
    set_status(t(QStringLiteral("Select an item first")));
    return;
  }
  const QString id = item->data(Qt::UserRole).toString();
  if (id.isEmpty()) return;
  emit(this->*signal)(id);
}

QMenu* WorkspacePanel::_build_row_menu(QListWidget* list, int row) {
  if (!list || row < 0 || row >= list->count()) return nullptr;
  QList<std::pair<QString, void (WorkspacePanel::*)(const QString&)>> entries;
  if (list == tasks_list)
    entries = {{QStringLiteral("Complete"), &WorkspacePanel::complete_task_requested},
               {QStringLiteral("Delete"), &WorkspacePanel::delete_task_requested}};
  else if (list == deadlines_list) {
    entries = {{QStringLiteral("Toggle done"), &WorkspacePanel::toggle_deadline_requested},
               {QStringLiteral("Delete"), &WorkspacePanel::delete_deadline_requested}};
    if (row < shown_deadlines_.size() && shown_deadlines_.at(row).sync_state == sw::SyncState::CONFLICT)
      entries.prepend({QStringLiteral("Deadline conflict resolve action"),
                       &WorkspacePanel::resolve_deadline_conflict_requested});
  } else if (list == notes_list)
    entries = {{QStringLiteral("Delete"), &WorkspacePanel::delete_note_requested}};
  else
    return nullptr;
  list->setCurrentRow(row);
  auto* menu = new QMenu(this);
  for (const auto& [key, signal] : entries) {
    QAction* action = menu->addAction(t(key));
    connect(action, &QAction::triggered, this, [this, list, signal = signal] {
      platform::guarded("PANEL", [&] { _act_on_selected(list, signal); });
    });
  }
  return menu;
}

void WorkspacePanel::_show_row_menu(QListWidget* list, const QPoint& position) {
  QListWidgetItem* item = list->itemAt(position);
  if (!item) return;  // beside the rows: no menu
  QMenu* menu = _build_row_menu(list, list->row(item));
  if (!menu) return;
  menu->exec(list->viewport()->mapToGlobal(position));
  menu->deleteLater();
}

// ---------------------------------------------------------------- fills

void WorkspacePanel::_fill_lists(const sw::WorkspaceSnapshot& snapshot) {
  _fill_tasks(snapshot.tasks);
  _fill_deadlines(snapshot.deadlines);
  _fill_notes(snapshot.notes);
  tags_section->show_tags(snapshot.tags);
  _fill_activity(snapshot.activities);
}

void WorkspacePanel::_clear_lists() {
  tasks_list->clear();
  _fill_deadlines({});
  notes_list->clear();
  tags_section->clear();
  activity_list->clear();
}

QString WorkspacePanel::task_row_text(const sw::Task& task) const {
  if (task.status == sw::TaskStatus::COMPLETED)
    return QStringLiteral("✓ ") + t(QStringLiteral("Completed")) + QStringLiteral(": ") + task.title;
  return QStringLiteral("• ") + t(QStringLiteral("Pending")) + QStringLiteral(": ") + task.title;
}

void WorkspacePanel::_fill_tasks(const QList<sw::Task>& tasks) {
  tasks_list->setUpdatesEnabled(false);
  tasks_list->clear();
  for (const sw::Task& task : tasks) {
    auto* item = new QListWidgetItem(task_row_text(task));
    item->setData(Qt::UserRole, task.task_id);
    tasks_list->addItem(item);
  }
  tasks_list->setUpdatesEnabled(true);
  _update_empty_states();
}

QString WorkspacePanel::deadline_state_key(const sw::Deadline& deadline) {
  if (deadline.is_completed) return QStringLiteral("completed");
  const platform::Clock& clock = platform::current_clock();
  const QDate due = clock.to_local(deadline.due_at).date();
  const QDate today = clock.local_today();
  if (due < today) return QStringLiteral("overdue");
  if (due == today) return QStringLiteral("today");
  if (due == today.addDays(1)) return QStringLiteral("tomorrow");
  return QStringLiteral("upcoming");
}

QString WorkspacePanel::deadline_state_label_key(const QString& state_key) {
  return QStringLiteral("WS deadlines state ") + state_key;
}

void WorkspacePanel::_fill_deadlines(const QList<sw::Deadline>& deadlines) {
  const bool same_rows =
      !deadlines.isEmpty() && deadlines.size() == shown_deadlines_.size() &&
      deadlines_list->count() == deadlines.size() &&
      std::equal(deadlines.cbegin(), deadlines.cend(), shown_deadlines_.cbegin(),
                 [](const sw::Deadline& a, const sw::Deadline& b) { return a.deadline_id == b.deadline_id; });
  if (same_rows) {
    // The same deadlines again (a save, a sync, the case bound again): the cards built
    // take the new data in place; building them anew held the window.
    deadlines_list->setUpdatesEnabled(false);
    shown_deadlines_ = deadlines;
    deadlines_list->clearSelection();
    deadlines_list->setCurrentRow(-1);
    for (int row = 0; row < deadlines_list->count(); ++row)
      if (auto* card = qobject_cast<DeadlineCard*>(deadlines_list->itemWidget(deadlines_list->item(row))))
        _dress_deadline_card(card, row);
    deadlines_list->setUpdatesEnabled(true);
    _update_empty_states();
    return;
  }
  deadlines_list->setUpdatesEnabled(false);
  deadlines_list->clear();
  shown_deadlines_ = deadlines;
  deadline_cards_built_ = 0;
  if (!deadlines.isEmpty()) {
    // Every card has the same layout; one measured card, styled as the list's cards
    // are, gives the height of the rows whose cards are not built yet.
    DeadlineCard probe(QStringLiteral("Title"), QStringLiteral("16/07/2028 09:30"), QStringLiteral("State"),
                       QStringLiteral("upcoming"), std::nullopt, deadlines_list->viewport());
    probe.ensurePolished();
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
  _update_empty_states();
}

void WorkspacePanel::_build_deadline_cards_up_to(int count) {
  const int limit = std::min<int>(count, deadlines_list->count());
  for (int row = 0; row < limit; ++row) _build_deadline_card(row);
}

void WorkspacePanel::_build_deadline_cards_in_view() {
  const int count = deadlines_list->count();
  if (deadline_cards_built_ >= count || !deadlines_list->isVisible()) return;
  const int height = deadlines_list->viewport()->height();
  // The first row reaching into the viewport; the rows' rectangles follow their order.
  int low = 0;
  int high = count;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (deadlines_list->visualItemRect(deadlines_list->item(middle)).bottom() < 0)
      low = middle + 1;
    else
      high = middle;
  }
  for (int row = low; row < count; ++row) {
    if (deadlines_list->visualItemRect(deadlines_list->item(row)).top() > height) break;
    _build_deadline_card(row);
  }
}

void WorkspacePanel::_build_deadline_card(int row) {
  QListWidgetItem* item = deadlines_list->item(row);
  if (!item || deadlines_list->itemWidget(item)) return;
  const sw::Deadline& deadline = shown_deadlines_.at(row);
  const QString state = deadline_state_key(deadline);
  auto* card = new DeadlineCard(deadline.title, deadline_look::local_due_text(deadline.due_at),
                                t(deadline_state_label_key(state)), state);
  deadlines_list->setItemWidget(item, card);
  _dress_deadline_card(card, row);
  connect(card, &DeadlineCard::clicked, this, [this, row] { deadlines_list->setCurrentRow(row); });
  connect(card, &DeadlineCard::double_clicked, this, [this, row] {
    platform::guarded("PANEL", [&] {
      if (row >= shown_deadlines_.size()) return;
      const bool conflict = shown_deadlines_.at(row).sync_state == sw::SyncState::CONFLICT;
      deadlines_list->setCurrentRow(row);
      // A deadline in conflict is settled before anything else is done to it.
      _act_on_selected(deadlines_list, conflict ? &WorkspacePanel::resolve_deadline_conflict_requested
                                                : &WorkspacePanel::toggle_deadline_requested);
    });
  });
  ++deadline_cards_built_;
}

void WorkspacePanel::_dress_deadline_card(DeadlineCard* card, int row) {
  const sw::Deadline& deadline = shown_deadlines_.at(row);
  const QString state = deadline_state_key(deadline);
  const bool conflict = deadline.sync_state == sw::SyncState::CONFLICT;
  card->set_texts(deadline.title, deadline_look::local_due_text(deadline.due_at), std::nullopt);
  card->set_state(
      conflict ? t(QStringLiteral("Deadline conflict badge")) : t(deadline_state_label_key(state)), state);
  card->set_flag("urgent", conflict || state == QLatin1String("overdue"));
  card->set_flag("completed", deadline.is_completed);
  card->set_flag("selected", row == deadlines_list->currentRow());
  card->ensurePolished();  // sized with the panel's style, not the bare widget's
  // The card has a fixed height its layout's hint does not report: a row of the
  // hint alone would let the next card cover its bottom.
  deadlines_list->item(row)->setSizeHint(card->sizeHint().expandedTo(card->minimumSize()));
}

QString WorkspacePanel::note_preview(const QString& content) {
  QString text = content;
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (const QChar c : {QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C),
                        QChar(0x1C), QChar(0x1D), QChar(0x1E), QChar(0x85)})
    text.replace(c, QLatin1Char(' '));
  // Counted in characters, not UTF-16 units: an emoji is one character.
  const QList<uint> code_points = text.toUcs4();
  if (code_points.size() <= NOTE_PREVIEW_LIMIT) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()),
                           NOTE_PREVIEW_LIMIT - 3) +
         QStringLiteral("...");
}

void WorkspacePanel::_fill_notes(const QList<sw::Note>& notes) {
  notes_list->setUpdatesEnabled(false);
  notes_list->clear();
  for (const sw::Note& note : notes) {
    auto* item = new QListWidgetItem(note_preview(note.content));
    item->setData(Qt::UserRole, note.note_id);
    notes_list->addItem(item);
  }
  notes_list->setUpdatesEnabled(true);
  _update_empty_states();
}

QString WorkspacePanel::activity_summary(const sw::Activity& activity) const {
  using A = sw::ActivityType;
  auto replaced = [&](const char* prefix, const char* key) {
    QString text = activity.summary;
    return text.replace(QString::fromUtf8(prefix), t(QString::fromUtf8(key)));
  };
  switch (activity.activity_type) {
    case A::WORKSPACE_OPENED:
      return t(QStringLiteral("WS activity opened"));
    case A::WORKSPACE_CREATED:
      return t(QStringLiteral("WS activity created"));
    case A::NOTE_CREATED:
      return t(QStringLiteral("WS activity note created"));
    case A::TASK_CREATED:
      return replaced("Task created:", "WS activity task created");
    case A::TASK_COMPLETED:
      return replaced("Task completed:", "WS activity task completed");
    case A::DEADLINE_CREATED:
      return replaced("Deadline created:", "WS activity deadline created");
    case A::DEADLINE_COMPLETED:
      return replaced("Deadline completed:", "WS activity deadline completed");
    case A::TAG_CREATED:
      return replaced("Tag created:", "WS activity tag created");
    case A::DOCUMENT_LINKED:
      return replaced("Document linked:", "WS activity document linked");
    case A::BLUEPRINT_APPLIED:
      return replaced("Blueprint applied:", "WS activity blueprint applied");
    case A::WORKFLOW_APPLIED:
      return replaced("Workflow applied:", "WS activity blueprint applied");
    case A::TEMPLATE_APPLIED:
      return replaced("Template applied:", "WS activity blueprint applied");
  }
  return activity.summary;
}

QString WorkspacePanel::activity_row_text(const sw::Activity& activity) const {
  const QString when =
      platform::current_clock().to_local(activity.created_at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return when + QStringLiteral(" — ") + activity_summary(activity);
}

void WorkspacePanel::_fill_activity(const QList<sw::Activity>& activities) {
  activity_list->setUpdatesEnabled(false);
  activity_list->clear();
  for (const sw::Activity& activity : activities) activity_list->addItem(activity_row_text(activity));
  activity_list->setUpdatesEnabled(true);
  _update_empty_states();
}

void WorkspacePanel::_update_empty_states() {
  const std::pair<QWidget*, QLabel*> pairs[] = {
      {tasks_list, tasks_empty},
      {deadlines_list, deadlines_empty},
      {notes_list, notes_empty},
      {activity_list, activity_empty},
  };
  for (const auto& [list, empty] : pairs) {
    if (!list || !empty) continue;
    const bool has_rows = static_cast<QListWidget*>(list)->count() > 0;
    list->setVisible(has_rows);
    empty->setVisible(!has_rows);
  }
}

// ---------------------------------------------------------------- tags and page

void WorkspacePanel::set_current_page_number(int page_number) {
  tags_section->set_current_page_number(page_number);
}

int WorkspacePanel::current_page_number() const { return tags_section->current_page_number(); }

// ---------------------------------------------------------------- blueprints

void WorkspacePanel::bind_blueprint_catalog(const QList<std::tuple<QString, QString, QString>>& catalog) {
  blueprint_catalog_ = catalog;
  _rebuild_blueprint_combo();
}

void WorkspacePanel::select_blueprint(const QString& blueprint_id) {
  const int index = blueprint_combo->findData(blueprint_id);
  if (index >= 0) blueprint_combo->setCurrentIndex(index);
}

void WorkspacePanel::_rebuild_blueprint_combo(const std::optional<QString>& select_id) {
  const QSignalBlocker blocker(blueprint_combo);
  blueprint_combo->clear();
  blueprint_combo->addItem(t(QStringLiteral("WS blueprint choose")), QString());
  for (const auto& [id, title_key, environment] : blueprint_catalog_) {
    Q_UNUSED(environment);
    const bool custom = id.startsWith(QLatin1String("custom_"));
    blueprint_combo->addItem(custom ? title_key : t(title_key), id);
  }
  if (select_id) {
    const int index = blueprint_combo->findData(*select_id);
    if (index >= 0) blueprint_combo->setCurrentIndex(index);
  }
}

void WorkspacePanel::_on_apply_blueprint() {
  const QString id = blueprint_combo->currentData().toString();
  if (id.isEmpty()) {
    set_status(t(QStringLiteral("WS blueprint choose first")));
    return;
  }
  emit apply_template_requested(id);
}

void WorkspacePanel::_update_blueprint_status(const sw::WorkspaceSnapshot& snapshot) {
  const std::optional<QString> id = sw::get_applied_blueprint_id(snapshot.workspace.metadata.description);
  if (!id) {
    blueprint_status_label->setText(t(QStringLiteral("WS blueprint none")));
    return;
  }
  QString name = *id;
  for (const auto& [entry_id, title_key, environment] : blueprint_catalog_) {
    Q_UNUSED(environment);
    if (entry_id == *id) {
      name = title_key;
      break;
    }
  }
  if (!id->startsWith(QLatin1String("custom_"))) name = t(name);
  blueprint_status_label->setText(
      t(QStringLiteral("WS blueprint applied")).replace(QStringLiteral("{name}"), name));
  _rebuild_blueprint_combo(*id);
}

// ---------------------------------------------------------------- all deadlines button

int WorkspacePanel::open_global_deadline_count() const {
  int n = 0;
  for (const GlobalDeadlineEntry& entry : global_deadline_entries_)
    if (!std::get<1>(entry).is_completed) ++n;
  return n;
}

void WorkspacePanel::_update_all_deadlines_button() {
  if (!all_deadlines_btn) return;
  all_deadlines_btn->setText(
      t(QStringLiteral("WS all deadlines button"))
          .replace(QStringLiteral("{count}"), QString::number(open_global_deadline_count())));
}

// ---------------------------------------------------------------- add-deadline flow

void WorkspacePanel::_on_add_deadline_clicked() {
  if (!platform::guarded("PANEL", [&] { _run_add_deadline_flow(); }))
    set_status(t(QStringLiteral("WS add deadline open failed")));
}

void WorkspacePanel::_run_add_deadline_flow() {
  if (!_add_deadline_dialog) {
    _add_deadline_dialog = new AddDeadlineDialog(translator_, language_code_, theme_manager_, window());
  } else {
    _add_deadline_dialog->apply_theme(style::colors_of(theme_manager_));
    _add_deadline_dialog->apply_calendar_locale(language_code_);
  }
  AddDeadlineDialog* dialog = _add_deadline_dialog;
  dialog->apply_defaults();
  dialog->retranslate_ui();
  if (platform::prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  if (!_add_deadline_dialog) return;  // destroyed while it ran
  const std::optional<QDateTime> due = dialog->due_datetime();
  const QString title = dialog->title_text().trimmed();
  if (title.isEmpty() || !due) return;
  const QDateTime local = due->toTimeZone(platform::current_clock().local_zone());
  deadline_title_input->setText(title);
  {
    const QSignalBlocker date_blocker(deadline_date_input);
    set_date_edit_value(deadline_date_input, local.date(), language_code_);
  }
  {
    const QSignalBlocker time_blocker(deadline_time_input);
    deadline_time_input->setTime(QTime(local.time().hour(), local.time().minute()));
  }
  emit add_deadline_requested(title);
  deadline_title_input->clear();
}

// ---------------------------------------------------------------- hidden deadline inputs

QDateTime WorkspacePanel::default_deadline_due() {
  const platform::Clock& clock = platform::current_clock();
  const QTimeZone zone = clock.local_zone();
  const QDateTime now = clock.now_local();
  const QDateTime candidate(now.date(), QTime(sw::DEFAULT_DUE_HOUR, 0), zone);
  if (candidate > now) return candidate;
  const QDateTime whole_minute(now.date(), QTime(now.time().hour(), now.time().minute()), zone);
  return whole_minute.addSecs(30 * 60).toTimeZone(zone);
}

void WorkspacePanel::_apply_default_deadline_values() {
  const QDateTime due = default_deadline_due();
  {
    const QSignalBlocker blocker(deadline_date_input);
    set_date_edit_value(deadline_date_input, due.date(), language_code_);
  }
  const QSignalBlocker blocker(deadline_time_input);
  deadline_time_input->setTime(QTime(due.time().hour(), due.time().minute()));
}

void WorkspacePanel::_commit_deadline_date_text() {
  const QString text = typed_text(deadline_date_input);
  const bool refused = !deadline_date_input->take_rejected_text().isEmpty();
  if (text.isEmpty()) return;  // refused; the next read falls back to the held date
  const QDate held = deadline_date_input->date();
  if (!refused && text == format_date_text(held)) return;
  const QSignalBlocker blocker(deadline_date_input);
  // A day the month lacks (31/02) is refused, never moved to another date.
  const bool impossible = refused || DeadlineDateEdit::is_impossible_date_text(text);
  if (const std::optional<QDate> parsed = impossible ? std::nullopt : parse_manual_date(text, language_code_))
    set_date_edit_value(deadline_date_input, *parsed, language_code_);
  else
    set_date_edit_value(deadline_date_input, held, language_code_);
}

QDateTime WorkspacePanel::get_deadline_due_datetime() {
  _commit_deadline_date_text();
  const std::optional<QDate> typed_date = parse_manual_date(typed_text(deadline_date_input), language_code_);
  const QDate date = typed_date ? *typed_date : deadline_date_input->date();
  static const QRegularExpression time_form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
  QTime time(deadline_time_input->time().hour(), deadline_time_input->time().minute());
  const QRegularExpressionMatch m = time_form.match(typed_text(deadline_time_input));
  if (m.hasMatch()) {
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    if (hour <= 23 && minute <= 59) time = QTime(hour, minute);
  }
  return QDateTime(date, time, platform::current_clock().local_zone());
}

void WorkspacePanel::apply_calendar_locale(const QString& language_code) {
  language_code_ = language_code.isEmpty() ? QStringLiteral("he") : language_code;
  const QDate kept = deadline_date_input->date();
  const QSignalBlocker date_blocker(deadline_date_input);
  configure_deadline_date_edit(deadline_date_input, language_code_);
  set_date_edit_value(deadline_date_input, kept, language_code_);
  const QSignalBlocker time_blocker(deadline_time_input);
  configure_deadline_time_edit(deadline_time_input);
}
