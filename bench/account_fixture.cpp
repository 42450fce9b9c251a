/*
 * Fills a database with a synthetic account inside a single store.write call. Five loops insert
 * cases, deadlines, tasks, links and search rows, tied together by ids recomputed from the loop
 * index: case_id(i % size.cases) names the owning case and digest(i) the document. Random draws
 * come from the caller's generator in a fixed order, so the same seed, sizes and dates give the
 * same rows. size.cases must be positive if another count is, because it is the divisor.
 */
#include "account_fixture.h"

#include <iterator>

#include "smart_workspace/infrastructure/persistence/sql.h"

namespace bench {

namespace {

const char* const kWords[] = {"contract", "appeal",  "claim",    "lease",  "invoice", "motion",   "hearing",
                              "witness",  "estate",  "damages",  "notice", "reply",   "summary",  "evidence",
                              "judgment", "custody", "transfer", "permit", "tax",     "insurance"};

}  // namespace

// Four digits is a minimum width: 7 gives case-0007, while 12345 gives case-12345 uncut.
QString case_id(int i) { return QStringLiteral("case-%1").arg(i, 4, 10, QLatin1Char('0')); }

// Zero-padded, so 255 gives 62 zeros and then ff.
QString digest(int i) { return QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')); }

QString iso(const UtcTime& base, int day_offset, int second) {
  return base.add_days(day_offset).add_seconds(second).to_iso();
}

void populate_account(const sw::LocalStore& store, const AccountSize& size, std::mt19937& rng,
                      const AccountDates& dates) {
  const UtcTime& base = dates.base;
  store.write([&](SQLite::Database& db) {
    SQLite::Statement cases(
        db,
        "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at,"
        " profession) VALUES (?, ?, ?, ?, ?, 'general')");
    for (int i = 0; i < size.cases; ++i) {
      // SQLite refuses new bindings on a statement that was stepped and not reset, so the loops
      // reset before they bind.
      cases.reset();
      sw::sql::bind_all(cases, case_id(i), QStringLiteral("pending:") + case_id(i),
                        QStringLiteral("Case %1").arg(i), iso(base, i % 300), iso(base, i % 300, i));
      cases.exec();
    }
    SQLite::Statement deadlines(
        db,
        "INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, is_completed,"
        " created_at, updated_at, entity_id, sync_state, version)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?1, ?7, 2)");
    for (int i = 0; i < size.deadlines; ++i) {
      deadlines.reset();
      // The remainder is cast before the addition to keep the sum signed when first_deadline_day
      // is negative. deadline_days must be positive.
      const int day = dates.first_deadline_day + static_cast<int>(rng() % dates.deadline_days);
      // With base at midnight, i % 86400 cannot push the due time past the drawn day. Rows 0, 3, 6
      // and so on are the pending uploads.
      sw::sql::bind_all(deadlines, QStringLiteral("deadline-%1").arg(i), case_id(i % size.cases),
                        QStringLiteral("Deadline %1").arg(i), iso(base, day, i % 86400),
                        static_cast<int>(rng() % 4 == 0), iso(base, 0, i),
                        (i % 3) ? "synced" : "pending_upload");
      deadlines.exec();
    }
    SQLite::Statement tasks(
        db,
        "INSERT INTO tasks (task_id, workspace_id, title, description, status, created_at,"
        " updated_at) VALUES (?1, ?2, ?3, '', 'pending', ?4, ?4)");
    for (int i = 0; i < size.tasks; ++i) {
      tasks.reset();
      sw::sql::bind_all(tasks, QStringLiteral("task-%1").arg(i), case_id(i % size.cases),
                        QStringLiteral("Task %1").arg(i), iso(base, i % 60, i));
      tasks.exec();
    }
    SQLite::Statement links(
        db,
        "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint,"
        " display_name, is_primary, sort_order, added_at, mime_kind, index_kind, last_seen_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pdf', 'openable', ?7)");
    for (int i = 0; i < size.links; ++i) {
      links.reset();
      // With 200 cases, links 0 to 199 are primary, and link 437 goes to case 37 with sort order
      // 2.
      sw::sql::bind_all(links, QStringLiteral("link-%1").arg(i), case_id(i % size.cases), digest(i),
                        QStringLiteral("document-%1.pdf").arg(i), static_cast<int>(i < size.cases),
                        i / size.cases, iso(base, i % 500, i));
      links.exec();
    }
    SQLite::Statement rows(
        db,
        "INSERT INTO search_documents (search_id, workspace_id, document_fingerprint, title,"
        " doc_type, lifecycle_status, mime_kind, last_accessed_at, last_modified_at, rank_boost,"
        " content_text, text_source) VALUES (?1, ?2, ?1, ?3, 'openable', 'draft', 'pdf', ?4, ?4, 0,"
        " ?5, 'native')");
    for (int i = 0; i < size.search_rows; ++i) {
      QString text;
      for (int w = 0; w < 60; ++w)
        text += QLatin1String(kWords[rng() % std::size(kWords)]) + QLatin1Char(' ');
      rows.reset();
      // Row i shares its digest and case with link i, so it describes a linked document while i is
      // below size.links.
      sw::sql::bind_all(
          rows, digest(i), case_id(i % size.cases),
          QStringLiteral("Document %1 %2").arg(i).arg(QLatin1String(kWords[i % std::size(kWords)])),
          iso(base, i % 600, i), text);
      rows.exec();
    }
  });
}

}  // namespace bench
