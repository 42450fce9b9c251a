#pragma once
// The case side of a main window: the account's case workspace and its session
// bridge, the document router, the case tabs, the work profile entries and the data
// notices, and the parts that do the rest, each in its own files with its own host
// (the interface it asks of the rest of the case side, which this class answers):
// cases and their tabs (CaseSideCases), the home page with the finder and the search
// (CaseSideHome), the context bar with its switcher and the client identity
// (CaseSideContext), what follows a cloud sync (CaseSideSync) and the workspace
// panel with the rail (CaseSidePanel). What needs the case workspace stays null
// while it is off; the tabs, the home page's recent files and the notices work
// without it. It reaches the document through the window's DocumentPane and asks
// the window through CaseSideWindow; the case tabs, the bridge and the window
// registry ask it through CaseSideHost.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "controllers/window/case_side_host.h"
#include "core/app/window/case_side_cases.h"
#include "core/app/window/case_side_context.h"
#include "core/app/window/case_side_home.h"
#include "core/app/window/case_side_panel.h"
#include "core/app/window/case_side_seams.h"
#include "core/app/window/case_side_sync.h"
#include "core/app/window/case_side_window.h"
#include "core/app/window/deadline_alert_target.h"
#include "core/ui/look_protocol.h"
#include "platform/data_notices.h"
#include "smart_workspace/integration/account_context.h"

class CasePanelHost;
class CasePanelSectionsHost;
class DocumentEvents;
class DocumentSessionBridge;
class DocumentSessionRouter;
namespace sw {
class WorkspaceService;
struct SmartWorkspaceContext;
}  // namespace sw

