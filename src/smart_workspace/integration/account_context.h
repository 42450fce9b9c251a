#pragma once
// The signed-in account's services, once for the whole application: the account's
// store with its case service and cloud sync service, and the one cloud sync
// scheduler with its worker thread. Windows join it when they build their case
// side and leave when they go; the last to leave ends it (its scheduler stopped and
// joined), so a window opened after that starts from the session on disk again.
// Sign-in and sign-out rebind it once: the deadline monitor and the scheduler
// follow, and every joined window hears rebound() and follows; a window that joins
// later gets the current one.
//
// Errors: join and rebind throw what making an account's context throws (its
// folder cannot be made or its database cannot be opened); nothing changes then.
// The rest never throws.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace sw {
class CloudSyncScheduler;
class CloudSyncService;
class WorkspaceService;
struct SmartWorkspaceContext;
}  // namespace sw

class AccountContext : public QObject {
  Q_OBJECT
 public:
  // The work environment the windows' case services start with.
  static QString default_profession_code() { return QStringLiteral("general"); }

  // The current one, or null while no window has joined.
  static AccountContext* current();
  // The member joins the current one; with none yet, one is made for key.
  static AccountContext* join(QObject* member, const std::optional<QString>& key);
  // The member goes; the last one ends the context.
  static void leave(QObject* member);

  ~AccountContext() override;

  const std::shared_ptr<sw::SmartWorkspaceContext>& context() const { return context_; }
  const std::optional<QString>& account_key() const { return key_; }
  std::shared_ptr<sw::WorkspaceService> case_service() const;
  std::shared_ptr<sw::CloudSyncService> sync_service() const;
  int members() const { return static_cast<int>(members_.size()); }

  // Makes the account's context for key and announces it once; the key bound now
  // changes nothing and answers false. A run of the account before finishes on its
  // own and reports nothing.
  bool rebind(const std::optional<QString>& key);

  // The account's scheduler: made, started and asked to switch sync on (which
  // registers this device) the first time; null without a cloud sync service.
  sw::CloudSyncScheduler* start_cloud_sync();
  sw::CloudSyncScheduler* scheduler() const;

 signals:
  // The context was made anew for another account.
  void rebound();

 private:
  explicit AccountContext(std::shared_ptr<sw::SmartWorkspaceContext> context,
                          const std::optional<QString>& key);
  void stop_cloud_sync();

  std::shared_ptr<sw::SmartWorkspaceContext> context_;
  std::optional<QString> key_;
  QList<QObject*> members_;
  QPointer<sw::CloudSyncScheduler> scheduler_;
};
