#pragma once
// Records of a case's documents: links, logical documents, versions, search rows
// and the case finder's hits.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "smart_workspace/domain/ids.h"

namespace sw {

// A file that belongs to a case, known by its content digest.
struct WorkspaceDocument {
  QString link_id;
  QString workspace_id;
  QString document_fingerprint;
  QString display_name;
  bool is_primary = false;
  int sort_order = 0;
  UtcTime added_at = utc_now();
  QString mime_kind = QStringLiteral("unknown");
  QString index_kind = QStringLiteral("indexed_only");
  std::optional<UtcTime> last_seen_at;
  bool is_missing = false;
  std::optional<UtcTime> unlinked_at;  // set: the link is inactive, the row stays
  std::optional<QString> logical_document_id;
};

// The seven lifecycle statuses of a logical document, in order.
const QStringList& all_lifecycle_statuses();

struct LogicalDocument {
  QString logical_document_id;
  QString workspace_id;
  QString title;
  std::optional<QString> doc_type;
  QString lifecycle_status = QStringLiteral("draft");
  std::optional<QString> current_version_id;
  UtcTime created_at = utc_now();
  UtcTime updated_at = utc_now();
};

struct DocumentVersion {
  QString version_id;
  QString logical_document_id;
  QString document_fingerprint;
  std::optional<QString> version_label;
  QString lifecycle_status = QStringLiteral("current");  // or "superseded"
  UtcTime created_at = utc_now();
};

struct SearchDocumentRow {
  QString search_id;
  std::optional<QString> workspace_id;
  std::optional<QString> document_fingerprint;
  std::optional<QString> logical_document_id;
  QString title;
  std::optional<QString> doc_type;
  std::optional<QString> lifecycle_status;
  std::optional<QString> mime_kind;
  std::optional<QString> folder_path;
  std::optional<UtcTime> last_accessed_at;
  std::optional<UtcTime> last_modified_at;
  double rank_boost = 0.0;
  std::optional<QString> content_text;
  std::optional<QString> text_source;  // "native", "ocr" or "empty"
};

// A case matched by its name, folder or client identity.
struct CaseSearchHit {
  QString workspace_id;
  QString name;
  QString file_number;
  QString client_name;
  QString id_number;
  QString folder_name;
  QString folder_path;
  bool folder_missing = false;
  bool is_empty = false;
};

// One file of a case in the case finder's file list.
struct CaseFileEntry {
  QString name;
  std::optional<QString> path;
  std::optional<QString> fingerprint;
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::WorkspaceDocument, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::LogicalDocument, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::DocumentVersion, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::SearchDocumentRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::CaseSearchHit, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sw::CaseFileEntry, Q_RELOCATABLE_TYPE);
