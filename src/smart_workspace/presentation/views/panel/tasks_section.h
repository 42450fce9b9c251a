#pragma once
// The Tasks section of the case panel: the case's tasks, the field that adds one and
// each row's menu. It writes nothing itself: what the user asks leaves as its signals,
// which the controller's task handlers take.
#include <QList>
#include <QString>
#include <QWidget>

#include "core/settings/theme_manager.h"
#include "smart_workspace/domain/task.h"
#include "smart_workspace/domain/translator.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

class TasksSection : public QWidget {
  Q_OBJECT
  friend class WorkspacePanelProbe;

 public:
  explicit TasksSection(sw::Translator translator, QWidget* parent = nullptr);

  void fill(const QList<sw::Task>& tasks);
  // No rows and no typed title.
  // keep_typed: what the user typed and has not had saved stays in the box.
  void clear(bool keep_typed = false);
  // The add asked for just now was not saved: the typed text stays in the box (the
  // taker of the request calls it while the request is being asked).
  void keep_typed() { keep_typed_ = true; }
  // The list at its first row again (a hidden list keeps its place through a refill).
  void scroll_to_top();
  QString task_row_text(const sw::Task& task) const;
  // Texts again in the translator's language; the list's colours from the table.
  void retranslate();
  void apply_palette(const ThemeColors& colors);

 signals:
  void add_task_requested(const QString& title);
  void complete_task_requested(const QString& task_id);
  void delete_task_requested(const QString& task_id);
  // A line for the panel's status ("Select an item first").
  void status_requested(const QString& message);

 private:
  QString t(const QString& key) const;
  void _on_add_task();
  void _act_on_selected(void (TasksSection::*signal)(const QString&));
  // The right-click menu of a row (the row becomes current); null for no such row.
  QMenu* _build_row_menu(int row);

  sw::Translator translator_;
  QListWidget* tasks_list = nullptr;
  QLabel* tasks_empty = nullptr;
  QLineEdit* task_input = nullptr;
  QPushButton* task_add_btn = nullptr;
  // Set while an add is asked for when it was not saved.
  bool keep_typed_ = false;
};
