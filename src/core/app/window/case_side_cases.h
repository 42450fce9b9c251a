#pragma once
// Cases and their tabs: the case tab bar and its wiring to the case tabs, and
// opening a case rather than a single document: the home page's Continue, its
// recent entries and Open Folder, presenting a case after its folder opened (with
// the pick-case-document dialog), the case's folder sync, locating a moved case
// folder, and opening what a deadline points to. It asks the rest of the case side
// through CaseSideCasesHost.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CaseSessionBar;
class CaseSessionController;
class CaseSideWindow;
class DocumentSessionBridge;
class QProgressDialog;
class QWidget;
class ThemeManager;
class WorkspacePanel;
class WorkspacePanelController;
struct CaseSideSeams;
namespace sw {
class WorkspaceService;
struct FileRunResult;
struct SmartWorkspaceContext;
struct WorkContextEntry;
struct WorkspaceSnapshot;
}  // namespace sw

// What the cases part asks of the rest of the case side.
class CaseSideCasesHost {
 public:
  virtual ~CaseSideCasesHost() = default;
  virtual const std::shared_ptr<sw::SmartWorkspaceContext>& workspace_context() const = 0;
  virtual DocumentSessionBridge* bridge() const = 0;
  virtual CaseSessionController* case_tabs() const = 0;
  // The document router's open in the window (or a test's stand-in for it).
  virtual bool open_document_path(const QString& path, bool in_place = true) = 0;
  virtual bool& ownership_prompt_suppressed() = 0;
  virtual QString default_work_folder() const = 0;
  virtual void show_case_rail(const sw::WorkspaceSnapshot* snapshot) = 0;
  virtual void update_context_bar() = 0;
  virtual void refresh_home_work_context() = 0;
  virtual void set_panel_status(const QString& text) = 0;
  virtual void reveal_in_panel_later(const QString& path) = 0;
  // The workspace panel and its controller, made now if they are still to be made.
  virtual WorkspacePanel* workspace_panel() = 0;
  virtual WorkspacePanelController* panel_controller() = 0;
};

class CaseSideCases : public QObject {
 public:
  CaseSideCases(CaseSideWindow& window, CaseSideCasesHost& host, ThemeManager* theme,
                const CaseSideSeams& seams, QObject* parent);

  // ---- the case tab bar ----
  // Made hidden; the window lays it out above the context bar.
  CaseSessionBar* create_tab_bar();
  CaseSessionBar* case_tab_bar() const { return case_tab_bar_; }
  // The tab bar's signals to the case tabs.
  void connect_case_tabs();
  void retranslate();

  // ---- opening a case ----
  void continue_last_work();
  void open_work_context_entry(const sw::WorkContextEntry& entry);
  void open_case_entry(const sw::WorkContextEntry& entry);
  void select_work_folder();
  // The latest recent entry of the case (by id or folder) whose document still exists.
  std::optional<QString> resolve_case_last_document_path(const sw::WorkContextEntry& entry);
  void present_case_after_folder_open(const std::optional<QString>& initial_file_path, bool prompt_document);
  // Tells the user which files or folders the case's folder sync left out, and why.
  void show_folder_sync_skipped(const QStringList& skipped);
  std::optional<QString> prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                     const QString& case_label);
  // The chooser of the case's documents itself, without a stand-in.
  std::optional<QString> choose_case_document(const sw::WorkspaceSnapshot& snapshot, const QString& case_label);
  std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(
      const std::shared_ptr<sw::WorkspaceService>& service, const QString& workspace_id,
      const QString& case_label, const std::optional<QString>& previous_path = std::nullopt);
  // When the case database was found damaged and kept aside: says so, and
  // where, for a case the database in use does not hold; false otherwise.
  bool tell_case_data_kept_aside(const QString& title);

  // ---- a deadline's document ----
  void open_document_for_deadline(const std::optional<QString>& file_path,
                                  const std::optional<QString>& workspace_id = std::nullopt,
                                  const std::optional<QString>& deadline_id = std::nullopt);

 private:
  QString t(const QString& key) const;
  QWidget* window() const;
  // The case's folder sync on a worker thread behind a progress dialog with Cancel;
  // every path that opens or re-points a case folder runs its sync through this.
  // `on_progress` may word each step in the dialog.
  sw::FileRunResult run_case_folder_sync_for(
      const QString& workspace_id, const std::function<void(QProgressDialog&, int, int)>& on_progress = {});
  // A first sync of the case's folders that was cut short goes on, with its progress.
  void finish_cut_short_folder_sync(const QString& workspace_id);
  std::optional<QString> resolve_deadline_document_path(const std::optional<QString>& file_path,
                                                        const std::optional<QString>& workspace_id);
  QString deadline_file_missing_message(const std::optional<QString>& file_path,
                                        const std::optional<QString>& workspace_id);
  void open_deadline_in_new_window(const QString& path, const std::optional<QString>& workspace_id);

  CaseSideWindow& window_;
  CaseSideCasesHost& host_;
  ThemeManager* theme_ = nullptr;
  const CaseSideSeams& seams_;
  CaseSessionBar* case_tab_bar_ = nullptr;
};
