#pragma once
// The case side of a main window: the account's case workspace and its session
// bridge, the document router, the case tabs and their bar, the context bar,
// the home page, opening cases (from the home page, a folder, a search, a
// deadline), the client identity of the active case, the work profile entries
// and the data notices. What needs the case workspace stays null while it is
// off; the tabs, the home page's recent files and the notices work without it.
// It reaches the document through the window's DocumentPane and asks the
// window through CaseSideWindow; the case tabs and the bridge ask it through
// CaseSideHost.
#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "controllers/window/case_side_host.h"
#include "controllers/window/document_window.h"
#include "core/app/window/deadline_alert_target.h"
#include "core/ui/look_protocol.h"
#include "platform/data_notices.h"
#include "smart_workspace/integration/account_context.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

class AppSettings;
class CaseSessionBar;
class CaseSessionController;
class ClientIdentityDialog;
class ContextBarWidget;
class DocumentEvents;
class DocumentPane;
class DocumentSessionBridge;
class DocumentSessionRouter;
class HomeController;
class MatterHomeWidget;
class QIcon;
class RecentFilesWidget;
class CasePageTagHost;
class CasePanelHost;
class CasePanelSectionsHost;
class DeadlineMonitor;
class QLayout;
class QProgressDialog;
class TagOverlayController;
class WindowDeadlineAlertTarget;
class WorkspacePanel;
class WorkspacePanelController;
namespace sw {
class WorkspaceService;
struct SmartWorkspaceContext;
struct WorkspaceSnapshot;
struct WorkContextEntry;
struct ClientIdentity;
struct FileRunResult;
}  // namespace sw

// What the case side asks of the window that holds it, beyond what any
// document window answers.
class CaseSideWindow : public DocumentWindow {
 public:
  // The case the window works on and the service that keeps it.
  struct ActiveCase {
    QString workspace_id;
    std::shared_ptr<sw::WorkspaceService> service;
  };

  virtual AppSettings& side_settings() = 0;
  // Saves the settings; a failed save has told the user and is only logged here.
  virtual void side_save_settings() = 0;
  virtual DocumentPane& side_pane() const = 0;
  virtual bool side_has_open_document() const = 0;
  virtual bool side_has_loaded_document() const = 0;
  virtual std::optional<ActiveCase> side_active_case() const = 0;
  virtual void side_select_pdf() = 0;
  // A line on the status bar that stays until the next one.
  virtual void side_show_status_text(const QString& text) = 0;
  virtual void side_show_context_title(const QString& case_name, const QString& document_name) = 0;
  virtual QIcon side_toolbar_icon(const QString& key, int size) const = 0;
  virtual QString side_current_language() const = 0;
  virtual void side_change_language(const QString& language_code) = 0;
  // A text was placed on the page: the text tools bar stays shown.
  virtual void side_pin_text_tools_bar() = 0;
  // Opens the workspace rail (the panel is already bound) or closes it.
  virtual void side_show_case_rail(bool shown) = 0;
  // The sign-in card and the home page (null when absent); while either shows, no deadline rings here.
  virtual QWidget* side_sign_in_view() const = 0;
  virtual QWidget* side_home_screen() const = 0;
};

class CaseSide : public QObject, public Themeable, public Retranslatable, public CaseSideHost {
  Q_OBJECT

 public:
  using ActiveCase = CaseSideWindow::ActiveCase;

  // Builds the router and the case tabs; with enabled, the case workspace of the account.
  CaseSide(CaseSideWindow& host, ThemeManager* theme, bool enabled, QObject* parent = nullptr);
  ~CaseSide() override;
  // The case side of a window (null for a window without one).
  static CaseSide* of(DocumentWindow* window);

  // Tests take these over to record or answer them; unset, the case side does them itself.
  struct StandIns {
    std::function<bool(const QString& path, bool in_place)> open_document_path;
    std::function<void(const QString& workspace_id, bool open_document, bool prompt_document)>
        open_case_from_search;
    std::function<void(bool prefer_new_window)> show_case_find_dialog;
    std::function<std::optional<QString>(const sw::WorkspaceSnapshot& snapshot, const QString& case_label)>
        prompt_case_document_choice;
  };
  StandIns stand_ins;

