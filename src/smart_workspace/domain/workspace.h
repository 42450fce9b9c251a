#pragma once
// The case record ("workspace") and the stored part of it.
#include <QString>
#include <QtGlobal>
#include <optional>

#include "platform/utc_time.h"

namespace sw {

enum class WorkspaceType { STANDARD };
enum class WorkspaceStatus { ACTIVE, ARCHIVED };

QString to_text(WorkspaceType type);
QString to_text(WorkspaceStatus status);
// Stored text to value; unknown text throws ValueError.
WorkspaceType workspace_type_from_text(const QString& text);
WorkspaceStatus workspace_status_from_text(const QString& text);

// Transient flags of a case in memory; never stored.
struct WorkspaceState {
  bool is_loaded = false;
  bool is_dirty = false;
};

// The stored part of a case (one row of `workspaces`).
class WorkspaceMetadata {
 public:
  // Throws ValueError("document_fingerprint must not be empty.") for an empty fingerprint.
  WorkspaceMetadata(QString workspace_id, QString document_fingerprint, QString name,
                    QString profession = QStringLiteral("legal"), QString description = QString(),
                    std::optional<UtcTime> created_at = std::nullopt,
                    std::optional<UtcTime> updated_at = std::nullopt,
                    std::optional<UtcTime> last_opened_at = std::nullopt, int version = 1);

  QString workspace_id;
  QString document_fingerprint;
  QString name;
  QString profession;
  QString description;
  UtcTime created_at;
  UtcTime updated_at;
  std::optional<UtcTime> last_opened_at;
  int version = 1;
};

class Workspace {
 public:
  explicit Workspace(WorkspaceMetadata metadata, WorkspaceState state = {},
                     WorkspaceType workspace_type = WorkspaceType::STANDARD,
                     WorkspaceStatus status = WorkspaceStatus::ACTIVE)
      : metadata(std::move(metadata)), state(state), workspace_type(workspace_type), status(status) {}

  // A new case record (nothing stored): one time for created_at and updated_at; an empty
  // primary fingerprint becomes a fresh identifier so the row stays unique.
  static Workspace create(const QString& name, const std::optional<QString>& workspace_id = std::nullopt,
                          const QString& profession = QStringLiteral("legal"),
                          const QString& description = QString(),
                          const QString& primary_fingerprint = QString());

  const QString& workspace_id() const { return metadata.workspace_id; }
  const QString& document_fingerprint() const { return metadata.document_fingerprint; }
  const QString& profession() const { return metadata.profession; }

  WorkspaceMetadata metadata;
  WorkspaceState state;
  WorkspaceType workspace_type = WorkspaceType::STANDARD;
  WorkspaceStatus status = WorkspaceStatus::ACTIVE;
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::WorkspaceMetadata, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::Workspace, Q_RELOCATABLE_TYPE);
