#pragma once
// The case side rail of a document window: a passive view. It lays out its sections
// and routes the snapshot its controller pushes to them (documents, dates, tasks,
// notes, tags, blueprints, log). Each section is a widget of its own whose signals the
// controller takes (the Dates section with the Today's Work bell); the frame keeps the
// header, the navigation between sections and the status line. It writes no case data
// itself.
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

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/panel/blueprints_section.h"
#include "smart_workspace/presentation/views/panel/deadlines_section.h"
#include "smart_workspace/presentation/views/panel/notes_section.h"
#include "smart_workspace/presentation/views/panel/panel_documents_section.h"
#include "smart_workspace/presentation/views/panel/status_line_label.h"
#include "smart_workspace/presentation/views/panel/tasks_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel_host.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class LogSection;
class QTimer;
class QToolButton;
class TagsSection;
class WorkspaceOverviewWidget;

class WorkspacePanel : public QFrame, public Themeable, public Retranslatable {
  Q_OBJECT
  // Tests read the widgets through it to check what the panel shows.
  friend class WorkspacePanelProbe;

 public:
  using GlobalDeadlineEntry = DeadlinesSection::GlobalDeadlineEntry;

  static constexpr int SAVED_NOTICE_DELAY_MS = 2500;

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
  // Only the sections of the case's parts named ("case", "documents", "tasks",
  // "deadlines", "notes", "tags", "activity") are filled again: the others keep their
  // rows, selection and scroll. The counts and the overview follow the snapshot.
  void refresh_case_parts(const sw::WorkspaceSnapshot& snapshot, const QSet<QString>& parts);
  void bind_pending_document(const QString& document_name);
  // keep_typed: what the user typed in the sections and has not had saved stays there.
  void clear(bool keep_typed = false);
  void notify_saved();
  void set_status(const QString& message);
  // A file, folder or case name as the panel's rows and status line show it: in a
  // right-to-left language in its own order ("החלטה 12.03.2026.pdf").
  QString shown_name(const QString& name) const { return documents_->shown_name(name); }
  void set_work_environment(const QString& work_environment);
  void switch_section(const QString& key);
  void set_documents_expanded(bool expanded);

  // ---- list sections ----
  // The sections' own signals are what the controller's handlers take.
  TasksSection* tasks_section() const { return tasks_; }
  NotesSection* notes_section() const { return notes_; }
  TagsSection* tags_section() const { return tags_; }
  DeadlinesSection* deadlines_section() const { return deadlines_; }
  BlueprintsSection* blueprints_section() const { return blueprints_; }
  void apply_calendar_locale(const QString& language_code);

  // ---- look and language ----
  // Styles from the theme manager's table, or the light fallback without one.
  void apply_theme();
  void apply_theme(const ThemeColors& colors) override;
  void retranslate_ui() override;

  // ---- state read by the controller and the window ----
  const sw::Translator& translator() const { return translator_; }
  QString t(const QString& key) const;
  ThemeManager* theme_manager() const { return theme_manager_; }
  const QString& language_code() const { return language_code_; }
  const std::optional<QString>& workspace_id() const { return workspace_id_; }
  const std::optional<sw::WorkspaceSnapshot>& last_snapshot() const { return last_snapshot_; }
  const QString& work_environment() const { return work_environment_; }
  const QString& active_section() const { return active_section_; }
  const QString& last_more_section() const { return last_more_section_; }
  int count_of(const QString& section_key) const { return counts_.value(section_key, 0); }
  // The display mode: exactly one of none, pending and case is true.
  bool is_case_mode() const;
  bool is_pending_mode() const;

 signals:
  void create_workspace_requested();
  void close_requested();

 private:
  void _on_saved_timer();

  // ---- frame ----
  void _build_ui();
  void _build_header(class QVBoxLayout* root);
  void _build_empty_state(class QVBoxLayout* root);
  void _build_case_body(class QVBoxLayout* root);
  void _register_section(const QString& key, QWidget* page);
  void _set_mode(bool active, bool pending);
  // The case body shown with only the section in view in the stack; the others are
  // put back by _join_sections() a turn later, or at once when one is asked for.
  void _show_case_body();
  void _join_sections();
  void _update_section_titles();
  void _update_empty_states();
  void _set_counts(const sw::WorkspaceSnapshot& snapshot);
  // The Tags list follows the document shown in the window: its count follows the list.
  void _on_tags_shown(const QList<sw::Tag>& tags);
  QString _section_label(const QString& key) const;

  void _build_documents_section();
  void _populate_workspace_header(const sw::WorkspaceSnapshot& snapshot);

  // ---- list sections ----
  void _build_list_sections();
  void _fill_lists(const sw::WorkspaceSnapshot& snapshot);
  void _clear_lists(bool keep_typed = false);
  void _scroll_lists_to_top();

  // ---- look ----
  QString _panel_style_sheet(const ThemeColors& colors) const;

  // ---- widgets ----
  QFrame* header = nullptr;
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
  QList<QWidget*> section_order_;  // the stack's pages in their order
  QMap<QString, QPushButton*> section_buttons;

  PanelDocumentsSection* documents_ = nullptr;

  TasksSection* tasks_ = nullptr;
  DeadlinesSection* deadlines_ = nullptr;
  NotesSection* notes_ = nullptr;

  TagsSection* tags_ = nullptr;
  BlueprintsSection* blueprints_ = nullptr;
  LogSection* log_ = nullptr;

  StatusLineLabel* status_label = nullptr;

  QTimer* saved_timer = nullptr;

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
};