  // ---- what it holds ----
  // False when the workspace is off or its account folder could not be made.
  bool enabled() const { return enabled_; }
  const std::shared_ptr<sw::SmartWorkspaceContext>& workspace_context() const { return context_; }
  void set_workspace_context(std::shared_ptr<sw::SmartWorkspaceContext> context) {
    context_ = std::move(context);
  }
  const std::optional<QString>& account_key() const { return account_key_; }
  std::shared_ptr<sw::WorkspaceService> case_service() const override;
  ThemeManager* theme() const override { return theme_; }
  DocumentSessionBridge* bridge() const { return bridge_; }
  void set_bridge(DocumentSessionBridge* bridge) { bridge_ = bridge; }
  DocumentSessionRouter* router() const { return router_; }
  CaseSessionController* case_tabs() const { return case_tabs_; }
  void set_case_tabs(CaseSessionController* tabs) { case_tabs_ = tabs; }
  HomeController* home_controller() const { return home_controller_; }
  // The workspace panel and its controller; null while the workspace is off. The
  // panel is made after the window's first paint, or here when asked for earlier.
  WorkspacePanel* workspace_panel();
  WorkspacePanelController* panel_controller();
  // Whether the window has a panel (made or still to be made).
  bool offers_workspace_panel() const;
  TagOverlayController* tag_overlay();
  // The application's one deadline monitor (null before any window made it).
  DeadlineMonitor* deadline_monitor() const { return deadline_monitor_; }
  CaseSessionBar* case_tab_bar() const override { return case_tab_bar_; }
  ContextBarWidget* context_bar() const { return context_bar_; }
  MatterHomeWidget* matter_home() const { return matter_home_; }
  // The older recent-files list, kept hidden; null until the home page is built.
  RecentFilesWidget* recent_files_widget() const { return recent_files_widget_; }

  // ---- the recent files (the settings' list, newest first) ----
  static constexpr int MAX_RECENT_FILES = 10;
  void add_to_recent_files(const QString& path);
  void remove_from_recent_files(const QString& path);
  ClientIdentityDialog* client_identity_dialog() const;
  // Set after identity text was placed: the next press on the page view saves and closes the dialog.
  bool dismiss_identity_on_view_click() const { return dismiss_identity_on_view_click_; }
  bool& ownership_prompt_suppressed() override { return ownership_prompt_suppressed_; }
  QString& forced_case_path() override { return forced_case_path_; }
  // The case's page tags beside the document (null while no case is shown); a test may set its own.
  CasePageTagHost* page_tags() const { return page_tags_; }
  void set_page_tags(CasePageTagHost* tags) { page_tags_ = tags; }

  // ---- the document the window shows ----
  int shown_page_index() const override;
  void fit_and_show_page_top(int page_index) override;
  bool open_document_path(const QString& path, bool in_place = true) override;
  void retarget_shown_document(const QString& path) override;
  // The panel's tree highlights the file the window now shows under a new path.
  void highlight_shown_document(const QString& path);
  // The start folder of file dialogs: the folder of the last new document's
  // sources, the active case's folder, the open document's (or its case's), the
  // last opened file's, home.
  QString default_work_folder() const override;

  // ---- widgets the window lays out ----
  // The home page (with its controller and the hidden recent-files list).
  QWidget* create_home_page();
  // The tab bar and the context bar, hidden, in that order above the page view.
  void create_case_bars();
  // The tab bar's signals to the case tabs.
  void connect_case_tabs();

  // ---- the account ----
  // Binds the application's account context to the payload's account (the session's
  // without one); every window follows a change of account.
  void bind_account(const std::optional<QVariantMap>& payload = std::nullopt);
  // The application's account context this window follows (null while the workspace is off).
  AccountContext* account_context() const { return account_; }
  // How often this window followed the account context to another account.
  int account_rebinds() const { return account_rebinds_; }
  std::optional<QString> case_database_path() const;
  std::optional<ActiveCase> active_case() const;
  QString active_case_name() const;

  // Asks the window's cloud sync for a run now; false (or unset) without a scheduler.
  std::function<bool()> cloud_sync_request;

  // ---- the case rail ----
  // The panel (a plain pane while the workspace is off), its controller, the tag
  // badges and this window's place with the shared deadline monitor.
  void build_workspace_panel(QLayout* rail_layout);
  // Makes the panel, its controller and the tag badges now unless they are made.
  void ensure_workspace_panel();
  // snapshot: the case to bind; null opens the rail on the pending document.
  void show_case_rail(const sw::WorkspaceSnapshot* snapshot) override;
  // The rail closes and the panel shows nothing.
  void hide_case_rail() override;
  // The rail's toggle when it opens: the active case, else the document's.
  void open_case_rail();

