#include "core/account/account_services_setup.h"

#include <QCoreApplication>
#include <memory>

#include "core/account/account_client.h"
#include "core/account/device_service.h"
#include "core/account/usage_events.h"
#include "platform/guarded.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace {

class WorkspaceDeviceService : public sw::DeviceService {
 public:
  QString get_device_id() const override { return ::DeviceService::get_device_id(); }
  QString get_device_name() const override { return ::DeviceService::get_device_name(); }
};

}  // namespace

void install_account_services() {
  AccountClient::base_url();
  AccountClient::public_web_origin();
  sw::set_device_service(std::make_shared<WorkspaceDeviceService>());
  sw::set_usage_tracker([](const QString& event_name, const QVariantMap& properties) {
    usage_events::track(event_name, properties);
  });
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
      usage_events::shutdown();
      // Leaves each case database whole in its own file, for backups and folder syncs.
      platform::guarded("WORKSPACE", [] { sw::LocalStore::checkpoint_all_stores(); });
    });
}
