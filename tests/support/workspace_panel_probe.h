/*
 * Forwards calls into a WorkspacePanel and hands out its widgets, timers and dialogs, keeping
 * nothing itself but a pointer to the panel. Accessors follow that pointer at the time of the
 * call, many of them through a section such as deadlines_ or documents_, so they give the current
 * member and need the section to exist. Tests get a probe from ui_of(), act through the forwarding
 * methods and then look at the widgets. The widgets stay the panel's, so neither a probe nor a
 * pointer taken from it may be used after the panel is gone.
 */
#pragma once
// The workspace panel's own widgets, read by tests: they check what the panel shows and
// drive its controls as a user would. The panel and its sections befriend this class and
// nothing else.
#include <memory>

#include "smart_workspace/presentation/views/panel/documents_menus.h"
#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// Holds one pointer, so it is cheap to make anew in each expression. The methods are const because
// they leave that pointer alone; the panel behind it can still change.
class WorkspacePanelProbe {
 public:
  explicit WorkspacePanelProbe(WorkspacePanel& panel) : panel_(&panel) {}

  // What the panel's controls and timers run, for tests that act as they would.
  void on_saved_timer() const { panel_->_on_saved_timer(); }
  // Calls the section's handler directly, without a click on todays_work_btn().
  void open_todays_work() const { panel_->deadlines_->_open_todays_work(); }
  // The menu of a row of any list section, built by the section the list belongs to.
  QMenu* build_row_menu(QListWidget* list, int row) const {
    // Lists are told apart by pointer, not by content, so one that belongs to none of these four
    // sections, such as activity_list(), ends in nullptr. The row goes to the section unchanged.
    if (list == panel_->tasks_->tasks_list) return panel_->tasks_->_build_row_menu(row);
    if (list == panel_->notes_->notes_list) return panel_->notes_->_build_row_menu(row);
    if (list == panel_->deadlines_->deadlines_list) return panel_->deadlines_->_build_row_menu(row);
    if (list == tags_list()) return panel_->tags_->_build_row_menu(row);
    return nullptr;
  }
  void build_deadline_cards_up_to(int count) const { panel_->deadlines_->_build_deadline_cards_up_to(count); }
  QMenu* build_documents_context_menu(const QPoint& position) const {
    // The documents menus are built by a helper object of the section, menus_, not by the section
    // itself as the row menus are.
    return panel_->documents_->menus_->build_context_menu(position);
  }
  void populate_documents_add_menu(QMenu* menu, const std::optional<QString>& destination) const {
    panel_->documents_->menus_->populate_add_menu(menu, destination);
  }
  // force is true unless the test says otherwise; pass false to exercise the section's other path.
  void populate_folder_children(QTreeWidgetItem* item, bool force = true) const {
    panel_->documents_->_populate_folder_children(item, force);
  }
  void on_document_item_activated(QTreeWidgetItem* item) const {
    panel_->documents_->_on_document_item_activated(item);
  }
  void toggle_documents_fold_all() const { panel_->documents_->_toggle_documents_fold_all(); }
  QString file_row_text(const QString& kind, const QString& label, bool active) const {
    // Asks the section's own text builder, so an expectation made with it follows a change in the
    // row format.
    return panel_->documents_->texts_.file_row(kind, label, active);
  }
  // A search as the debounce timer starts it, one slice of it, or the rest at once.
  void filter_documents_tree() const { panel_->documents_->search_->start(); }
  // Runs a slice by a direct call, so a test can step through a search without waiting for
  // documents_search_slice_timer().
  void documents_search_slice() const { panel_->documents_->search_->slice(); }
  // Lets a test look at the results without turning the event loop until the slices are through.
  void finish_documents_search() const { panel_->documents_->search_->finish(); }

