/*
 * Stores logical documents, their versions and the rows of the local search index, each through
 * its own repository over a LocalStore. Reads select a fixed column list and hand each row to a
 * matching from_row function, so list and function must change together. Writes are upserts keyed
 * by the row id, and the columns missing from their update part are fixed once the row exists. The
 * search side keeps one row per document fingerprint and builds its query from the words typed.
 */
#include "smart_workspace/infrastructure/persistence/document_history_repositories.h"

#include <string>

#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// These lists are macros holding string literals, so the compiler joins them with the SQL text
// around them. The from_row functions read by position and the inserts bind in the same order: a
// column added or moved here must also change there, along with the number of placeholders.
#define LOGICAL_COLUMNS                                                                                    \
  "logical_document_id, workspace_id, title, doc_type, lifecycle_status, current_version_id, created_at, " \
  "updated_at"
#define VERSION_COLUMNS \
  "version_id, logical_document_id, document_fingerprint, version_label, lifecycle_status, created_at"
#define SEARCH_COLUMNS                                                                                      \
  "search_id, workspace_id, document_fingerprint, logical_document_id, title, doc_type, lifecycle_status, " \
  "mime_kind, folder_path, last_accessed_at, last_modified_at, rank_boost, content_text, text_source"

// Positions 0 to 7 follow LOGICAL_COLUMNS. The kind and the current version are read as optional,
// so a document without a version yet comes back with current_version_id absent.
LogicalDocument logical_from_row(SQLite::Statement& st) {
  LogicalDocument d;
  d.logical_document_id = sql::text(st.getColumn(0));
  d.workspace_id = sql::text(st.getColumn(1));
  d.title = sql::text(st.getColumn(2));
  d.doc_type = sql::opt_text(st.getColumn(3));
  d.lifecycle_status = sql::text(st.getColumn(4));
  d.current_version_id = sql::opt_text(st.getColumn(5));
  d.created_at = sql::time(st.getColumn(6));
  d.updated_at = sql::time(st.getColumn(7));
  return d;
}

DocumentVersion version_from_row(SQLite::Statement& st) {
  DocumentVersion v;
  v.version_id = sql::text(st.getColumn(0));
  v.logical_document_id = sql::text(st.getColumn(1));
  v.document_fingerprint = sql::text(st.getColumn(2));
  v.version_label = sql::opt_text(st.getColumn(3));
  v.lifecycle_status = sql::text(st.getColumn(4));
  v.created_at = sql::time(st.getColumn(5));
  return v;
}

// Shared by create_current and save, and run inside the caller's write. On a known version_id the
// document, fingerprint and created_at stay as first stored, so a version cannot be moved to other
// contents by saving it again.
void upsert_version(SQLite::Database& db, const DocumentVersion& v) {
  sql::exec(db,
            "INSERT INTO document_versions (" VERSION_COLUMNS
            ") VALUES (?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (version_id) DO UPDATE SET version_label = excluded.version_label,"
            " lifecycle_status = excluded.lifecycle_status",
            v.version_id, v.logical_document_id, v.document_fingerprint, v.version_label, v.lifecycle_status,
            v.created_at);
}

SearchDocumentRow search_from_row(SQLite::Statement& st) {
  SearchDocumentRow r;
  r.search_id = sql::text(st.getColumn(0));
  r.workspace_id = sql::opt_text(st.getColumn(1));
  r.document_fingerprint = sql::opt_text(st.getColumn(2));
  r.logical_document_id = sql::opt_text(st.getColumn(3));
  r.title = sql::text(st.getColumn(4));
  r.doc_type = sql::opt_text(st.getColumn(5));
  r.lifecycle_status = sql::opt_text(st.getColumn(6));
  r.mime_kind = sql::opt_text(st.getColumn(7));
  r.folder_path = sql::opt_text(st.getColumn(8));
  r.last_accessed_at = sql::opt_time(st.getColumn(9));
  r.last_modified_at = sql::opt_time(st.getColumn(10));
  // A NULL rank reads as 0.0, the neutral value for the ordering in search().
  r.rank_boost = sql::real_or(st.getColumn(11), 0.0);
  r.content_text = sql::opt_text(st.getColumn(12));
  r.text_source = sql::opt_text(st.getColumn(13));
  return r;
}

}  // namespace

