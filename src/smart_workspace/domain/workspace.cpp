/*
 * Converts case type and status to stored text and back, and builds case records in memory.
 * Reading accepts exactly the lower-case words written here and throws ValueError for others.
 * Workspace::create fills in missing identifiers and goes through the WorkspaceMetadata
 * constructor, so a new case meets the same fingerprint check as any other record.
 */
#include "smart_workspace/domain/workspace.h"

#include "platform/errors.h"
#include "smart_workspace/domain/ids.h"

namespace sw {

QString to_text(WorkspaceType) { return QStringLiteral("standard"); }

// Whatever is not ARCHIVED is written as "active", so a further status needs its own branch here
// and in workspace_status_from_text.
QString to_text(WorkspaceStatus status) {
  return status == WorkspaceStatus::ARCHIVED ? QStringLiteral("archived") : QStringLiteral("active");
}

WorkspaceType workspace_type_from_text(const QString& text) {
  if (text == QLatin1String("standard")) return WorkspaceType::STANDARD;
  throw ValueError(QStringLiteral("'%1' is not a valid WorkspaceType").arg(text));
}

WorkspaceStatus workspace_status_from_text(const QString& text) {
  if (text == QLatin1String("active")) return WorkspaceStatus::ACTIVE;
  if (text == QLatin1String("archived")) return WorkspaceStatus::ARCHIVED;
  throw ValueError(QStringLiteral("'%1' is not a valid WorkspaceStatus").arg(text));
}

WorkspaceMetadata::WorkspaceMetadata(QString workspace_id_, QString document_fingerprint_, QString name_,
                                     QString profession_, QString description_,
                                     std::optional<UtcTime> created_at_, std::optional<UtcTime> updated_at_,
                                     std::optional<UtcTime> last_opened_at_, int version_)
    : workspace_id(std::move(workspace_id_)),
      document_fingerprint(std::move(document_fingerprint_)),
      name(std::move(name_)),
      profession(std::move(profession_)),
      description(std::move(description_)),
      last_opened_at(last_opened_at_),
      version(version_) {
  // Tests the member, since the parameter was already moved from in the initializer list.
  if (document_fingerprint.isEmpty())
    throw ValueError(QStringLiteral("document_fingerprint must not be empty."));
  // Two missing times come from separate clock readings and may differ slightly; create passes one
  // reading for both.
  created_at = created_at_ ? *created_at_ : utc_now();
  updated_at = updated_at_ ? *updated_at_ : utc_now();
}

Workspace Workspace::create(const QString& name, const std::optional<QString>& workspace_id,
                            const QString& profession, const QString& description,
                            const QString& primary_fingerprint) {
  const UtcTime now = utc_now();
  // An empty id counts as absent, so both get a fresh one.
  QString id = workspace_id && !workspace_id->isEmpty() ? *workspace_id : new_id();
  QString fingerprint = primary_fingerprint.isEmpty() ? new_id() : primary_fingerprint;
  return Workspace(WorkspaceMetadata(std::move(id), std::move(fingerprint), name, profession, description,
                                     now, now, std::nullopt, 1));
}

}  // namespace sw
