#pragma once
// The case side rail of a document window: a passive view. It renders the snapshot its
// controller pushes (documents, dates, tasks, notes, tags, blueprints, log), keeps the
// two cross-case lists behind the Today's Work bell and the all-deadlines button, and
// reports every user action as one of its signals. It writes no case data itself.
#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/panel/documents_section.h"
#include "smart_workspace/presentation/views/panel/status_line_label.h"

class AddDeadlineDialog;
class AllDeadlinesDialog;
class DeadlineCard;
class DeadlineDateEdit;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class QTimer;
class QToolButton;
class TagsSection;
class TodaysWorkDialog;
class WorkspaceOverviewWidget;

// What the panel asks of the window it lives in. The window (or the panel's controller)
// implements it; without a host these steps are skipped.
class WorkspacePanelHost {
 public:
  virtual ~WorkspacePanelHost() = default;
  // Asks the window's sync scheduler for a sync now; false when there is no scheduler.
  virtual bool request_cloud_sync() = 0;
  // Opens the window's cloud sync settings.
  virtual void show_cloud_sync_settings() = 0;
  // Marks every reply-draft alert neither dismissed nor seen as seen, so the next sync
  // does not flash the bell again for the same drafts.
  virtual void mark_legal_reply_alerts_seen() = 0;
  // The case service the Documents section lists folders and links with; none without one.
  virtual sw::WorkspaceService* case_service() { return nullptr; }
  // Lifecycle status and version history of a case document; false when the window
  // does not offer the step.
  virtual bool set_case_document_lifecycle(const QString& /*fingerprint*/, const QString& /*status*/) {
    return false;
  }
  virtual bool show_document_version_history(const QString& /*fingerprint*/) { return false; }
  // Stores the Documents section's sort mode in the settings file.
  virtual void save_documents_sort_mode(const QString& /*mode*/) {}
};

class WorkspacePanel : public QFrame, public Themeable, public Retranslatable {
  Q_OBJECT
  // Tests read the widgets through it to check what the panel shows.
  friend class WorkspacePanelProbe;

 public:
  // (case, deadline, the case's document path or none), as the case service lists them.
  using GlobalDeadlineEntry = std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>;

  static constexpr int SAVED_NOTICE_DELAY_MS = 2500;
  static constexpr int DEADLINE_ALERT_FLASH_MS = 450;
  static constexpr int DEADLINE_ALERT_DURATION_MS = 8000;
  static constexpr int NOTE_PREVIEW_LIMIT = 90;
  // Deadline cards built at once after a fill, and each time the list nears its end.
  static constexpr int DEADLINE_CARD_BATCH = 40;

  WorkspacePanel(sw::Translator translator, ThemeManager* theme_manager = nullptr,
                 const QString& language_code = QStringLiteral("he"), QWidget* parent = nullptr);
  ~WorkspacePanel() override;

  void set_host(WorkspacePanelHost* host);
  WorkspacePanelHost* host() const { return host_; }
  // The document the window shows (null: the panel cannot tell which it is).
  void set_shown_document(const ShownDocument* shown);
  // The Documents section, which the controller's file, opening and folder-watch parts serve.
  PanelDocumentsSection* documents() const { return documents_; }

  // ---- rendering (called by the controller) ----
  // documents_later: the same case bound again (a save, a switch between its documents)
  // leaves its tree as it is until the section's update_documents_if_due().
  void bind_snapshot(const sw::WorkspaceSnapshot& snapshot, bool documents_later = false);
  // The case read again with its documents: the tree shows it, the rest of the panel
  // keeps it for its next fill.
  void refresh_documents_from_snapshot(const sw::WorkspaceSnapshot& snapshot);
  void refresh_workspace_sync_data(const sw::WorkspaceSnapshot& snapshot);
  // The Tags list and its count again, for the document now shown in the window.
  void show_tags(const QList<sw::Tag>& tags);
  void bind_pending_document(const QString& document_name);
  void clear();
  void notify_saved();
  void set_status(const QString& message);
  // A file, folder or case name as the panel's rows and status line show it: in a
  // right-to-left language in its own order ("החלטה 12.03.2026.pdf").
  QString shown_name(const QString& name) const { return documents_->shown_name(name); }
  void set_work_environment(const QString& work_environment);
  void _switch_section(const QString& key);
  void _set_documents_expanded(bool expanded);

