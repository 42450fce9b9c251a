/*
 * Keeps the links between cases and document contents in workspace_documents, where a link is
 * identified by its case and fingerprint. Unlinking only stamps unlinked_at, so a later link() can
 * revive the old row with its id and added_at; most reads and updates therefore filter on ACTIVE.
 * Rows are turned into records by from_row, which also counts them per thread. Changes of several
 * steps, such as moving the primary mark, run inside a single store write. Lists put the primary
 * first, then follow sort_order and added_at.
 */
#include "smart_workspace/infrastructure/persistence/document_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdint>

#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The order must match the positions read in from_row. upsert does not use this list, as it names
// its own columns and leaves out logical_document_id.
#define LINK_COLUMNS                                                                                         \
  "link_id, workspace_id, document_fingerprint, display_name, is_primary, sort_order, added_at, mime_kind, " \
  "index_kind, last_seen_at, is_missing, unlinked_at, logical_document_id"
// NULL and the empty string both mean "not unlinked". The parentheses keep the OR together when
// this is put after other conditions with AND.
#define ACTIVE "(unlinked_at IS NULL OR unlinked_at = '')"

// Each thread counts its own rows and the count is never reset here, so a measurement is the
// difference between two rows_read() calls made on the same thread.
thread_local std::uint64_t link_rows_read = 0;

WorkspaceDocument from_row(SQLite::Statement& st) {
  ++link_rows_read;
  WorkspaceDocument d;
  d.link_id = sql::text(st.getColumn(0));
  d.workspace_id = sql::text(st.getColumn(1));
  d.document_fingerprint = sql::text(st.getColumn(2));
  d.display_name = sql::text(st.getColumn(3));
  d.is_primary = sql::integer_or(st.getColumn(4), 0) != 0;
  d.sort_order = static_cast<int>(sql::integer_or(st.getColumn(5), 0));
  d.added_at = sql::time(st.getColumn(6));
  d.mime_kind = sql::text(st.getColumn(7));
  d.index_kind = sql::text(st.getColumn(8));
  d.last_seen_at = sql::opt_time(st.getColumn(9));
  d.is_missing = sql::integer_or(st.getColumn(10), 0) != 0;
  d.unlinked_at = sql::opt_time(st.getColumn(11));
  d.logical_document_id = sql::opt_text(st.getColumn(12));
  return d;
}

// Two columns keep their stored value when the link exists: added_at, which is not in the update
// part, and logical_document_id, which is not written at all. Changing the latter on a record and
// saving it has no effect on the row.
void upsert(SQLite::Database& db, const WorkspaceDocument& d) {
  sql::exec(
      db,
      "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, "
      "is_primary,"
      " sort_order, added_at, mime_kind, index_kind, last_seen_at, is_missing, unlinked_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (link_id) DO UPDATE SET"
      " workspace_id = excluded.workspace_id, document_fingerprint = excluded.document_fingerprint,"
      " display_name = excluded.display_name, is_primary = excluded.is_primary,"
      " sort_order = excluded.sort_order, mime_kind = excluded.mime_kind, index_kind = excluded.index_kind,"
      " last_seen_at = excluded.last_seen_at, is_missing = excluded.is_missing,"
      " unlinked_at = excluded.unlinked_at",
      d.link_id, d.workspace_id, d.document_fingerprint, d.display_name, d.is_primary, d.sort_order,
      d.added_at, d.mime_kind, d.index_kind, d.last_seen_at, d.is_missing, d.unlinked_at);
}

// A pair can have several rows over time, so the one added last is taken. With include_unlinked
// that may be an unlinked row even when an active one exists, which is why link() asks for active
// rows first.
std::optional<WorkspaceDocument> link_row(SQLite::Database& db, const QString& workspace_id,
                                          const QString& fingerprint, bool include_unlinked) {
  auto st = sql::query(db,
                       include_unlinked ? "SELECT " LINK_COLUMNS
                                          " FROM workspace_documents WHERE workspace_id = ?"
                                          " AND document_fingerprint = ? ORDER BY added_at DESC LIMIT 1"
                                        : "SELECT " LINK_COLUMNS
                                          " FROM workspace_documents WHERE workspace_id = ?"
                                          " AND document_fingerprint = ? AND " ACTIVE
                                          " ORDER BY added_at DESC LIMIT 1",
                       workspace_id, fingerprint);
  return sql::first_row(st, from_row);
}

}  // namespace

std::uint64_t WorkspaceDocumentRepository::rows_read() { return link_rows_read; }