  // The panel's widgets.
  QToolButton* todays_work_btn() const { return panel_->deadlines_->todays_work_btn; }
  QPushButton* help_btn() const { return panel_->help_btn; }
  QToolButton* close_btn() const { return panel_->close_btn; }
  QLabel* title_label() const { return panel_->title_label; }
  QLabel* document_label() const { return panel_->document_label; }
  WorkspaceOverviewWidget* overview() const { return panel_->overview; }
  QLabel* pending_document_label() const { return panel_->pending_document_label; }
  QPushButton* create_btn() const { return panel_->create_btn; }
  QWidget* more_nav() const { return panel_->more_nav; }
  QPushButton* more_btn() const { return panel_->more_btn; }
  QStackedWidget* section_stack() const { return panel_->section_stack; }
  // This map and the next are returned by reference: they are the panel's own, not snapshots. Copy
  // one to compare the state before and after a change.
  const QMap<QString, QWidget*>& section_pages() const { return panel_->section_pages; }
  const QMap<QString, QPushButton*>& section_buttons() const { return panel_->section_buttons; }
  DocumentsTreeWidget* documents_tree() const { return panel_->documents_->documents_tree; }
  QLineEdit* documents_search() const { return panel_->documents_->documents_search; }
  QComboBox* documents_sort() const { return panel_->documents_->documents_sort; }
  QToolButton* documents_add_btn() const { return panel_->documents_->documents_add_btn; }
  // The two search timers belong to the search helper and come from its methods; reveal_timer() is
  // a field of the section.
  QTimer* documents_search_timer() const { return panel_->documents_->search_->debounce_timer(); }
  QTimer* documents_search_slice_timer() const { return panel_->documents_->search_->slice_timer(); }
  QTimer* reveal_timer() const { return panel_->documents_->reveal_timer; }
  QListWidget* tasks_list() const { return panel_->tasks_->tasks_list; }
  QLabel* tasks_empty() const { return panel_->tasks_->tasks_empty; }
  QLineEdit* task_input() const { return panel_->tasks_->task_input; }
  QPushButton* task_add_btn() const { return panel_->tasks_->task_add_btn; }
  // The deadlines section holds the today's-work button as well as the widgets from here to the
  // time input.
  QPushButton* all_deadlines_btn() const { return panel_->deadlines_->all_deadlines_btn; }
  QListWidget* deadlines_list() const { return panel_->deadlines_->deadlines_list; }
  QPushButton* add_deadline_btn() const { return panel_->deadlines_->add_deadline_btn; }
  QLineEdit* deadline_title_input() const { return panel_->deadlines_->deadline_title_input; }
  DeadlineDateEdit* deadline_date_input() const { return panel_->deadlines_->deadline_date_input; }
  QTimeEdit* deadline_time_input() const { return panel_->deadlines_->deadline_time_input; }
  QListWidget* notes_list() const { return panel_->notes_->notes_list; }
  QPlainTextEdit* note_input() const { return panel_->notes_->note_input; }
  QPushButton* note_add_btn() const { return panel_->notes_->note_add_btn; }
  // The tags, blueprints and log sections use short field names such as list_ and input_, so the
  // accessors add the section to the name to keep them apart.
  QLabel* tag_page_label() const { return panel_->tags_->page_label_; }
  QListWidget* tags_list() const { return panel_->tags_->list_; }
  QLineEdit* tag_input() const { return panel_->tags_->input_; }
  QPushButton* tag_add_btn() const { return panel_->tags_->add_btn_; }
  QPushButton* tag_goto_btn() const { return panel_->tags_->goto_btn_; }
  QComboBox* blueprint_combo() const { return panel_->blueprints_->combo_; }
  QPushButton* blueprint_apply_btn() const { return panel_->blueprints_->apply_btn_; }
  QLabel* blueprint_status_label() const { return panel_->blueprints_->status_label_; }
  // The activity list is the log section's list_; build_row_menu() has no case for it.
  QListWidget* activity_list() const { return panel_->log_->list_; }
  QLabel* status_label() const { return panel_->status_label; }
  QTimer* saved_timer() const { return panel_->saved_timer; }
  // The alert has two separate timers, this one and a stop timer, so a test that drives one has
  // not driven the other.
  QTimer* deadline_alert_timer() const { return panel_->deadlines_->deadline_alert_timer; }
  QTimer* deadline_alert_stop_timer() const { return panel_->deadlines_->deadline_alert_stop_timer; }
  // The dialogs come as QPointer, which turns null when the dialog is destroyed. Check it before
  // use, and again after anything that may close the dialog.
  QPointer<AddDeadlineDialog> add_deadline_dialog() const { return panel_->deadlines_->_add_deadline_dialog; }
  QPointer<AllDeadlinesDialog> all_deadlines_dialog() const {
    return panel_->deadlines_->_all_deadlines_dialog;
  }
  QPointer<TodaysWorkDialog> todays_work_dialog() const { return panel_->deadlines_->_todays_work_dialog; }

 private:
  // Not owned; the constructor takes a reference, so a probe always starts with a panel.
  WorkspacePanel* panel_;
};

// The overloads let a test write ui_of(panel) however it holds the panel.
inline WorkspacePanelProbe ui_of(WorkspacePanel& panel) { return WorkspacePanelProbe(panel); }
// The pointer is dereferenced at once, so it must not be null.
inline WorkspacePanelProbe ui_of(WorkspacePanel* panel) { return WorkspacePanelProbe(*panel); }
// Taken by const reference, so the test keeps ownership; the unique_ptr must hold a panel.
inline WorkspacePanelProbe ui_of(const std::unique_ptr<WorkspacePanel>& panel) {
  return WorkspacePanelProbe(*panel);
}