  // ---- list sections ----
  void set_current_page_number(int page_number);
  void apply_calendar_locale(const QString& language_code);
  // The due time the hidden inputs hold, in the local zone (a typed date is committed first).
  QDateTime get_deadline_due_datetime();
  void _apply_default_deadline_values();
  // (blueprint id, title key, work environment) in the controller's order.
  void bind_blueprint_catalog(const QList<std::tuple<QString, QString, QString>>& catalog);
  void select_blueprint(const QString& blueprint_id);

  // ---- bell and cross-case windows ----
  void bind_todays_work(const QList<sw::TodaysWorkItem>& entries,
                        const std::optional<QString>& current_workspace_id);
  void bind_global_deadlines(const QList<GlobalDeadlineEntry>& entries,
                             const std::optional<QString>& current_workspace_id);
  void start_deadline_alert(int duration_ms = DEADLINE_ALERT_DURATION_MS);
  void clear_deadline_alert();

  // ---- look and language ----
  // Styles from the theme manager's table, or the light fallback without one.
  void apply_theme();
  void apply_theme(const ThemeColors& colors) override;
  void retranslate_ui() override;

  // ---- state read by the controller and the window ----
  const sw::Translator& _t() const { return translator_; }
  QString t(const QString& key) const;
  ThemeManager* theme_manager() const { return theme_manager_; }
  const QString& _language_code() const { return language_code_; }
  const std::optional<QString>& workspace_id() const { return workspace_id_; }
  const std::optional<sw::WorkspaceSnapshot>& last_snapshot() const { return last_snapshot_; }
  const QString& work_environment() const { return work_environment_; }
  const QString& active_section() const { return active_section_; }
  const QString& last_more_section() const { return last_more_section_; }
  int count_of(const QString& section_key) const { return counts_.value(section_key, 0); }
  int current_page_number() const;
  int todays_work_count() const { return todays_work_count_; }
  const QList<sw::TodaysWorkItem>& todays_work_entries() const { return todays_work_entries_; }
  const QList<GlobalDeadlineEntry>& global_deadline_entries() const { return global_deadline_entries_; }
  int open_global_deadline_count() const;
  bool deadline_alert_phase() const { return deadline_alert_phase_; }
  // The bell is flashing: its look is red or black.
  bool deadline_alert_running() const;
  // The display mode: exactly one of none, pending and case is true.
  bool is_case_mode() const;
  bool is_pending_mode() const;

  // ---- rules, also used by tests ----
  // "completed", "overdue", "today", "tomorrow" or "upcoming" by local calendar dates.
  static QString deadline_state_key(const sw::Deadline& deadline);
  static QString deadline_state_label_key(const QString& state_key);
  // One line, at most 90 characters (87 and "..." when longer).
  static QString note_preview(const QString& content);
  QString task_row_text(const sw::Task& task) const;
  QString activity_row_text(const sw::Activity& activity) const;
  QString activity_summary(const sw::Activity& activity) const;
  // Today 17:00, or now (whole minutes) + 30 minutes once 17:00 has passed.
  static QDateTime default_deadline_due();

  int built_deadline_card_count() const { return deadline_cards_built_; }