// Adds a document to a case or refreshes its link. The values from the options replace those of a
// row found for the pair, while its link_id, added_at and logical_document_id survive. Everything
// runs in one write, so the order computed, the primary mark and the row belong together.
WorkspaceDocument WorkspaceDocumentRepository::link(const QString& workspace_id, const QString& fingerprint,
                                                    const QString& display_name,
                                                    const LinkOptions& options) const {
  return store_.write([&](SQLite::Database& db) {
    int sort_order = 0;
    if (options.sort_order) {
      sort_order = *options.sort_order;
    } else {
      // MAX over no rows still returns one row, holding NULL, so the first document of a case gets
      // 0. Active orders 0, 1 and 4 give 5. A link that is already active counts as well, so
      // linking it again without an order moves it to the end.
      auto st =
          sql::query(db, "SELECT MAX(sort_order) FROM workspace_documents WHERE workspace_id = ? AND " ACTIVE,
                     workspace_id);
      if (st.executeStep() && !st.getColumn(0).isNull())
        sort_order = static_cast<int>(st.getColumn(0).getInt64()) + 1;
    }
    // The old mark is cleared before the new row is written, on unlinked rows too, leaving at most
    // one primary. Without is_primary the other links keep theirs, but a relinked document loses
    // its own mark.
    if (options.is_primary)
      sql::exec(db, "UPDATE workspace_documents SET is_primary = 0 WHERE workspace_id = ?", workspace_id);

    const UtcTime now = utc_now();
    WorkspaceDocument document;
    // An active row of the pair wins over older unlinked ones, so reviving never trips
    // the one-active-link index.
    auto existing = link_row(db, workspace_id, fingerprint, false);
    // Only when no active row exists is an unlinked one looked up for reviving.
    if (!existing) existing = link_row(db, workspace_id, fingerprint, true);
    if (existing) {
      document = *existing;
    } else {
      document.link_id = new_id();
      document.workspace_id = workspace_id;
      document.document_fingerprint = fingerprint;
      document.added_at = now;
    }
    document.display_name = display_name;
    document.is_primary = options.is_primary;
    document.sort_order = sort_order;
    document.mime_kind = options.mime_kind;
    document.index_kind = options.index_kind;
    document.last_seen_at = now;
    document.is_missing = false;
    // Clearing the stamp is what makes a revived row active again; for a row that was active it
    // changes nothing.
    document.unlinked_at.reset();
    upsert(db, document);
    return document;
  });
}

const WorkspaceDocument& WorkspaceDocumentRepository::save(const WorkspaceDocument& document) const {
  store_.write([&](SQLite::Database& db) { upsert(db, document); });
  return document;
}

void WorkspaceDocumentRepository::touch_link(const QString& workspace_id, const QString& fingerprint,
                                             const TouchOptions& options) const {
  const UtcTime now = utc_now();
  store_.write([&](SQLite::Database& db) {
    // COALESCE keeps the stored value where NULL is bound, so only the given kinds and name are
    // replaced. last_seen_at and is_missing are set each time. An unlinked pair matches no row and
    // is not revived.
    sql::exec(db,
              "UPDATE workspace_documents SET last_seen_at = ?, is_missing = ?,"
              " mime_kind = COALESCE(?, mime_kind), index_kind = COALESCE(?, index_kind),"
              " display_name = COALESCE(?, display_name)"
              " WHERE workspace_id = ? AND document_fingerprint = ? AND " ACTIVE,
              now, options.is_missing, options.mime_kind, options.index_kind, options.display_name,
              workspace_id, fingerprint);
  });
}

void WorkspaceDocumentRepository::mark_missing(const QString& workspace_id,
                                               const QString& fingerprint) const {
  store_.write([&](SQLite::Database& db) {
    // last_seen_at is left alone and so still tells when the document was last found. touch_link
    // and link() can clear the flag again.
    sql::exec(
        db,
        "UPDATE workspace_documents SET is_missing = 1 WHERE workspace_id = ? AND document_fingerprint = ?"
        " AND " ACTIVE,
        workspace_id, fingerprint);
  });
}

std::optional<WorkspaceDocument> WorkspaceDocumentRepository::get_by_fingerprint(
    const QString& fingerprint) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<WorkspaceDocument> {
    // The search spans all cases and asks for no order: when several cases link the same content,
    // the caller must not rely on which link comes back.
    auto st = sql::query(db,
                         "SELECT " LINK_COLUMNS
                         " FROM workspace_documents WHERE document_fingerprint = ? AND " ACTIVE " LIMIT 1",
                         fingerprint);
    return sql::first_row(st, from_row);
  });
}