LogicalDocument LogicalDocumentRepository::create(const QString& workspace_id, const QString& title,
                                                  const std::optional<QString>& doc_type,
                                                  const QString& lifecycle_status) const {
  LogicalDocument d;
  d.logical_document_id = new_id();
  d.workspace_id = workspace_id;
  d.title = title;
  d.doc_type = doc_type;
  d.lifecycle_status = lifecycle_status;
  // One reading of the clock serves both fields, so a new document has created_at equal to
  // updated_at.
  const UtcTime now = utc_now();
  d.created_at = now;
  d.updated_at = now;
  save(d);
  return d;
}

const LogicalDocument& LogicalDocumentRepository::save(const LogicalDocument& d) const {
  store_.write([&](SQLite::Database& db) {
    // workspace_id and created_at are absent from the update part: saving a stored document under
    // another case does not move it. As updated_at comes from the record, a caller that wants the
    // document to rise in list_for_workspace must set it before saving.
    sql::exec(
        db,
        "INSERT INTO logical_documents (" LOGICAL_COLUMNS
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (logical_document_id) DO UPDATE SET title = excluded.title, doc_type = "
        "excluded.doc_type,"
        " lifecycle_status = excluded.lifecycle_status, current_version_id = excluded.current_version_id,"
        " updated_at = excluded.updated_at",
        d.logical_document_id, d.workspace_id, d.title, d.doc_type, d.lifecycle_status, d.current_version_id,
        d.created_at, d.updated_at);
  });
  return d;
}

std::optional<LogicalDocument> LogicalDocumentRepository::get(const QString& logical_document_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<LogicalDocument> {
    auto st =
        sql::query(db, "SELECT " LOGICAL_COLUMNS " FROM logical_documents WHERE logical_document_id = ?",
                   logical_document_id);
    return sql::first_row(st, logical_from_row);
  });
}

QList<LogicalDocument> LogicalDocumentRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " LOGICAL_COLUMNS
                         " FROM logical_documents WHERE workspace_id = ?"
                         " ORDER BY updated_at DESC",
                         workspace_id);
    return sql::all_rows(st, logical_from_row);
  });
}

DocumentVersion DocumentVersionRepository::create_current(const QString& logical_document_id,
                                                          const QString& fingerprint,
                                                          const std::optional<QString>& version_label) const {
  DocumentVersion v;
  v.version_id = new_id();
  v.logical_document_id = logical_document_id;
  v.document_fingerprint = fingerprint;
  v.version_label = version_label;
  v.lifecycle_status = QStringLiteral("current");
  v.created_at = utc_now();
  // The order matters: the update hits whatever is current for this document, so run after the
  // insert it would supersede the new version too. Only document_versions changes here;
  // current_version_id of the logical document is written by LogicalDocumentRepository::save.
  store_.write([&](SQLite::Database& db) {
    sql::exec(db,
              "UPDATE document_versions SET lifecycle_status = 'superseded'"
              " WHERE logical_document_id = ? AND lifecycle_status = 'current'",
              logical_document_id);
    upsert_version(db, v);
  });
  return v;
}

const DocumentVersion& DocumentVersionRepository::save(const DocumentVersion& version) const {
  store_.write([&](SQLite::Database& db) { upsert_version(db, version); });
  return version;
}

QList<DocumentVersion> DocumentVersionRepository::list_for_logical_document(
    const QString& logical_document_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " VERSION_COLUMNS
                         " FROM document_versions WHERE logical_document_id = ?"
                         " ORDER BY created_at DESC",
                         logical_document_id);
    return sql::all_rows(st, version_from_row);
  });
}

std::optional<DocumentVersion> DocumentVersionRepository::get(const QString& version_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<DocumentVersion> {
    auto st =
        sql::query(db, "SELECT " VERSION_COLUMNS " FROM document_versions WHERE version_id = ?", version_id);
    return sql::first_row(st, version_from_row);
  });
}