 signals:
  void add_task_requested(const QString& title);
  void complete_task_requested(const QString& task_id);
  void delete_task_requested(const QString& task_id);
  void add_deadline_requested(const QString& title);
  void toggle_deadline_requested(const QString& deadline_id);
  void delete_deadline_requested(const QString& deadline_id);
  // A deadline changed on two devices: the user chooses the side that stays.
  void resolve_deadline_conflict_requested(const QString& deadline_id);
  void open_deadline_document_requested(const QString& workspace_id, const QString& file_path);
  void open_reminder_detail_requested(const QString& deadline_id);
  void dismiss_todays_work_requested(const QString& dismiss_key, const QString& dismiss_signature);
  void cancel_todays_work_deadline_requested(const QString& deadline_id);
  void reschedule_todays_work_deadline_requested(const QString& deadline_id);
  void open_work_document_requested(const QString& file_path);
  void open_linked_document_requested(const QString& file_path);
  void add_note_requested(const QString& content);
  void delete_note_requested(const QString& note_id);
  void add_tag_requested(const QString& name);
  void delete_tag_requested(const QString& tag_id);
  void navigate_tag_requested(const QString& tag_id);
  void apply_template_requested(const QString& blueprint_id);
  void create_custom_blueprint_requested();
  void create_workspace_requested();
  void case_status_change_requested(const QString& workspace_id, const QString& status);
  void deadline_workflow_status_requested(const QString& deadline_id, const QString& status);
  void close_requested();

 private:
  // ---- actions ----
  void _on_add_task();
  void _on_add_note();
  void _on_apply_blueprint();
  void _on_add_deadline_clicked();
  void _open_all_deadlines();
  void _open_todays_work();
  void _on_todays_work_clicked();
  void _toggle_deadline_alert_phase();
  void _on_saved_timer();
  // The right-click menu of a row of a list section (the row becomes current); null for
  // a list without a menu or a row that does not exist. The caller shows and deletes it.
  QMenu* _build_row_menu(QListWidget* list, int row);
  // Acts on the current row of the list: emits with its record id or reports
  // "Select an item first".
  void _act_on_selected(QListWidget* list, void (WorkspacePanel::*signal)(const QString&));
  // Cards for the rows before `count`, and for the rows in sight; each row's card is made once.
  void _build_deadline_cards_up_to(int count);
  void _build_deadline_cards_in_view();
  void _build_deadline_card(int row);
  // A built card takes its row's deadline: texts, state and flags.
  void _dress_deadline_card(DeadlineCard* card, int row);
  // Paints the bell: count badge, red while urgent, white glyph while ringing.
  void _set_todays_work_count(int count);
  void _restyle_todays_work_button();

  // ---- frame ----
  void _build_ui();
  void _build_header(class QVBoxLayout* root);
  void _build_empty_state(class QVBoxLayout* root);
  void _build_case_body(class QVBoxLayout* root);
  void _register_section(const QString& key, QWidget* page);
  void _set_mode(bool active, bool pending);
  void _update_section_titles();
  void _update_empty_states();
  void _set_counts(const sw::WorkspaceSnapshot& snapshot);
  QString _section_label(const QString& key) const;

  void _build_documents_section();
  void _populate_workspace_header(const sw::WorkspaceSnapshot& snapshot);

  // ---- list sections ----
  void _build_tasks_section();
  void _build_deadlines_section();
  void _build_notes_section();
  void _build_tags_section();
  void _build_blueprints_section();
  void _build_activity_section();
  void _fill_lists(const sw::WorkspaceSnapshot& snapshot);
  void _fill_tasks(const QList<sw::Task>& tasks);
  void _fill_deadlines(const QList<sw::Deadline>& deadlines);
  void _fill_notes(const QList<sw::Note>& notes);
  void _fill_activity(const QList<sw::Activity>& activities);
  void _clear_lists();
  void _update_blueprint_status(const sw::WorkspaceSnapshot& snapshot);
  void _rebuild_blueprint_combo(const std::optional<QString>& select_id = std::nullopt);
  void _update_all_deadlines_button();
  void _commit_deadline_date_text();
  void _show_row_menu(QListWidget* list, const QPoint& position);
  void _run_add_deadline_flow();

  // ---- look ----
  QString _panel_style_sheet(const ThemeColors& colors) const;
  void _apply_list_palette(QListWidget* list, const ThemeColors& colors);
  void _apply_blueprint_combo_palette(const ThemeColors& colors);

  // ---- bell ----
  void _open_all_deadlines_unguarded();
  void _open_todays_work_unguarded();