QList<WorkspaceDocument> WorkspaceDocumentRepository::list_for_workspace(const QString& workspace_id,
                                                                         bool include_missing) const {
  return store_.read([&](SQLite::Database& db) {
    // Room for every row first: a case of thousands of links grew its list a dozen
    // times, moving every link read so far each time.
    auto count =
        sql::query(db, "SELECT COUNT(*) FROM workspace_documents WHERE workspace_id = ?", workspace_id);
    QList<WorkspaceDocument> rows;
    // The count includes unlinked and missing links, so it can exceed the rows returned but leaves
    // enough room for them.
    if (count.executeStep()) rows.reserve(count.getColumn(0).getInt());
    auto st =
        sql::query(db,
                   include_missing
                       ? "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE workspace_id = ? AND " ACTIVE
                         " ORDER BY is_primary DESC, sort_order ASC, added_at ASC"
                       : "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE workspace_id = ? AND " ACTIVE
                         " AND is_missing = 0 ORDER BY is_primary DESC, sort_order ASC, added_at ASC",
                   workspace_id);
    while (st.executeStep()) rows.append(from_row(st));
    return rows;
  });
}

// The result follows the case's display order, not that of the fingerprints, and a fingerprint
// given twice does not repeat a link.
QList<WorkspaceDocument> WorkspaceDocumentRepository::list_for_workspace_of(
    const QString& workspace_id, const QStringList& fingerprints) const {
  if (fingerprints.isEmpty()) return {};
  // The whole list travels as one JSON text bound to one placeholder and unpacked by json_each, so
  // the statement stays the same for any number of fingerprints and does not run into SQLite's
  // limit on parameters.
  const QString wanted = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(fingerprints)).toJson(QJsonDocument::Compact));
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE workspace_id = ? AND " ACTIVE
                         " AND is_missing = 0 AND document_fingerprint IN (SELECT value FROM json_each(?))"
                         " ORDER BY is_primary DESC, sort_order ASC, added_at ASC",
                         workspace_id, wanted);
    return sql::all_rows(st, from_row);
  });
}

QList<WorkspaceDocument> WorkspaceDocumentRepository::list_unindexed(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    // The index is matched by fingerprint alone, without the case: content indexed through another
    // case counts as indexed here too, in keeping with the single search row per content.
    auto st =
        sql::query(db,
                   "SELECT " LINK_COLUMNS " FROM workspace_documents d WHERE workspace_id = ? AND " ACTIVE
                   " AND is_missing = 0 AND NOT EXISTS (SELECT 1 FROM search_documents s"
                   " WHERE s.document_fingerprint = d.document_fingerprint)"
                   " ORDER BY is_primary DESC, sort_order ASC, added_at ASC",
                   workspace_id);
    return sql::all_rows(st, from_row);
  });
}

// Sorting by workspace_id first keeps the links of a case next to each other, each group in its
// display order.
QList<WorkspaceDocument> WorkspaceDocumentRepository::list_all(bool include_missing) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st(db, include_missing
                                 ? "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE " ACTIVE
                                   " ORDER BY workspace_id, is_primary DESC, sort_order ASC, added_at ASC"
                                 : "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE " ACTIVE
                                   " AND is_missing = 0"
                                   " ORDER BY workspace_id, is_primary DESC, sort_order ASC, added_at ASC");
    return sql::all_rows(st, from_row);
  });
}

QHash<QString, WorkspaceDocument> WorkspaceDocumentRepository::primaries() const {
  QHash<QString, WorkspaceDocument> first;
  store_.read([&](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT " LINK_COLUMNS " FROM workspace_documents WHERE is_primary = 1 AND " ACTIVE
                         " ORDER BY workspace_id, sort_order ASC, added_at ASC");
    // Rows arrive in display order within a case, so keeping the first one seen picks the same
    // link as get_primary would, even if several are marked.
    for (const WorkspaceDocument& link : sql::all_rows(st, from_row))
      if (!first.contains(link.workspace_id)) first.insert(link.workspace_id, link);
  });
  return first;
}

