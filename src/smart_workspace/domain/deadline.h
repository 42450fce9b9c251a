#pragma once
// A deadline or reminder of a case; also the unit cloud sync exchanges.
#include <QString>
#include <QtGlobal>
#include <optional>

#include "smart_workspace/domain/ids.h"

namespace sw {

// Sync states of a deadline, stored as text in `deadlines.sync_state`.
struct SyncState {
  static inline const QString LOCAL_ONLY = QStringLiteral("local_only");          // never sent
  static inline const QString PENDING_UPLOAD = QStringLiteral("pending_upload");  // changed here
  static inline const QString SYNCED = QStringLiteral("synced");                  // the server holds it
  static inline const QString CONFLICT = QStringLiteral("conflict");              // the server refused it
};

struct Deadline {
  QString deadline_id;
  QString workspace_id;
  QString title;
  UtcTime due_at;
  bool is_completed = false;
  UtcTime created_at = utc_now();
  UtcTime updated_at = utc_now();
  std::optional<QString> entity_id;
  std::optional<QString> remote_id;
  QString sync_state = SyncState::LOCAL_ONLY;
  int version = 1;
  std::optional<UtcTime> deleted_at;
  std::optional<QString> device_id;
  QString timezone = QStringLiteral("UTC");
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::Deadline, Q_RELOCATABLE_TYPE);