  // ---- widgets ----
  QFrame* header = nullptr;
  QToolButton* todays_work_btn = nullptr;
  QPushButton* help_btn = nullptr;
  QToolButton* close_btn = nullptr;
  QLabel* title_label = nullptr;
  QFrame* help_frame = nullptr;
  QList<QLabel*> help_lines;
  QLabel* document_label = nullptr;
  WorkspaceOverviewWidget* overview = nullptr;

  QFrame* empty_state = nullptr;
  QLabel* tagline_label = nullptr;
  QLabel* standalone_hint_label = nullptr;
  QLabel* pending_document_label = nullptr;
  QPushButton* create_btn = nullptr;

  QWidget* case_body = nullptr;
  QFrame* section_nav = nullptr;
  QWidget* more_nav = nullptr;
  QPushButton* more_btn = nullptr;
  QStackedWidget* section_stack = nullptr;
  QMap<QString, QWidget*> section_pages;
  QMap<QString, QPushButton*> section_buttons;

  PanelDocumentsSection* documents_ = nullptr;

  QListWidget* tasks_list = nullptr;
  QLabel* tasks_empty = nullptr;
  QLineEdit* task_input = nullptr;
  QPushButton* task_add_btn = nullptr;

  QPushButton* all_deadlines_btn = nullptr;
  QListWidget* deadlines_list = nullptr;
  QLabel* deadlines_empty = nullptr;
  QPushButton* add_deadline_btn = nullptr;
  QWidget* hidden_deadline_inputs = nullptr;
  QLineEdit* deadline_title_input = nullptr;
  DeadlineDateEdit* deadline_date_input = nullptr;
  QTimeEdit* deadline_time_input = nullptr;

  QListWidget* notes_list = nullptr;
  QLabel* notes_empty = nullptr;
  QPlainTextEdit* note_input = nullptr;
  QPushButton* note_add_btn = nullptr;

  TagsSection* tags_section = nullptr;

  QLabel* blueprint_hint = nullptr;
  QComboBox* blueprint_combo = nullptr;
  QPushButton* blueprint_apply_btn = nullptr;
  QPushButton* blueprint_custom_btn = nullptr;
  QLabel* blueprint_status_label = nullptr;

  QListWidget* activity_list = nullptr;
  QLabel* activity_empty = nullptr;

  StatusLineLabel* status_label = nullptr;

  QTimer* saved_timer = nullptr;
  QTimer* deadline_alert_timer = nullptr;
  QTimer* deadline_alert_stop_timer = nullptr;

  // Kept windows: created on first use, recreated when destroyed.
  QPointer<AddDeadlineDialog> _add_deadline_dialog;
  QPointer<AllDeadlinesDialog> _all_deadlines_dialog;
  QPointer<TodaysWorkDialog> _todays_work_dialog;

  sw::Translator translator_;
  ThemeManager* theme_manager_ = nullptr;
  QString language_code_;
  WorkspacePanelHost* host_ = nullptr;
  const ShownDocument* shown_ = nullptr;
  ThemeColors colors_;

  std::optional<QString> workspace_id_;
  QHash<QString, int> counts_;
  QString work_environment_ = QStringLiteral("general");
  std::optional<sw::WorkspaceSnapshot> last_snapshot_;
  QString pending_document_name_;
  bool pending_bound_ = false;  // bind_pending_document since the last case or clear
  const QStringList primary_section_keys_{QStringLiteral("documents"), QStringLiteral("deadlines"),
                                          QStringLiteral("tasks")};
  const QStringList more_section_keys_{QStringLiteral("notes"), QStringLiteral("tags"),
                                       QStringLiteral("blueprints"), QStringLiteral("activity")};
  QString active_section_ = QStringLiteral("documents");
  QString last_more_section_ = QStringLiteral("notes");

  QList<std::tuple<QString, QString, QString>> blueprint_catalog_;
  QList<sw::Deadline> shown_deadlines_;
  int deadline_cards_built_ = 0;
  QSize deadline_card_hint_;

  QList<sw::TodaysWorkItem> todays_work_entries_;
  std::optional<QString> todays_work_case_id_;
  int todays_work_count_ = 0;
  QList<GlobalDeadlineEntry> global_deadline_entries_;
  bool deadline_alert_phase_ = false;
};