// Works in two passes: a narrow one that picks link ids from three columns, then one that loads
// the full rows of those ids. For each case it takes links in display order up to and including
// the first one added after `settled`. With settled at 12:00, links added at 09:00, 13:00 and
// 14:00 yield the first two.
QList<WorkspaceDocument> WorkspaceDocumentRepository::list_first_added_since(const UtcTime& floor,
                                                                             const UtcTime& settled) const {
  return store_.read([&](SQLite::Database& db) {
    // Stored times begin with their date: a day earlier than `floor` keeps every row
    // of that day whatever its notation.
    const QString day = floor.add_seconds(-86400).to_iso().left(10);
    // The comparison is on text: for a floor on 10 March the bound is the date of 9 March, and a
    // longer text starting with that date sorts after it. Links somewhat older than `floor` can
    // thus be returned, and a caller needing the exact limit must check added_at.
    auto st = sql::query(db,
                         "SELECT link_id, workspace_id, added_at FROM workspace_documents WHERE " ACTIVE
                         " AND is_missing = 0 AND is_primary = 0 AND added_at >= ?"
                         " ORDER BY workspace_id, sort_order ASC, added_at ASC",
                         day);
    QStringList wanted;
    QString done_case;
    while (st.executeStep()) {
      const QString case_id = sql::text(st.getColumn(1));
      // Remembering one finished case is enough only because the rows are sorted by workspace_id.
      if (case_id == done_case) continue;
      wanted << sql::text(st.getColumn(0));
      // Times are compared as parsed values here, so differing notations of the same moment do not
      // matter. The link was added to the list before this test and therefore stays in it.
      if (sql::time(st.getColumn(2)).micros() > settled.micros()) done_case = case_id;
    }
    QList<WorkspaceDocument> links;
    if (wanted.isEmpty()) return links;
    const QString ids =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(wanted)).toJson(QJsonDocument::Compact));
    // IN does not keep the order of the ids, so the sorting is repeated.
    auto rows = sql::query(db,
                           "SELECT " LINK_COLUMNS
                           " FROM workspace_documents"
                           " WHERE link_id IN (SELECT value FROM json_each(?))"
                           " ORDER BY workspace_id, sort_order ASC, added_at ASC",
                           ids);
    return sql::all_rows(rows, from_row);
  });
}

std::optional<WorkspaceDocument> WorkspaceDocumentRepository::get_primary(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<WorkspaceDocument> {
    auto st = sql::query(db,
                         "SELECT " LINK_COLUMNS
                         " FROM workspace_documents WHERE workspace_id = ? AND is_primary = 1"
                         " AND " ACTIVE " ORDER BY sort_order ASC, added_at ASC LIMIT 1",
                         workspace_id);
    return sql::first_row(st, from_row);
  });
}

void WorkspaceDocumentRepository::set_primary(const QString& workspace_id, const QString& fingerprint) const {
  store_.write([&](SQLite::Database& db) {
    // Clearing comes first, as it covers every row of the case and would otherwise wipe the new
    // mark. If the fingerprint has no active link, the second update matches nothing and the case
    // is left without a primary.
    sql::exec(db, "UPDATE workspace_documents SET is_primary = 0 WHERE workspace_id = ?", workspace_id);
    sql::exec(
        db,
        "UPDATE workspace_documents SET is_primary = 1 WHERE workspace_id = ? AND document_fingerprint = ?"
        " AND " ACTIVE,
        workspace_id, fingerprint);
  });
}

// True only when an active link was changed, so a second call for the same pair returns false. The
// primary mark goes with the link and no other link takes it over.
bool WorkspaceDocumentRepository::unlink(const QString& workspace_id, const QString& fingerprint) const {
  const UtcTime now = utc_now();
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db,
                     "UPDATE workspace_documents SET unlinked_at = ?, is_primary = 0 WHERE workspace_id = ?"
                     " AND document_fingerprint = ? AND " ACTIVE,
                     now, workspace_id, fingerprint) > 0;
  });
}

void WorkspaceDocumentRepository::update_fingerprint(const QString& workspace_id,
                                                     const QString& old_fingerprint,
                                                     const QString& new_fingerprint,
                                                     const std::optional<QString>& display_name) const {
  store_.write([&](SQLite::Database& db) {
    // There is no ACTIVE filter, so unlinked rows of the pair follow to the new fingerprint and
    // can still be revived under it. A NULL name keeps the stored one. Rows in search_documents
    // are not touched.
    sql::exec(
        db,
        "UPDATE workspace_documents SET document_fingerprint = ?, display_name = COALESCE(?, display_name)"
        " WHERE workspace_id = ? AND document_fingerprint = ?",
        new_fingerprint, display_name, workspace_id, old_fingerprint);
  });
}

std::optional<WorkspaceDocument> WorkspaceDocumentRepository::get_link_row(const QString& workspace_id,
                                                                            const QString& fingerprint,
                                                                            bool include_unlinked) const {
  return store_.read(
      [&](SQLite::Database& db) { return link_row(db, workspace_id, fingerprint, include_unlinked); });
}

}  // namespace sw
