#include "core/account/account_services_setup.h"

#include <QCoreApplication>
#include <memory>

#include "core/account/account_client.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "core/account/usage_events.h"
#include "platform/guarded.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/prepare_legal_reply_processor.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace {

class WorkspaceDeviceService : public sw::DeviceService {
 public:
  QString get_device_id() const override { return ::DeviceService::get_device_id(); }
  QString get_device_name() const override { return ::DeviceService::get_device_name(); }
};

// The account a saved session belongs to: its e-mail or user id, else the claims of its token.
std::optional<QString> account_of(const std::optional<QJsonObject>& session) {
  if (!session) return std::nullopt;
  auto [email, user_id] = sw::identity_from_session_payload(*session);
  if (const std::optional<QString> token = TokenStore::session_token(*session)) {
    const auto [token_email, token_user] = sw::email_from_session_token(token);
    if (!email) email = token_email;
    if (!user_id) user_id = token_user;
  }
  return sw::account_key_from_identity(email, user_id);
}

}  // namespace

void install_account_services() {
  AccountClient::base_url();
  AccountClient::public_web_origin();
  sw::set_device_service(std::make_shared<WorkspaceDeviceService>());
  sw::set_usage_tracker([](const QString& event_name, const QVariantMap& properties) {
    usage_events::track(event_name, properties);
  });
  sw::set_app_open_tracker([] { usage_events::track_app_open(); });
  // Each account context gets its cloud sync over its own store, made when its account
  // signs in; the session file is read afresh by every step that needs the token, and
  // the token is never logged. Another account's session (signed in meanwhile, here or
  // by another instance on this home) never serves this account's database.
  sw::set_cloud_sync_factory([](const sw::LocalStore& store) -> std::shared_ptr<sw::CloudSyncOutbox> {
    sw::CloudSyncServiceParts parts;
    parts.store = store;
    const std::optional<QJsonObject> signed_in = TokenStore::load_token();
    const std::optional<QString> owner = account_of(signed_in);
    parts.token_provider = [signed_in, owner]() -> std::optional<QJsonValue> {
      const auto session = TokenStore::load_token();
      if (!session || !signed_in) return std::nullopt;
      // A session that names no account is known by its token.
      if (owner ? account_of(session) != owner
                : TokenStore::session_token(*session) != TokenStore::session_token(*signed_in))
        return std::nullopt;
      return QJsonValue(*session);
    };
    return std::make_shared<sw::CloudSyncService>(std::move(parts));
  });
  // Reply jobs pulled by a sync run are drafted over that run's account database.
  sw::set_reply_job_processor_factory(
      [](const sw::LocalStore& store) -> std::unique_ptr<sw::ReplyJobProcessor> {
        sw::PrepareLegalReplyProcessorParts parts;
        parts.store = store;
        return std::make_unique<sw::PrepareLegalReplyProcessor>(std::move(parts));
      });
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
      usage_events::shutdown();
      // Leaves each case database whole in its own file, for backups and folder syncs.
      platform::guarded("WORKSPACE", [] { sw::LocalStore::checkpoint_all_stores(); });
    });
}