  // ---- the context bar ----
  void update_context_bar();
  void refresh_window_switcher();
  // The name of the bridge's active case, read from the case service; empty
  // when the window shows no case or the case cannot be read.
  QString context_case_name() const;
  // Client name, id number and "File number …", each when set, joined by " · ".
  static QString client_summary_text(const sw::ClientIdentity& identity,
                                     const std::function<QString(const QString&)>& translate);
  void open_case_folder_in_new_window();

  // ---- the home page and opening cases ----
  void refresh_home_work_context();
  void continue_last_work();
  void open_work_context_entry(const sw::WorkContextEntry& entry);
  void open_case_entry(const sw::WorkContextEntry& entry) override;
  void select_work_folder();
  // The latest recent entry of the case (by id or folder) whose document still exists.
  std::optional<QString> resolve_case_last_document_path(const sw::WorkContextEntry& entry);
  void present_case_after_folder_open(const std::optional<QString>& initial_file_path, bool prompt_document);
  // Tells the user which files or folders the case's folder sync left out, and why.
  void show_folder_sync_skipped(const QStringList& skipped) override;
  std::optional<QString> prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                     const QString& case_label) override;
  // The chooser of the case's documents itself, without a stand-in.
  std::optional<QString> choose_case_document(const sw::WorkspaceSnapshot& snapshot,
                                              const QString& case_label);
  std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(
      const std::shared_ptr<sw::WorkspaceService>& service, const QString& workspace_id,
      const QString& case_label, const std::optional<QString>& previous_path = std::nullopt);
  void open_document_for_deadline(const std::optional<QString>& file_path,
                                  const std::optional<QString>& workspace_id = std::nullopt,
                                  const std::optional<QString>& deadline_id = std::nullopt);
  void show_case_find_dialog(bool prefer_new_window = false) override;
  // The case finder's forget: true when the case was forgotten.
  bool forget_case_from_finder(const QString& workspace_id);
  void show_search_dialog();
  void open_case_from_search(const QString& workspace_id, bool open_document, bool prompt_document) override;
  void set_case_document_lifecycle(const QString& fingerprint, const QString& status);
  void show_document_version_history(const QString& fingerprint);

  // ---- the windows that show the account's cases, at sign-out ----
  // Unsaved typing in them is asked about (Save stores it into the account's case);
  // false on a Cancel or a save that failed.
  bool settle_account_windows();
  // Closes the client identity, Today's Work and all-deadlines windows, asking nothing.
  void close_account_windows();

  // ---- the client identity of the active case ----
  void open_client_identity_dialog();
  void place_client_identity_text(const QString& text);
  void close_client_identity_for_page_edit();
  // The dialog closed: a saved identity shows on the context bar and is confirmed.
  void on_client_identity_finished(ClientIdentityDialog* dialog, int result_code, const QString& case_id,
                                   const std::shared_ptr<sw::WorkspaceService>& service);

  // ---- work profile and workspace settings ----
  void apply_workspace_profile(bool completed = true);
  void maybe_show_workspace_profile_onboarding();
  void show_workspace_profile_settings();
  void show_cloud_sync_settings();
  void after_cloud_sync(const class QJsonObject& result);
  void show_import_cases_from_folder_settings();

  // ---- data notices: problems with the user's data files, told once per kind and session ----
  void watch_data_notices();
  void stop_watching_data_notices();

  // Background tabs' documents go while the window is whole.
  void clear_sessions();

  void apply_theme(const ThemeColors& colors) override;
  void retranslate_ui() override;

  // The work-profile question is looked at this long after a signed-in view, and
  // again this long later while another question or a case folder sync is open.
  static inline int profile_question_delay_ms = 400;
  static inline int profile_question_retry_ms = 400;
  // Called on the folder sync's worker after each file (files passed, files in all); tests watch it.
  std::function<void(int, int)> case_folder_sync_worker_progress;
  std::function<void(int, int)> folder_sync_progress_hook() const override {
    return case_folder_sync_worker_progress;
  }
  // How long after opening a case folder in a new window its notice waits.
  int new_case_notice_delay_ms = 600;
  // Delays before a deadline's new window shows its rail and its notice; tests shorten them.
  int deadline_window_rail_delay_ms = 300;
  int deadline_window_notice_delay_ms = 900;

 private:
  QString t(const QString& key) const { return host_.t(key); }
  // What the panel's controller asks of this window.
  CasePanelHost& panel_host() const { return *panel_host_; }
  // The window's work environment: the settings' profile, else "general".
  QString get_work_environment() const;
  std::optional<QString> resolve_account_key(const std::optional<QVariantMap>& payload = std::nullopt) const;
  // The panel reloads the bound case from the database (the saved notice with notify).
  void refresh_panel(bool notify = false);
  // The panel's status line; the window's status bar while there is no panel.
  void set_panel_status(const QString& text);
  // Selects and scrolls to a file in the panel's documents once the window has shown it.
  void reveal_in_panel_later(const QString& path);
  // The case's folder sync on a worker thread behind a progress dialog with Cancel;
  // every path that opens or re-points a case folder runs its sync through this.
  // `on_progress` may word each step in the dialog.
  sw::FileRunResult run_case_folder_sync_for(
      const QString& workspace_id, const std::function<void(QProgressDialog&, int, int)>& on_progress = {});
  // A first sync of the case's folders that was cut short goes on, with its progress.
  void finish_cut_short_folder_sync(const QString& workspace_id);
  // Rings once for reminders a sync brought in that are due or set to remind later.
  void surface_incoming_reminders();
  // The text of the notice that tells these data problems (one paragraph each).
  QString data_notice_text(const QList<platform::DataNotice>& notices) const;
  platform::DataNotice notice_of_failure(platform::DataNoticeKind kind, const std::exception& e) const;
  // When the case database was found damaged and kept aside: says so, and
  // where, for a case the database in use does not hold; false otherwise.
  bool tell_case_data_kept_aside(const QString& title);
  QWidget* window() const { return host_.window_widget(); }
  void bind_case_page_tags();
  // The case side's answers to the window's document events: the bridge links
  // what opens and is saved, the tabs take what opened, the context bar follows.
  void follow_document_events(DocumentEvents& events);
  void show_new_document(const QString& source_path);
  void refresh_context_bar_open_file_icon();
  std::optional<QString> resolve_deadline_document_path(const std::optional<QString>& file_path,
                                                        const std::optional<QString>& workspace_id);
  QString deadline_file_missing_message(const std::optional<QString>& file_path,
                                        const std::optional<QString>& workspace_id);
  void open_deadline_in_new_window(const QString& path, const std::optional<QString>& workspace_id);
  void show_data_notices();

  void follow_account();

  CaseSideWindow& host_;
  ThemeManager* theme_ = nullptr;
  CasePageTagHost* page_tags_ = nullptr;
  QPointer<AccountContext> account_;
  int account_rebinds_ = 0;
  bool enabled_ = false;
  std::shared_ptr<sw::SmartWorkspaceContext> context_;
  std::optional<QString> account_key_;
  DocumentSessionBridge* bridge_ = nullptr;
  DocumentSessionRouter* router_ = nullptr;
  CaseSessionController* case_tabs_ = nullptr;
  HomeController* home_controller_ = nullptr;
  CaseSessionBar* case_tab_bar_ = nullptr;
  ContextBarWidget* context_bar_ = nullptr;
  MatterHomeWidget* matter_home_ = nullptr;
  RecentFilesWidget* recent_files_widget_ = nullptr;
  QObject* page_tags_holder_ = nullptr;
  void rebind_panel_service();
  std::unique_ptr<CasePanelHost> panel_host_;
  std::unique_ptr<CasePanelSectionsHost> sections_host_;
  QPointer<WorkspacePanel> workspace_panel_;
  // Where the panel goes once it is made.
  QPointer<QLayout> panel_rail_layout_;
  QPointer<DocumentSessionBridge> panel_bridge_;
  QPointer<WorkspacePanelController> panel_controller_;
  QPointer<TagOverlayController> tag_overlay_;
  DeadlineMonitor* deadline_monitor_ = nullptr;
  // A child of the window: it leaves the shared monitor when the window goes.
  QPointer<WindowDeadlineAlertTarget> alert_target_;
  QPointer<ClientIdentityDialog> client_identity_dialog_;
  bool dismiss_identity_on_view_click_ = false;
  bool ownership_prompt_suppressed_ = false;
  QString forced_case_path_;
  // Set while the onboarding question is open, so a second signed-in view does not stack another.
  bool onboarding_open_ = false;
  int data_notice_listener_ = 0;
  bool data_notice_open_ = false;
  // What the other windows' switchers last heard of this window (case, document, title).
  QString switcher_summary_told_;
  // Reminders a sync brought in that have rung already (by entity id, else deadline id).
  QSet<QString> surfaced_reminder_ids_;
};
