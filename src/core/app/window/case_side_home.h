#pragma once
// The home page and its wiring, the recent files, the case finder, the document
// search, opening a case chosen in a search, and the lifecycle and version hooks of
// case documents. It asks the rest of the case side through CaseSideHomeHost.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CaseSessionController;
class CaseSideWindow;
class DocumentSessionBridge;
class HomeController;
class MatterHomeWidget;
class QWidget;
class RecentFilesWidget;
class ThemeManager;
struct CaseSideSeams;
namespace sw {
class WorkspaceService;
struct WorkContextEntry;
struct WorkspaceSnapshot;
}  // namespace sw

// What the home part asks of the rest of the case side.
class CaseSideHomeHost {
 public:
  virtual ~CaseSideHomeHost() = default;
  virtual std::shared_ptr<sw::WorkspaceService> case_service() const = 0;
  virtual DocumentSessionBridge* bridge() const = 0;
  virtual CaseSessionController* case_tabs() const = 0;
  // The document router's open in the window (or a test's stand-in for it).
  virtual bool open_document_path(const QString& path, bool in_place = true) = 0;
  virtual bool& ownership_prompt_suppressed() = 0;
  virtual void show_case_rail(const sw::WorkspaceSnapshot* snapshot) = 0;
  virtual void update_context_bar() = 0;
  virtual void refresh_panel(bool notify) = 0;
  virtual void set_panel_status(const QString& text) = 0;
  // ---- opening cases, which the home page's entries ask for ----
  virtual void continue_last_work() = 0;
  virtual void select_work_folder() = 0;
  virtual void open_work_context_entry(const sw::WorkContextEntry& entry) = 0;
  virtual std::optional<QString> prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                             const QString& case_label) = 0;
  virtual bool tell_case_data_kept_aside(const QString& title) = 0;
};

class CaseSideHome : public QObject {
 public:
  CaseSideHome(CaseSideWindow& window, CaseSideHomeHost& host, ThemeManager* theme, const CaseSideSeams& seams,
               QObject* parent);

  // ---- what it holds ----
  HomeController* home_controller() const { return home_controller_; }
  MatterHomeWidget* matter_home() const { return matter_home_; }
  // The older recent-files list, kept hidden; null until the home page is built.
  RecentFilesWidget* recent_files_widget() const { return recent_files_widget_; }

  // ---- the home page ----
  // The home page (with its controller and the hidden recent-files list).
  QWidget* create_home_page();
  void refresh_home_work_context();
  void retranslate();

  // ---- the recent files (the settings' list, newest first) ----
  static constexpr int MAX_RECENT_FILES = 10;
  void add_to_recent_files(const QString& path);
  void remove_from_recent_files(const QString& path);
  // The files `gone` accepts leave the list.
  void forget_recent_files(const std::function<bool(const QString&)>& gone);

  // ---- the case finder and the document search ----
  void show_case_find_dialog(bool prefer_new_window = false);
  // The case finder's forget: true when the case was forgotten.
  bool forget_case_from_finder(const QString& workspace_id);
  void show_search_dialog();
  void open_case_from_search(const QString& workspace_id, bool open_document, bool prompt_document);

  // ---- a case document's lifecycle and versions ----
  void set_case_document_lifecycle(const QString& fingerprint, const QString& status);
  void show_document_version_history(const QString& fingerprint);

 private:
  QString t(const QString& key) const;
  QWidget* window() const;

  CaseSideWindow& window_;
  CaseSideHomeHost& host_;
  ThemeManager* theme_ = nullptr;
  const CaseSideSeams& seams_;
  HomeController* home_controller_ = nullptr;
  MatterHomeWidget* matter_home_ = nullptr;
  RecentFilesWidget* recent_files_widget_ = nullptr;
};
