// The case side's workspace panel: building the panel, its controller, the tag
// badges and the window's place with the shared deadline monitor; showing and
// hiding the rail; the panel's reloads after the window changed the case.
#include "core/app/window/case_side_panel.h"

#include <QFileInfo>
#include <QLayout>

#include "controllers/pdf_controller.h"
#include "smart_workspace/presentation/shown_document.h"
#include "controllers/window/document_events.h"
#include "core/app/window/case_page_tags.h"
#include "core/app/window/case_side_window.h"
#include "core/app/window/deadline_alert_target.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/panel_host.h"
#include "core/app/window/tag_overlay_host.h"
#include "core/settings/app_settings.h"
#include "platform/errors.h"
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

// Keeps the case service the page-tag adapter speaks to alive as long as the adapter.
class CasePageTagsHolder : public QObject {
 public:
  CasePageTagsHolder(std::shared_ptr<sw::WorkspaceService> service, std::function<QString()> shown_case,
                     std::function<void()> refresh, QObject* parent)
      : QObject(parent),
        service_(std::move(service)),
        tags(*service_, std::move(shown_case), std::move(refresh)) {}

 private:
  std::shared_ptr<sw::WorkspaceService> service_;

 public:
  ServiceCasePageTags tags;
};

}  // namespace

CaseSidePanel::CaseSidePanel(CaseSideWindow& window, CaseSidePanelHost& host, ThemeManager* theme,
                             WorkspacePanelHost* sections_host, WorkspacePanelControllerHost* controller_host,
                             QObject* parent)
    : QObject(parent),
      window_(window),
      host_(host),
      theme_(theme),
      sections_host_(sections_host),
      controller_host_(controller_host) {}

QString CaseSidePanel::get_work_environment() const {
  const QString environment = window_.side_settings().workspace_profile.work_environment.trimmed();
  return environment.isEmpty() ? QStringLiteral("general") : environment;
}

bool CaseSidePanel::offers_workspace_panel() const { return host_.enabled() && host_.case_service(); }

