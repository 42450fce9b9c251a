// Case service: logical documents, their versions and the local search index.
#include <QDir>
#include <QFileInfo>

#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "utils/pdf_text_service.h"

namespace sw {

namespace {

// A string literal, so it joins the SQL text on either side of it. Both NULL and an empty
// unlinked_at mean the link is in force, and the outer parentheses keep the OR together when the
// condition follows an AND.
#define ACTIVE_LINK "(unlinked_at IS NULL OR unlinked_at = '')"

std::optional<QString> non_empty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

LogicalDocumentService::LogicalDocumentService(LocalStore store)
    : store_(store), logical_(store), versions_(store), documents_(store), search_(store) {}

// Calling this again for a link that already names an existing document returns that document and
// writes nothing. A link whose document can no longer be found gets a new one.
LogicalDocument LogicalDocumentService::ensure_for_attachment(const QString& workspace_id,
                                                              const QString& fingerprint,
                                                              const QString& display_name) const {
  // One transaction: a document, its first version and the links naming it appear together or not at all.
  return store_.write([&](SQLite::Database& db) {
    const auto link = documents_.get_link_row(workspace_id, fingerprint);
    if (link && link->logical_document_id) {
      if (auto existing = logical_.get(*link->logical_document_id)) return *existing;
    }
    // The document has to exist first because the version is stored under its id. It is then saved
    // a second time, now naming that version as its current one.
    LogicalDocument document = logical_.create(workspace_id, display_name);
    const DocumentVersion version =
        versions_.create_current(document.logical_document_id, fingerprint, QStringLiteral("Current"));
    document.current_version_id = version.version_id;
    logical_.save(document);
    sql::exec(db,
              "UPDATE workspace_documents SET logical_document_id = ? WHERE workspace_id = ?"
              " AND document_fingerprint = ? AND " ACTIVE_LINK,
              document.logical_document_id, workspace_id, fingerprint);
    return document;
  });
}

// An unknown status throws before anything is read, and an unknown document gives no value. After
// the document is saved, the search row is brought in line so that results show the new status
// without a full reindex.
std::optional<LogicalDocument> LogicalDocumentService::set_lifecycle_status(
    const QString& logical_document_id, const QString& status) const {
  if (!all_lifecycle_statuses().contains(status))
    throw ValueError(QStringLiteral("Unknown lifecycle status: %1").arg(status));
  auto document = logical_.get(logical_document_id);
  if (!document) return std::nullopt;
  document->lifecycle_status = status;
  document->updated_at = utc_now();
  logical_.save(*document);

  // The row keeps its text and folder until the next full reindex: only the status moves.
  const auto link = store_.read([&](SQLite::Database& db) -> std::optional<std::pair<QString, QString>> {
    auto st = sql::query(db,
                         "SELECT document_fingerprint, display_name FROM workspace_documents"
                         " WHERE logical_document_id = ? AND " ACTIVE_LINK " ORDER BY added_at LIMIT 1",
                         logical_document_id);
    if (!st.executeStep()) return std::nullopt;
    return std::make_pair(sql::text(st.getColumn(0)), sql::text(st.getColumn(1)));
  });
  if (link) {
    const int updated = store_.write([&](SQLite::Database& db) {
      return sql::exec(db,
                       "UPDATE search_documents SET lifecycle_status = ?, logical_document_id = ?,"
                       " workspace_id = ? WHERE document_fingerprint = ?",
                       status, logical_document_id, document->workspace_id, link->first);
    });
    // No row was changed, so this content is not in the index yet. The new row gets a title and
    // the status but no text, because neither a file path nor a folder is passed on.
    if (updated == 0) {
      IndexArgs args;
      args.workspace_id = document->workspace_id;
      args.fingerprint = link->first;
      args.title = link->second;
      args.logical_document_id = logical_document_id;
      args.lifecycle_status = status;
      index_attachment(args);
    }
  }
  return document;
}

QList<DocumentVersion> LogicalDocumentService::list_versions(const QString& logical_document_id) const {
  return versions_.list_for_logical_document(logical_document_id);
}

std::optional<LogicalDocument> LogicalDocumentService::get_logical(const QString& logical_document_id) const {
  return logical_.get(logical_document_id);
}

// The old version is not made current again: a new version with the same fingerprint is added, so
// the history keeps growing forward. The document goes back to draft. No value is returned when
// the version or its document is unknown.
std::optional<LogicalDocument> LogicalDocumentService::restore_version(const QString& version_id) const {
  // One transaction: the new current version and the document pointing at it go together.
  return store_.write([&](SQLite::Database&) -> std::optional<LogicalDocument> {
    const auto old = versions_.get(version_id);
    if (!old) return std::nullopt;
    auto document = logical_.get(old->logical_document_id);
    if (!document) return std::nullopt;
    // A version without a label is named by the first eight characters of its id: "a1b2c3d4e5"
    // gives "Restored from a1b2c3d4".
    const QString label =
        old->version_label && !old->version_label->isEmpty() ? *old->version_label : old->version_id.left(8);
    const DocumentVersion restored = versions_.create_current(
        document->logical_document_id, old->document_fingerprint, QStringLiteral("Restored from ") + label);
    document->current_version_id = restored.version_id;
    document->lifecycle_status = QStringLiteral("draft");
    document->updated_at = utc_now();
    logical_.save(*document);
    return document;
  });
}

// The row is complete before the index is touched, so an exception while a PDF is read leaves the
// stored row as it was.
SearchDocumentRow LogicalDocumentService::index_attachment(const IndexArgs& args) const {
  return search_.upsert(search_row(args));
}

// Builds the row without storing it. The kinds come from the title's extension unless the caller
// supplies them, and the text comes from the case and, for a PDF, from the file itself, which
// makes this the slow part of indexing.
SearchDocumentRow LogicalDocumentService::search_row(const IndexArgs& args) const {
  SearchDocumentRow row;
  if (file_suffix(args.title).isEmpty()) {
    row.mime_kind = QStringLiteral("unknown");
    row.doc_type = QStringLiteral("indexed");
  } else {
    const auto [mime, index] = classify_path(args.title);
    row.mime_kind = mime;
    row.doc_type = index;
  }
  if (args.mime_kind) row.mime_kind = args.mime_kind;
  if (args.doc_type) row.doc_type = args.doc_type;

  // No value and an empty path mean different things here. With no value, the title is looked up
  // in the folder; an empty path skips that lookup and, as it does not end in ".pdf", reads
  // nothing.
  std::optional<QString> file = args.file_path;
  if (!file && args.folder_path && !args.title.isEmpty()) {
    const QString candidate = QDir(*args.folder_path).filePath(args.title);
    if (QFileInfo(candidate).isFile()) file = candidate;
  }
  std::optional<QString> text;
  if (file && file->endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
    bool cut_short = false;
    auto [content, source] = pdf_text::index_pdf_file(*file, true, args.cancelled, &cut_short);
    // A text the stop cut short is no text: the file stays unread for the next run.
    if (cut_short) throw RuntimeError(QStringLiteral("The reading of %1 was stopped").arg(args.title));
    row.text_source = source;
    text = non_empty(content);
  }
  // The case's text goes in front of the file's, so a search for the client also finds the case's
  // documents. Case text "A" and PDF text "B" give "A", a line break, then "B"; with neither,
  // content_text stays unset.
  const QString case_text = args.case_search_text.value_or(QString());
  if (!case_text.isEmpty() && text)
    row.content_text = case_text + QLatin1Char('\n') + *text;
  else if (text)
    row.content_text = text;
  else if (!case_text.isEmpty() && args.case_search_text)
    row.content_text = case_text;

  // The fingerprint is both the row's id and its document key, so the same content indexed again
  // carries the same id. set_lifecycle_status relies on the key to find the row.
  row.search_id = args.fingerprint;
  row.document_fingerprint = args.fingerprint;
  row.workspace_id = args.workspace_id;
  row.logical_document_id = args.logical_document_id;
  row.title = args.title;
  row.lifecycle_status = args.lifecycle_status;
  row.folder_path = args.folder_path;
  row.rank_boost = 0.0;
  return row;
}

// A blank query gives an empty result here and is not passed on to the index.
QList<SearchDocumentRow> SearchService::search_case(const QString& query, const QString& workspace_id,
                                                    int limit) const {
  if (query.trimmed().isEmpty()) return {};
  return search_.search(query, workspace_id, limit);
}

// Passing no case id is what widens the search beyond one case.
QList<SearchDocumentRow> SearchService::search_global(const QString& query, int limit) const {
  if (query.trimmed().isEmpty()) return {};
  return search_.search(query, std::nullopt, limit);
}

void SearchService::index_workspace(WorkspaceService& service, const QString& workspace_id) const {
  // The third argument must stay false: load_snapshot would otherwise call
  // reindex_workspace_search, which leads back here without end. The last one has links to missing
  // files checked first, so the loop works on the list after that check.
  const WorkspaceSnapshot snapshot = service.load_snapshot(workspace_id, std::nullopt, false, true);
  const std::optional<QString> folder = get_folder_path(snapshot.workspace.metadata.description);
  QString case_text;
  // Without the case's text the documents are still indexed, by their titles and their own
  // content.
  try {
    case_text = service.case_search_text(snapshot.workspace);
  } catch (const std::exception&) {
  }
  const LogicalDocumentService logical(service.store());
  // An exception from one document ends the loop, and the links after it are not reached.
  // load_snapshot catches that; a direct call to reindex_workspace_search passes it on to its
  // caller.
  for (const WorkspaceDocument& link : snapshot.documents) {
    LogicalDocumentService::IndexArgs args;
    args.workspace_id = workspace_id;
    args.fingerprint = link.document_fingerprint;
    args.title = link.display_name;
    args.logical_document_id = link.logical_document_id;
    // Without a logical document the status keeps the default of IndexArgs.
    if (link.logical_document_id) {
      if (const auto document = logical.get_logical(*link.logical_document_id))
        args.lifecycle_status = document->lifecycle_status;
    }
    args.folder_path = folder;
    args.file_path = service.resolve_path(link.document_fingerprint);
    if (!args.file_path) args.file_path = QString();  // the known path only; no lookup in the folder
    args.doc_type = link.index_kind;
    args.mime_kind = link.mime_kind;
    args.case_search_text = case_text;
    logical.index_attachment(args);
  }
}

// --- the case service's side ---

bool WorkspaceService::set_document_lifecycle(const QString& workspace_id, const QString& fingerprint,
                                              const QString& status) {
  // Checked before the link is looked up, so an unknown status throws even for a document that is
  // not in the case.
  if (!all_lifecycle_statuses().contains(status))
    throw ValueError(QStringLiteral("Unknown lifecycle status: %1").arg(status));
  const auto link = documents_.get_link_row(workspace_id, fingerprint);
  // A link marked missing, or one without a logical document, has no status to set; false tells
  // the caller so.
  if (!link || link->is_missing || !link->logical_document_id) return false;
  LogicalDocumentService(store_).set_lifecycle_status(*link->logical_document_id, status);
  return true;
}

// No value covers several cases alike: no link, a link marked missing, no logical document named,
// or one that is not found.
std::optional<QString> WorkspaceService::get_document_lifecycle(const QString& workspace_id,
                                                                const QString& fingerprint) const {
  const auto link = documents_.get_link_row(workspace_id, fingerprint);
  if (!link || link->is_missing || !link->logical_document_id) return std::nullopt;
  const auto document = LogicalDocumentService(store_).get_logical(*link->logical_document_id);
  if (!document) return std::nullopt;
  return document->lifecycle_status;
}

// The versions belong to the logical document, so the link is followed to it first. A document
// without one has an empty list, not an error.
QList<DocumentVersion> WorkspaceService::list_document_versions(const QString& workspace_id,
                                                                const QString& fingerprint) const {
  const auto link = documents_.get_link_row(workspace_id, fingerprint);
  if (!link || link->is_missing || !link->logical_document_id) return {};
  return LogicalDocumentService(store_).list_versions(*link->logical_document_id);
}

// False means that the version, or the document it belongs to, was not found.
bool WorkspaceService::restore_document_version(const QString& version_id) {
  return LogicalDocumentService(store_).restore_version(version_id).has_value();
}

// Safe to repeat for the same link: once it names an existing document, the same id comes back.
QString WorkspaceService::ensure_logical_document(const QString& workspace_id, const QString& fingerprint,
                                                  const QString& display_name) {
  return LogicalDocumentService(store_)
      .ensure_for_attachment(workspace_id, fingerprint, display_name)
      .logical_document_id;
}

// At most 25 rows are asked for, as in search_all.
QList<SearchDocumentRow> WorkspaceService::search_workspace(const QString& workspace_id,
                                                            const QString& query) const {
  return SearchService(store_).search_case(query, workspace_id, 25);
}

QList<SearchDocumentRow> WorkspaceService::search_all(const QString& query) const {
  return SearchService(store_).search_global(query, 25);
}

// The service passes itself along because the indexing calls back for the snapshot, the case's
// text and the known paths.
void WorkspaceService::reindex_workspace_search(const QString& workspace_id) {
  SearchService(store_).index_workspace(*this, workspace_id);
}

}  // namespace sw