class CaseSide : public QObject,
                 public Themeable,
                 public Retranslatable,
                 public CaseSideHost,
                 private CaseSideCasesHost,
                 private CaseSideHomeHost,
                 private CaseSideContextHost,
                 private CaseSideSyncHost,
                 private CaseSidePanelHost {
  Q_OBJECT

 public:
  using ActiveCase = CaseSideWindow::ActiveCase;

  // Builds the router and the case tabs; with enabled, the case workspace of the account.
  CaseSide(CaseSideWindow& host, ThemeManager* theme, bool enabled, QObject* parent = nullptr);
  ~CaseSide() override;

  // ---- its parts ----
  CaseSideCases& cases() const { return *cases_; }
  CaseSideHome& home() const { return *home_; }
  CaseSideContext& context() const { return *context_part_; }
  CaseSideSync& sync() const { return *sync_; }
  CaseSidePanel& panel() const { return *panel_; }

  // ---- what tests take over or shorten ----
  const CaseSideSeams& seams() const { return seams_; }
  void set_seams(CaseSideSeams seams) { seams_ = std::move(seams); }
  // The seams a case side takes when it is made.
  static const CaseSideSeams& default_seams();
  static void set_default_seams(CaseSideSeams seams);

  // ---- what it holds ----
  // False when the workspace is off or its account folder could not be made.
  bool enabled() const override { return enabled_; }
  const std::shared_ptr<sw::SmartWorkspaceContext>& workspace_context() const override { return context_; }
  void set_workspace_context(std::shared_ptr<sw::SmartWorkspaceContext> context) {
    context_ = std::move(context);
  }
  const std::optional<QString>& account_key() const { return account_key_; }
  std::shared_ptr<sw::WorkspaceService> case_service() const override;
  DocumentSessionBridge* bridge() const override { return bridge_; }
  void set_bridge(DocumentSessionBridge* bridge) { bridge_ = bridge; }
  DocumentSessionRouter* router() const { return router_; }
  CaseSessionController* case_tabs() const override { return case_tabs_; }
  void set_case_tabs(CaseSessionController* tabs) { case_tabs_ = tabs; }

  // ---- the document the window shows ----
  bool open_document_path(const QString& path, bool in_place = true) override;
  // The start folder of file dialogs: the folder of the last new document's
  // sources, the active case's folder, the open document's (or its case's), the
  // last opened file's, home.
  QString default_work_folder() const override;

  // The tab bar and the context bar, hidden, in that order above the page view.
  void create_case_bars();

  // ---- the account ----
  // Binds the application's account context to the payload's account (the session's
  // without one); every window follows a change of account.
  void bind_account(const std::optional<QVariantMap>& payload = std::nullopt);
  // The application's account context this window follows (null while the workspace is off).
  AccountContext* account_context() const { return account_; }
  // How often this window followed the account context to another account.
  int account_rebinds() const { return account_rebinds_; }
  std::optional<QString> case_database_path() const;
  std::optional<ActiveCase> active_case() const override;
  QString active_case_name() const;

  // ---- work profile and workspace settings ----
  void apply_workspace_profile(bool completed = true);
  void maybe_show_workspace_profile_onboarding();
  void show_workspace_profile_settings();
  void show_import_cases_from_folder_settings();

  // ---- data notices: problems with the user's data files, told once per kind and session ----
  void watch_data_notices();
  void stop_watching_data_notices();

  // Background tabs' documents go while the window is whole.
  void clear_sessions();

  void apply_theme(const ThemeColors& colors) override;
  void retranslate_ui() override;

 private:
  // ---- what the case tabs, the bridge and the registry ask (CaseSideHost) ----
  ThemeManager* theme() const override { return theme_; }
  CaseSessionBar* case_tab_bar() const override;
  int shown_page_index() const override;
  void fit_and_show_page_top(int page_index) override;
  void show_case_rail(const sw::WorkspaceSnapshot* snapshot) override;
  void show_case_rail_of(const QString& workspace_id, const std::optional<QString>& active_document) override;
  void hide_case_rail() override;
  void open_case_from_search(const QString& workspace_id, bool open_document, bool prompt_document) override;
  void open_case_entry(const sw::WorkContextEntry& entry) override;
  void show_case_find_dialog(bool prefer_new_window = false) override;
  std::optional<QString> prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                     const QString& case_label) override;
  void show_folder_sync_skipped(const QStringList& skipped) override;
  void retarget_shown_document(const QString& path) override;
  void follow_moved_document(const QString& path) override;
  void forget_recent_files(const std::function<bool(const QString&)>& gone) override;
  std::function<void(int, int)> folder_sync_progress_hook() const override {
    return seams_.case_folder_sync_worker_progress;
  }
  bool& ownership_prompt_suppressed() override { return ownership_prompt_suppressed_; }
  QString& forced_case_path() override { return forced_case_path_; }

  // ---- what the parts ask of one another ----
  void update_context_bar() override;
  void refresh_home_work_context() override;
  void refresh_panel(bool notify) override;
  void set_panel_status(const QString& text) override;
  void reveal_in_panel_later(const QString& path) override;
  WorkspacePanel* workspace_panel() override;
  WorkspacePanelController* panel_controller() override;
  WorkspacePanel* panel_if_made() const override;
  bool has_case_bridge() const override { return bridge_ != nullptr; }
  sw::CloudSyncScheduler* cloud_sync_scheduler() const override;
  void continue_last_work() override;
  void select_work_folder() override;
  void open_work_context_entry(const sw::WorkContextEntry& entry) override;
  bool tell_case_data_kept_aside(const QString& title) override;

  QString t(const QString& key) const { return host_.t(key); }
  std::optional<QString> resolve_account_key(const std::optional<QVariantMap>& payload = std::nullopt) const;
  // The text of the notice that tells these data problems (one paragraph each).
  QString data_notice_text(const QList<platform::DataNotice>& notices) const;
  platform::DataNotice notice_of_failure(platform::DataNoticeKind kind, const std::exception& e) const;
  QWidget* window() const { return host_.window_widget(); }
  // The case side's answers to the window's document events: the bridge links
  // what opens and is saved, the tabs take what opened, the context bar follows.
  void follow_document_events(DocumentEvents& events);
  void show_new_document(const QString& source_path);
  void show_data_notices();
  void follow_account();

  CaseSideWindow& host_;
  ThemeManager* theme_ = nullptr;
  CaseSideSeams seams_;
  QPointer<AccountContext> account_;
  int account_rebinds_ = 0;
  bool enabled_ = false;
  std::shared_ptr<sw::SmartWorkspaceContext> context_;
  std::optional<QString> account_key_;
  DocumentSessionBridge* bridge_ = nullptr;
  DocumentSessionRouter* router_ = nullptr;
  CaseSessionController* case_tabs_ = nullptr;
  std::unique_ptr<CasePanelHost> panel_host_;
  std::unique_ptr<CasePanelSectionsHost> sections_host_;
  CaseSideCases* cases_ = nullptr;
  CaseSideHome* home_ = nullptr;
  CaseSideContext* context_part_ = nullptr;
  CaseSideSync* sync_ = nullptr;
  CaseSidePanel* panel_ = nullptr;
  bool ownership_prompt_suppressed_ = false;
  QString forced_case_path_;
  // Set while the onboarding question is open, so a second signed-in view does not stack another.
  bool onboarding_open_ = false;
  int data_notice_listener_ = 0;
  bool data_notice_open_ = false;
};
