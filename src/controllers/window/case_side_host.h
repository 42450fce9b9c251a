#pragma once
// What the case tabs and the case bridge ask of the case side of their window,
// beside what they ask of the window itself (DocumentWindow): its case service,
// its case rail and tab bar, opening a case or a document within it, and the
// flags a case-aware open leaves for the bridge; and what the window registry asks
// of every window's case side when a case file moved or was deleted. The window's
// CaseSide answers it.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CaseSessionBar;
class ThemeManager;
namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
struct WorkContextEntry;
}  // namespace sw

class CaseSideHost {
 public:
  virtual ~CaseSideHost() = default;

  // The case service of the window's account; null while the case workspace is off.
  virtual std::shared_ptr<sw::WorkspaceService> case_service() const = 0;
  virtual ThemeManager* theme() const = 0;
  virtual CaseSessionBar* case_tab_bar() const = 0;
  virtual int shown_page_index() const = 0;
  virtual void fit_and_show_page_top(int page_index) = 0;
  virtual QString default_work_folder() const = 0;

  // snapshot: the case to bind; null opens the rail on the pending document.
  virtual void show_case_rail(const sw::WorkspaceSnapshot* snapshot) = 0;
  // The rail shown as show_case_rail does, its case read off the window's thread and bound when read;
  // active_document: the digest its documents mark as shown (by default, its own).
  virtual void show_case_rail_of(const QString& workspace_id,
                                 const std::optional<QString>& active_document = std::nullopt) = 0;
  virtual void hide_case_rail() = 0;
  virtual void open_case_from_search(const QString& workspace_id, bool open_document,
                                     bool prompt_document) = 0;
  virtual void open_case_entry(const sw::WorkContextEntry& entry) = 0;
  // The document router's open in the window; false for an empty path.
  virtual bool open_document_path(const QString& path, bool in_place = true) = 0;
  virtual void show_case_find_dialog(bool prefer_new_window = false) = 0;
  virtual std::optional<QString> prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                             const QString& case_label) = 0;
  virtual void show_folder_sync_skipped(const QStringList& skipped) = 0;
  // The shown document's file is now at path (a copy or a new name): later saves write there.
  virtual void retarget_shown_document(const QString& path) = 0;
  // The shown document was moved to path: the window's case follows it.
  virtual void follow_moved_document(const QString& path) = 0;
  // The recent files `gone` accepts leave the window's lists.
  virtual void forget_recent_files(const std::function<bool(const QString&)>& gone) = 0;
  // Called on the folder sync's worker after each file; empty when nobody watches.
  virtual std::function<void(int, int)> folder_sync_progress_hook() const = 0;

  // Set around an open of a file already known to be within its case: the
  // bridge asks no ownership question for it and clears the flag.
  virtual bool& ownership_prompt_suppressed() = 0;
  // A window opened for this file creates its case without asking; the bridge clears it once used.
  virtual QString& forced_case_path() = 0;
};