// Chooses the row id first, then writes the whole row under it. A stored row with the same
// fingerprint decides the id, next the id given by the caller, and last a new one. For example, a
// record with id "b" whose fingerprint is already stored under "a" updates row "a".
SearchDocumentRow SearchRepository::upsert(const SearchDocumentRow& input) const {
  SearchDocumentRow row = input;
  const UtcTime now = utc_now();
  store_.write([&](SQLite::Database& db) {
    QString search_id = row.search_id;
    bool found = false;
    // A record without a fingerprint cannot be matched by content, so with an empty search_id it
    // adds a new row on each call. The lookup sits in the same write as the upsert, so both work
    // on the same state of the table.
    if (row.document_fingerprint) {
      auto st =
          sql::query(db, "SELECT search_id FROM search_documents WHERE document_fingerprint = ? LIMIT 1",
                     *row.document_fingerprint);
      if (st.executeStep()) {
        search_id = sql::text(st.getColumn(0));
        found = true;
      }
    }
    if (!found && search_id.isEmpty()) search_id = new_id();
    // Unlike the two tables above, every column but the id is replaced on conflict. Absent values
    // therefore overwrite stored ones, content_text included, and a caller must pass the complete
    // row. Absent access and modification times become the present time.
    sql::exec(db,
              "INSERT INTO search_documents (" SEARCH_COLUMNS
              ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
              " ON CONFLICT (search_id) DO UPDATE SET workspace_id = excluded.workspace_id,"
              " document_fingerprint = excluded.document_fingerprint,"
              " logical_document_id = excluded.logical_document_id, title = excluded.title,"
              " doc_type = excluded.doc_type, lifecycle_status = excluded.lifecycle_status,"
              " mime_kind = excluded.mime_kind, folder_path = excluded.folder_path,"
              " last_accessed_at = excluded.last_accessed_at, last_modified_at = excluded.last_modified_at,"
              " rank_boost = excluded.rank_boost, content_text = excluded.content_text,"
              " text_source = excluded.text_source",
              search_id, row.workspace_id, row.document_fingerprint, row.logical_document_id, row.title,
              row.doc_type, row.lifecycle_status, row.mime_kind, row.folder_path,
              row.last_accessed_at.value_or(now), row.last_modified_at.value_or(now), row.rank_boost,
              row.content_text, row.text_source);
  });
  return input;
}

// Words are joined with AND and the four columns with OR, so each word must occur somewhere but
// not all in the same column: "draft lease" finds a row with the status "draft" and "lease" in its
// title.
QList<SearchDocumentRow> SearchRepository::search(const QString& query,
                                                  const std::optional<QString>& workspace_id,
                                                  int limit) const {
  QStringList words;
  for (const QString& part : query.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    words << part.toLower();
  // Without this return a blank query would add no word condition and list the whole index up to
  // the limit.
  if (words.isEmpty()) return {};
  // An empty case id means the same as none: search all cases.
  const bool by_case = workspace_id && !workspace_id->isEmpty();

  // The statement's shape depends only on the number of words; every value is bound.
  // LIKE folds ASCII letters by itself, as lower() would (and neither folds others),
  // so the columns are compared as stored: several times faster on long texts.
  std::string text = "SELECT " SEARCH_COLUMNS " FROM search_documents WHERE 1 = 1";
  if (by_case) text += " AND workspace_id = ?";
  // Each word adds four placeholders. A NULL column makes its LIKE yield NULL, which does not stop
  // another column from matching.
  for (qsizetype i = 0; i < words.size(); ++i) {
    text +=
        " AND (title LIKE ? ESCAPE '\\' OR doc_type LIKE ? ESCAPE '\\'"
        " OR lifecycle_status LIKE ? ESCAPE '\\' OR content_text LIKE ? ESCAPE '\\')";
  }
  text += " ORDER BY rank_boost DESC, last_accessed_at DESC LIMIT ?";

  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st(db, text);
    // SQLite numbers parameters from 1, hence the increment before each bind. The order must
    // follow the text built above: case, four times each word, limit. Two words within a case bind
    // 1 + 8 + 1 = 10 values.
    int index = 0;
    if (by_case) sql::bind_one(st, ++index, *workspace_id);
    for (const QString& word : words) {
      const QString pattern = sql::like_contains_pattern(word);
      for (int column = 0; column < 4; ++column) sql::bind_one(st, ++index, pattern);
    }
    sql::bind_one(st, ++index, limit);
    return sql::all_rows(st, search_from_row);
  });
}

void SearchRepository::delete_for_workspace(const QString& workspace_id) const {
  store_.write([&](SQLite::Database& db) {
    // Rows stored without a case have a NULL workspace_id, which equals nothing in SQL, so they
    // stay.
    sql::exec(db, "DELETE FROM search_documents WHERE workspace_id = ?", workspace_id);
  });
}

}  // namespace sw
