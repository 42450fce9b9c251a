// The window's smart workspace: its account context and session bridge, the
// binding to the signed-in account, the reactions to a finished cloud sync and
// the workspace rail. The panel, its controller, the tag overlays, the deadline
// monitor and the sync scheduler are not part of the program yet: their members
// stay null and every step that needs them is skipped.
#include <QFileInfo>
#include <QFrame>
#include <QJsonObject>
#include <QJsonValue>
#include <QWidget>

#include "controllers/pdf_controller.h"
#include "core/account/token_store.h"
#include "core/app/case_page_tags.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/window_workspace_rules.h"

namespace {

// Keeps the case service the page-tag adapter speaks to alive as long as the adapter.
class CasePageTagsHolder : public QObject {
 public:
  CasePageTagsHolder(std::shared_ptr<sw::WorkspaceService> service, std::function<QString()> shown_case,
                     QObject* parent)
      : QObject(parent), service_(std::move(service)), tags(*service_, std::move(shown_case)) {}

 private:
  std::shared_ptr<sw::WorkspaceService> service_;

 public:
  ServiceCasePageTags tags;
};

}  // namespace

void TolvanDocsApp::_bind_case_page_tags() {
  delete _case_page_tags_holder;
  _case_page_tags_holder = nullptr;
  case_page_tags = nullptr;
  if (!smart_workspace_context || !smart_workspace_context->workspace_service) return;
  auto* holder = new CasePageTagsHolder(
      smart_workspace_context->workspace_service,
      [this]() -> QString {
        const DocumentSessionBridge* bridge = smart_workspace_bridge;
        return bridge && bridge->active_workspace_id() ? *bridge->active_workspace_id() : QString();
      },
      this);
  _case_page_tags_holder = holder;
  case_page_tags = &holder->tags;
}

void TolvanDocsApp::_setup_smart_workspace() {
  smart_workspace_enabled = settings.smart_workspace_enabled;
  smart_workspace_context = nullptr;
  smart_workspace_bridge = nullptr;
  workspace_panel = new QWidget;
  if (!smart_workspace_enabled) return;

  const std::optional<QString> key = _resolve_account_key();
  try {
    smart_workspace_context = std::make_shared<sw::SmartWorkspaceContext>(
        sw::create_smart_workspace_context(key, QStringLiteral("general")));
  } catch (const std::exception& e) {
    // Without its account folder the window works as with the workspace off.
    platform::log("WORKSPACE", "account context not made: " + error_text(e));
    smart_workspace_enabled = false;
    smart_workspace_context = nullptr;
    return;
  }
  _smart_workspace_account_key = key;
  _localize_remind_later_workspaces(current_language);
  smart_workspace_bridge = new DocumentSessionBridge(*this, *smart_workspace_context);
  _bind_case_page_tags();
}

std::optional<QString> TolvanDocsApp::_resolve_account_key(const std::optional<QVariantMap>& payload) const {
  sw::OptText email;
  sw::OptText user_id;
  if (payload)
    std::tie(email, user_id) = sw::identity_from_session_payload(QJsonObject::fromVariantMap(*payload));
  std::optional<QJsonObject> session;
  try {
    session = TokenStore::load_token();
  } catch (const std::exception&) {
    session.reset();
  }
  if (!email && !user_id && session) std::tie(email, user_id) = sw::identity_from_session_payload(*session);
  if (session) {
    sw::OptText token;
    for (const char* name : {"sessionToken", "access_token", "token"}) {
      const QJsonValue value = session->value(QLatin1String(name));
      if (value.isString()) {
        token = value.toString();
        break;
      }
      if (!value.isUndefined() && !value.isNull()) break;
    }
    if (token) {
      const auto [token_email, token_user] = sw::email_from_session_token(token);
      if (!email) email = token_email;
      if (!user_id) user_id = token_user;
    }
  }
  return sw::account_key_from_identity(email, user_id);
}

void TolvanDocsApp::_bind_smart_workspace_account(const std::optional<QVariantMap>& payload) {
  if (!smart_workspace_enabled || !smart_workspace_context) return;
  const std::optional<QString> key = _resolve_account_key(payload);
  const bool same = key && _smart_workspace_account_key && *key == *_smart_workspace_account_key;
  if (!same) {
    std::shared_ptr<sw::SmartWorkspaceContext> context;
    try {
      context = std::make_shared<sw::SmartWorkspaceContext>(
          sw::create_smart_workspace_context(key, QStringLiteral("general")));
    } catch (const std::exception& e) {
      platform::log("WORKSPACE", "account context not made: " + error_text(e));
      return;
    }
    smart_workspace_context = context;
    _smart_workspace_account_key = key;
    if (smart_workspace_bridge) smart_workspace_bridge->rebind_context(*context, key);
    _bind_case_page_tags();
  }
  platform::guarded("WORKSPACE", [this] { refresh_home_work_context(); });
}

void TolvanDocsApp::_show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) {
  // Binding a case in the panel makes it the window's case; the window does that itself here.
  // No panel stands behind the rail yet, so the rail stays closed (an empty pane otherwise).
  if (snapshot && smart_workspace_bridge)
    smart_workspace_bridge->set_active_workspace_id(snapshot->workspace.workspace_id());
}

void TolvanDocsApp::_hide_workspace_panel() {
  if (!workspace_container) return;
  workspace_visible = false;
  workspace_container->hide();
  _update_splitter_sizes();
}

void TolvanDocsApp::toggle_workspace_panel(std::optional<bool> force_state) {
  if (!smart_workspace_enabled || !workspace_container) return;
  const bool open = force_state.value_or(!workspace_visible);
  if (!open) {
    _hide_workspace_panel();
    return;
  }
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) return;
  DocumentSessionBridge* bridge = smart_workspace_bridge;
  if (bridge && bridge->active_workspace_id() && smart_workspace_context) {
    try {
      const sw::WorkspaceSnapshot snapshot =
          smart_workspace_context->workspace_service->load_snapshot(*bridge->active_workspace_id());
      _show_workspace_panel(&snapshot);
    } catch (const std::exception& e) {
      platform::log("WORKSPACE", "case not loaded: " + error_text(e));
    }
    return;
  }
  if (bridge && bridge->pending_file_path()) {
    bridge->bind_pending_to_panel_if_visible();
    return;
  }
  if (bridge && !pane_->pdf_controller()->current_file_path.isEmpty()) {
    bridge->on_document_opened(pane_->pdf_controller()->current_file_path);
    return;
  }
  _show_workspace_panel(nullptr);
}

std::optional<QString> TolvanDocsApp::_case_database_path() const {
  if (!smart_workspace_context) return std::nullopt;
  return smart_workspace_context->store.database_path();
}

std::optional<TolvanDocsApp::ActiveCase> TolvanDocsApp::_active_case() const {
  if (!smart_workspace_bridge || !smart_workspace_context || !smart_workspace_context->workspace_service)
    return std::nullopt;
  const std::optional<QString>& id = smart_workspace_bridge->active_workspace_id();
  if (!id || id->isEmpty()) return std::nullopt;
  return ActiveCase{*id, smart_workspace_context->workspace_service};
}

QString TolvanDocsApp::_active_case_name() const {
  const std::optional<ActiveCase> active = _active_case();
  if (!active) return {};
  const std::optional<sw::Workspace> workspace = active->service->get_workspace(active->workspace_id);
  return workspace ? workspace->metadata.name : QString();
}