void CaseSidePanel::build_workspace_panel(QLayout* rail_layout) {
  CaseSideWindow* host = &window_;
  alert_target_ = new WindowDeadlineAlertTarget(
      window_.window_widget(), [host] { return host->side_sign_in_view(); },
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
  DocumentSessionBridge* bridge = host_.bridge();
  panel_bridge_ = bridge;
  alert_target_->set_panel_maker(
      [side = QPointer<CaseSidePanel>(this)] { return side ? side->workspace_panel() : nullptr; });
  if (bridge)
    bridge->set_panel_maker([side = QPointer<CaseSidePanel>(this)] {
      if (side) side->ensure_workspace_panel();
    });
  deadline_monitor_ = SharedDeadlineMonitor::join_or_make(alert_target_.data(), host_.case_service());
}

WorkspacePanel* CaseSidePanel::workspace_panel() {
  ensure_workspace_panel();
  return workspace_panel_;
}

WorkspacePanelController* CaseSidePanel::panel_controller() {
  ensure_workspace_panel();
  return panel_controller_;
}

TagOverlayController* CaseSidePanel::tag_overlay() {
  ensure_workspace_panel();
  return tag_overlay_;
}

void CaseSidePanel::ensure_workspace_panel() {
  if (workspace_panel_ || !panel_rail_layout_ || !offers_workspace_panel()) return;
  QLayout* rail_layout = panel_rail_layout_;
  panel_rail_layout_ = nullptr;
  const std::shared_ptr<sw::WorkspaceService> service = host_.case_service();
  AppSettings& settings = window_.side_settings();
  const QString language = settings.language.isEmpty() ? QStringLiteral("he") : settings.language;

  workspace_panel_ = new WorkspacePanel(window_.translator(), theme_, language);
  workspace_panel_->set_host(sections_host_);
  workspace_panel_->documents()->set_documents_sort_mode(settings.documents_sort_mode);
  panel_controller_ = new WorkspacePanelController(
      workspace_panel_, service, [this] { return get_work_environment(); }, controller_host_);
  workspace_panel_->set_work_environment(get_work_environment());
  // The panel's sections and the tag badges read the window's document from its pane.
  DocumentPane& pane = window_.side_pane();
  workspace_panel_->set_shown_document(&pane.shown_document());
  panel_controller_->set_shown_document(&pane.shown_document());
  connect(workspace_panel_, &WorkspacePanel::close_requested, this,
          [this] { platform::guarded(kTag, [this] { hide_case_rail(); }); });

  tag_overlay_ = make_window_tag_overlay(pane, service, this);
  panel_controller_->tags().set_overlay(tag_overlay_);
  if (DocumentEvents* events = window_.events()) panel_controller_->tags().follow_document_events(*events);

  if (alert_target_) alert_target_->set_panel(workspace_panel_);
  // The bridge of the window's start; one set in its place since keeps its own.
  if (DocumentSessionBridge* bridge = host_.bridge(); bridge && bridge == panel_bridge_)
    bridge->set_panel_controller(panel_controller_);
  rail_layout->addWidget(workspace_panel_);
  platform::startup_step("case panel built");
}

void CaseSidePanel::rebind_service() {
  bind_case_page_tags();
  const std::shared_ptr<sw::WorkspaceService> service = host_.case_service();
  if (!service) return;
  // The controller rebinds the tag badges with it.
  if (panel_controller_)
    platform::guarded(kTag, [&] { panel_controller_->rebind_service(service); });
  else if (tag_overlay_)
    tag_overlay_->rebind_service(service);
  // The shared deadline monitor follows the account context itself, once.
}

// ---------------------------------------------------------------- the rail

void CaseSidePanel::show_case_rail(const sw::WorkspaceSnapshot* snapshot) {
  ensure_workspace_panel();
  if (panel_controller_) {
    if (snapshot) {
      panel_controller_->bind_snapshot(*snapshot);
    } else if (DocumentSessionBridge* bridge = host_.bridge(); bridge && bridge->pending_file_path()) {
      const QString path = *bridge->pending_file_path();
      panel_controller_->bind_pending_document(path, QFileInfo(path).fileName());
    }
  } else if (snapshot && host_.bridge()) {
    // Without a panel the case side makes the case the window's own.
    host_.bridge()->set_active_workspace_id(snapshot->workspace.workspace_id());
    return;
  }
  if (!workspace_panel_) return;
  window_.side_show_case_rail(true);
}

void CaseSidePanel::show_case_rail_of(const QString& workspace_id,
                                      const std::optional<QString>& active_document) {
  ensure_workspace_panel();
  if (!panel_controller_) {
    // Without a panel the case side makes the case the window's own.
    if (DocumentSessionBridge* bridge = host_.bridge()) bridge->set_active_workspace_id(workspace_id);
    return;
  }
  // The rail opens now, so that its toggle closes it again before the read is back
  // (the close drops the read).
  panel_controller_->bind_case(workspace_id, {}, active_document);
  if (workspace_panel_) window_.side_show_case_rail(true);
}

void CaseSidePanel::hide_case_rail() {
  if (panel_controller_) platform::guarded(kTag, [this] { panel_controller_->clear(); });
  window_.side_show_case_rail(false);
}

void CaseSidePanel::highlight_shown_document(const QString& path) {
  if (workspace_panel_)
    platform::guarded(kTag, [&] { workspace_panel_->documents()->set_active_document(std::nullopt, path); });
}

void CaseSidePanel::refresh_panel(bool notify) {
  if (panel_controller_) platform::guarded(kTag, [&] { panel_controller_->refresh(notify); });
}

void CaseSidePanel::set_panel_status(const QString& text) {
  ensure_workspace_panel();
  if (workspace_panel_)
    workspace_panel_->set_status(text);
  else
    window_.side_show_status_text(text);
}

void CaseSidePanel::reveal_in_panel_later(const QString& path) {
  ensure_workspace_panel();
  if (workspace_panel_) workspace_panel_->documents()->reveal_document_path_later(path);
}

// ---------------------------------------------------------------- page tags, profile, language

void CaseSidePanel::bind_case_page_tags() {
  delete page_tags_holder_;
  page_tags_holder_ = nullptr;
  page_tags_ = nullptr;
  const std::shared_ptr<sw::WorkspaceService> service = host_.case_service();
  if (!service) return;
  auto* holder = new CasePageTagsHolder(
      service,
      [this]() -> QString {
        // The case the panel shows, else the window's active case (the rail may be closed).
        if (panel_controller_ && panel_controller_->workspace_id()) return *panel_controller_->workspace_id();
        const DocumentSessionBridge* bridge = host_.bridge();
        return bridge && bridge->active_workspace_id() ? *bridge->active_workspace_id() : QString();
      },
      [this] { refresh_panel(false); }, this);
  page_tags_holder_ = holder;
  page_tags_ = &holder->tags;
}

void CaseSidePanel::apply_work_environment() {
  if (workspace_panel_) workspace_panel_->set_work_environment(get_work_environment());
  if (panel_controller_) platform::guarded("WORK_PROFILE", [this] { panel_controller_->refresh_profile(); });
}

void CaseSidePanel::retranslate() {
  if (workspace_panel_) workspace_panel_->apply_calendar_locale(window_.side_current_language());
  if (panel_controller_) platform::guarded("LANGUAGE", [this] { panel_controller_->retranslate_ui(); });
}

void CaseSidePanel::open_case_rail() {
  if (!window_.side_has_loaded_document()) return;
  DocumentSessionBridge* bridge = host_.bridge();
  const std::shared_ptr<sw::WorkspaceService> service = host_.case_service();
  if (bridge && bridge->active_workspace_id() && service) {
    show_case_rail_of(*bridge->active_workspace_id());
    return;
  }
  if (bridge && bridge->pending_file_path()) {
    bridge->bind_pending_to_panel_if_visible();
    return;
  }
  const QString path = window_.side_pane().shown_document().current_path();
  if (bridge && !path.isEmpty()) {
    bridge->on_document_opened(path);
    return;
  }
  show_case_rail(nullptr);
}
