// The case side's workspace panel: building the panel, its controller, the tag
// badges and the window's place with the shared deadline monitor; showing and
// hiding the rail; the panel's reloads after the window changed the case.
#include <QFileInfo>
#include <QLayout>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/app/window/case_side.h"
#include "core/app/window/deadline_alert_target.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/panel_host.h"
#include "core/app/window/tag_overlay_host.h"
#include "core/settings/app_settings.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/startup_trace.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/shared_deadline_monitor.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {
constexpr char kTag[] = "WORKSPACE_PANEL";
}  // namespace

QString CaseSide::get_work_environment() const {
  const QString environment = host_.side_settings().workspace_profile.work_environment.trimmed();
  return environment.isEmpty() ? QStringLiteral("general") : environment;
}

bool CaseSide::offers_workspace_panel() const { return enabled_ && context_ && context_->workspace_service; }

void CaseSide::build_workspace_panel(QLayout* rail_layout) {
  CaseSideWindow* host = &host_;
  alert_target_ = new WindowDeadlineAlertTarget(
      host_.window_widget(), [host] { return host->side_sign_in_view(); },
      [host] { return host->side_home_screen(); });
  if (!offers_workspace_panel()) {
    // A plain pane without the bell; this window still takes its turn with the shared monitor.
    if (rail_layout) rail_layout->addWidget(new QWidget);
    deadline_monitor_ = SharedDeadlineMonitor::join(alert_target_.data());
    return;
  }
  // The panel is hidden until a case is opened: it is made by whatever needs it
  // first (a case shown, the rail opened, a case's document, an alert, a sync's
  // notice), so a window that shows no case never holds it.
  panel_rail_layout_ = rail_layout;
  panel_bridge_ = bridge_;
  alert_target_->set_panel_maker(
      [side = QPointer<CaseSide>(this)] { return side ? side->workspace_panel() : nullptr; });
  if (bridge_)
    bridge_->set_panel_maker([side = QPointer<CaseSide>(this)] {
      if (side) side->ensure_workspace_panel();
    });
  deadline_monitor_ = SharedDeadlineMonitor::join_or_make(alert_target_.data(), context_->workspace_service);
}

WorkspacePanel* CaseSide::workspace_panel() {
  ensure_workspace_panel();
  return workspace_panel_;
}

WorkspacePanelController* CaseSide::panel_controller() {
  ensure_workspace_panel();
  return panel_controller_;
}

TagOverlayController* CaseSide::tag_overlay() {
  ensure_workspace_panel();
  return tag_overlay_;
}

void CaseSide::ensure_workspace_panel() {
  if (workspace_panel_ || !panel_rail_layout_ || !offers_workspace_panel()) return;
  QLayout* rail_layout = panel_rail_layout_;
  panel_rail_layout_ = nullptr;
  const std::shared_ptr<sw::WorkspaceService> service = context_->workspace_service;
  AppSettings& settings = host_.side_settings();
  const QString language = settings.language.isEmpty() ? QStringLiteral("he") : settings.language;

  workspace_panel_ = new WorkspacePanel(host_.translator(), theme(), language);
  workspace_panel_->set_host(sections_host_.get());
  workspace_panel_->documents()->set_documents_sort_mode(settings.documents_sort_mode);
  panel_controller_ = new WorkspacePanelController(
      workspace_panel_, service, [this] { return get_work_environment(); }, panel_host_.get());
  workspace_panel_->set_work_environment(get_work_environment());
  // The panel's sections and the tag badges read the window's document from its pane.
  DocumentPane& pane = host_.side_pane();
  workspace_panel_->set_shown_document(&pane.shown_document());
  panel_controller_->set_shown_document(&pane.shown_document());
  connect(workspace_panel_, &WorkspacePanel::close_requested, this,
          [this] { platform::guarded(kTag, [this] { hide_case_rail(); }); });

  tag_overlay_ = make_window_tag_overlay(pane, service, this);
  panel_controller_->tags().set_overlay(tag_overlay_);
  if (DocumentEvents* events = host_.events()) panel_controller_->tags().follow_document_events(*events);

  if (alert_target_) alert_target_->set_panel(workspace_panel_);
  // The bridge of the window's start; one set in its place since keeps its own.
  if (bridge_ && bridge_ == panel_bridge_) bridge_->set_panel_controller(panel_controller_);
  rail_layout->addWidget(workspace_panel_);
  platform::startup_step("case panel built");
}

void CaseSide::rebind_panel_service() {
  const std::shared_ptr<sw::WorkspaceService> service = case_service();
  if (!service) return;
  // The controller rebinds the tag badges with it.
  if (panel_controller_)
    platform::guarded(kTag, [&] { panel_controller_->rebind_service(service); });
  else if (tag_overlay_)
    tag_overlay_->rebind_service(service);
  // The shared deadline monitor follows the account context itself, once.
}

// ---------------------------------------------------------------- the rail

void CaseSide::show_case_rail(const sw::WorkspaceSnapshot* snapshot) {
  ensure_workspace_panel();
  if (panel_controller_) {
    if (snapshot) {
      panel_controller_->bind_snapshot(*snapshot);
    } else if (bridge_ && bridge_->pending_file_path()) {
      const QString path = *bridge_->pending_file_path();
      panel_controller_->bind_pending_document(path, QFileInfo(path).fileName());
    }
  } else if (snapshot && bridge_) {
    // Without a panel the case side makes the case the window's own.
    bridge_->set_active_workspace_id(snapshot->workspace.workspace_id());
    return;
  }
  if (!workspace_panel_) return;
  host_.side_show_case_rail(true);
}

void CaseSide::hide_case_rail() {
  if (panel_controller_) platform::guarded(kTag, [this] { panel_controller_->clear(); });
  host_.side_show_case_rail(false);
}

void CaseSide::highlight_shown_document(const QString& path) {
  if (workspace_panel_)
    platform::guarded(kTag, [&] { workspace_panel_->documents()->set_active_document(std::nullopt, path); });
}

void CaseSide::refresh_panel(bool notify) {
  if (panel_controller_) platform::guarded(kTag, [&] { panel_controller_->_refresh(notify); });
}

void CaseSide::set_panel_status(const QString& text) {
  ensure_workspace_panel();
  if (workspace_panel_)
    workspace_panel_->set_status(text);
  else
    host_.side_show_status_text(text);
}

void CaseSide::reveal_in_panel_later(const QString& path) {
  ensure_workspace_panel();
  if (workspace_panel_) workspace_panel_->documents()->reveal_document_path_later(path);
}
