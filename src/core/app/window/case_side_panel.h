#pragma once
// The case side's workspace panel: building the panel, its controller, the tag
// badges, the case's page tags and the window's place with the shared deadline
// monitor; showing and hiding the rail; the panel's reloads after the window changed
// the case. It asks the rest of the case side through CaseSidePanelHost.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

class CasePageTagHost;
class CaseSideWindow;
class DeadlineMonitor;
class DocumentSessionBridge;
class QLayout;
class TagOverlayController;
class ThemeManager;
class WindowDeadlineAlertTarget;
class WorkspacePanel;
class WorkspacePanelController;
class WorkspacePanelControllerHost;
class WorkspacePanelHost;
namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
}  // namespace sw

// What the panel part asks of the rest of the case side.
class CaseSidePanelHost {
 public:
  virtual ~CaseSidePanelHost() = default;
  // False when the workspace is off or its account folder could not be made.
  virtual bool enabled() const = 0;
  virtual std::shared_ptr<sw::WorkspaceService> case_service() const = 0;
  virtual DocumentSessionBridge* bridge() const = 0;
};

class CaseSidePanel : public QObject {
 public:
  // The panel's sections ask sections_host; its controller asks controller_host.
  CaseSidePanel(CaseSideWindow& window, CaseSidePanelHost& host, ThemeManager* theme,
                WorkspacePanelHost* sections_host, WorkspacePanelControllerHost* controller_host,
                QObject* parent);

  // ---- what it holds ----
  // The workspace panel and its controller; null while the workspace is off. The
  // panel is made after the window's first paint, or here when asked for earlier.
  WorkspacePanel* workspace_panel();
  WorkspacePanelController* panel_controller();
  // The panel when it was made, never making it.
  WorkspacePanel* panel_if_made() const { return workspace_panel_; }
  // Whether the window has a panel (made or still to be made).
  bool offers_workspace_panel() const;
  TagOverlayController* tag_overlay();
  // The application's one deadline monitor (null before any window made it).
  DeadlineMonitor* deadline_monitor() const { return deadline_monitor_; }
  // The case's page tags beside the document (null while no case is shown); a test may set its own.
  CasePageTagHost* page_tags() const { return page_tags_; }
  void set_page_tags(CasePageTagHost* tags) { page_tags_ = tags; }

  // ---- building ----
  // The panel (a plain pane while the workspace is off), its controller, the tag
  // badges and this window's place with the shared deadline monitor.
  void build_workspace_panel(QLayout* rail_layout);
  // Makes the panel, its controller and the tag badges now unless they are made.
  void ensure_workspace_panel();
  // The account's case service changed: the page tags, the panel and its badges follow.
  void rebind_service();
  // The work environment of the settings' profile, shown by the panel.
  void apply_work_environment();
  void retranslate();

  // ---- the rail ----
  // snapshot: the case to bind; null opens the rail on the pending document.
  void show_case_rail(const sw::WorkspaceSnapshot* snapshot);
  // The rail shown, its case read off the window's thread and bound when read;
  // active_document: the digest its documents mark as shown (by default, its own).
  void show_case_rail_of(const QString& workspace_id,
                         const std::optional<QString>& active_document = std::nullopt);
  // The rail closes and the panel shows nothing.
  void hide_case_rail();
  // The rail's toggle when it opens: the active case, else the document's.
  void open_case_rail();
  // The panel's tree highlights the file the window now shows under a new path.
  void highlight_shown_document(const QString& path);
  // The panel reloads the bound case from the database (the saved notice with notify).
  void refresh_panel(bool notify = false);
  // The panel's status line; the window's status bar while there is no panel.
  void set_panel_status(const QString& text);
  // Selects and scrolls to a file in the panel's documents once the window has shown it.
  void reveal_in_panel_later(const QString& path);

 private:
  // The window's work environment: the settings' profile, else "general".
  QString get_work_environment() const;
  void bind_case_page_tags();

  CaseSideWindow& window_;
  CaseSidePanelHost& host_;
  ThemeManager* theme_ = nullptr;
  WorkspacePanelHost* sections_host_ = nullptr;
  WorkspacePanelControllerHost* controller_host_ = nullptr;
  CasePageTagHost* page_tags_ = nullptr;
  QObject* page_tags_holder_ = nullptr;
  QPointer<WorkspacePanel> workspace_panel_;
  // Where the panel goes once it is made.
  QPointer<QLayout> panel_rail_layout_;
  QPointer<DocumentSessionBridge> panel_bridge_;
  QPointer<WorkspacePanelController> panel_controller_;
  QPointer<TagOverlayController> tag_overlay_;
  DeadlineMonitor* deadline_monitor_ = nullptr;
  // A child of the window: it leaves the shared monitor when the window goes.
  QPointer<WindowDeadlineAlertTarget> alert_target_;
};
