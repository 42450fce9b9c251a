/*
 * Lists tasks as rows and turns what the user does with them into signals, leaving list building,
 * the row menu and the selection check to the shared section_rows helpers. A row carries its task
 * id under Qt::UserRole. Both fill() and clear() change the rows first and then choose between the
 * list and the empty label. Adding is a short exchange: the title goes out by signal, and the
 * taker may call keep_typed() before returning to keep the box as it is.
 */
#include "smart_workspace/presentation/views/panel/tasks_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/guarded.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"

TasksSection::TasksSection(sw::Translator translator, QWidget* parent)
    : QWidget(parent), translator_(std::move(translator)) {
  QVBoxLayout* layout = section_rows::page_layout(this, 4, 6);
  tasks_list = section_rows::make_list(QStringLiteral("wsList"), this);
  tasks_empty = section_rows::make_empty_label(this);
  auto* row = new QHBoxLayout();
  task_input = new QLineEdit(this);
  task_add_btn = new QPushButton(this);
  row->addWidget(task_input, 1);
  row->addWidget(task_add_btn);
  layout->addWidget(tasks_list, 1);
  layout->addWidget(tasks_empty);
  layout->addLayout(row);
  // The widgets were made without texts, so this first call supplies them and has to follow their
  // creation.
  retranslate();
  connect(task_input, &QLineEdit::returnPressed, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_task(); }); });
  connect(task_add_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_add_task(); }); });
  // The press of a double click makes its row current, so acting on the selection reaches the row
  // that was clicked.
  connect(tasks_list, &QListWidget::itemDoubleClicked, this, [this] {
    platform::guarded("PANEL", [&] { _act_on_selected(&TasksSection::complete_task_requested); });
  });
  connect(tasks_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    platform::guarded("PANEL", [&] {
      section_rows::show_row_menu(tasks_list, pos, [this](int r) { return _build_row_menu(r); });
    });
  });
}

QString TasksSection::t(const QString& key) const { return sw::translated_text(translator_, key); }

void TasksSection::retranslate() {
  tasks_empty->setText(t(QStringLiteral("No tasks yet")));
  task_input->setPlaceholderText(t(QStringLiteral("New task...")));
  task_add_btn->setText(t(QStringLiteral("Add")));
}

void TasksSection::apply_palette(const ThemeColors& colors) {
  section_rows::apply_list_palette(tasks_list, colors);
}

// A status other than COMPLETED reads as pending. In English a finished "File appeal" gives "✓
// Completed: File appeal".
QString TasksSection::task_row_text(const sw::Task& task) const {
  if (task.status == sw::TaskStatus::COMPLETED)
    return QStringLiteral("✓ ") + t(QStringLiteral("Completed")) + QStringLiteral(": ") + task.title;
  return QStringLiteral("• ") + t(QStringLiteral("Pending")) + QStringLiteral(": ") + task.title;
}

void TasksSection::fill(const QList<sw::Task>& tasks) {
  tasks_list->setUpdatesEnabled(false);
  // Clearing drops the current row and it is not put back, so after a refill the row actions need
  // a new choice.
  tasks_list->clear();
  for (const sw::Task& task : tasks) {
    auto* item = new QListWidgetItem(task_row_text(task));
    item->setData(Qt::UserRole, task.task_id);
    tasks_list->addItem(item);
  }
  tasks_list->setUpdatesEnabled(true);
  section_rows::show_rows_or_empty(tasks_list, tasks_empty);
}

void TasksSection::clear(bool keep_typed) {
  tasks_list->clear();
  if (!keep_typed) task_input->clear();
  section_rows::show_rows_or_empty(tasks_list, tasks_empty);
}

void TasksSection::scroll_to_top() { tasks_list->scrollToTop(); }

void TasksSection::_on_add_task() {
  const QString title = task_input->text().trimmed();
  if (title.isEmpty()) return;
  // This has to be lowered before the emit: the taker raises it during the signal, and the line
  // after reads and lowers it in one step. Resetting it later would lose the taker's answer and
  // empty the box.
  keep_typed_ = false;
  emit add_task_requested(title);
  if (!std::exchange(keep_typed_, false)) task_input->clear();
}

void TasksSection::_act_on_selected(void (TasksSection::*signal)(const QString&)) {
  // The id passed to the lambda comes from the helper; without a current row the second callback
  // puts a hint on the status line instead.
  section_rows::act_on_selected(
      tasks_list, [this, signal](const QString& id) { emit(this->*signal)(id); },
      [this] { emit status_requested(t(QStringLiteral("Select an item first"))); });
}

QMenu* TasksSection::_build_row_menu(int row) {
  return section_rows::build_row_menu(
      this, tasks_list, row,
      {{QStringLiteral("Complete"), [this](const QString& id) { emit complete_task_requested(id); }},
       {QStringLiteral("Delete"), [this](const QString& id) { emit delete_task_requested(id); }}},
      [this](const QString& key) { return t(key); },
      [this] { emit status_requested(t(QStringLiteral("Select an item first"))); });
}
