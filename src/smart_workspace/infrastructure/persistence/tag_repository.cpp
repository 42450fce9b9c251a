/*
 * Turns rows of the tags table into Tag values and back, and renumbers tags in bulk when the pages
 * beneath them change. Whole tags are written through one upsert keyed on tag_id, and edits of a
 * single tag load, change and save it inside one write call. Bulk renumbering takes two steps:
 * rows first go to negative page numbers, then to their final ones. A negative page is therefore a
 * mark that exists only within a transaction, and a tag at rest needs a positive page.
 */
#include "smart_workspace/infrastructure/persistence/tag_repository.h"

#include <algorithm>

#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The tags of one document of the case: those placed on it and those kept
// before documents were told apart (no document).
#define ON_DOCUMENT " AND (logical_document_id IS NULL OR logical_document_id = ?)"

// Moves the case's tags from each page to its new one (only the pairs `take` accepts),
// through negative pages, so the (case, document, name, page) rule never trips
// half-way. With a document, only that document's tags move.
template <typename Take>
int move_pages(SQLite::Database& db, const QString& workspace_id, const QMap<int, int>& page_map, Take take,
               const std::optional<QString>* document = nullptr) {
  // A null `document` pointer means no document filter at all, while a pointer to an empty
  // optional still filters and leaves only the tags of no document, since "= NULL" matches no row.
  int count = 0;
  SQLite::Statement park(
      db, document ? "UPDATE tags SET page_number = ? WHERE workspace_id = ? AND page_number = ?" ON_DOCUMENT
                   : "UPDATE tags SET page_number = ? WHERE workspace_id = ? AND page_number = ?");
  // The map must be one-to-one, or tags of one name could meet on one page. With {2: 3, 3: 2},
  // page 2 is parked on -3 and page 3 on -2; the flip then gives 3 and 2. Parked rows are
  // negative, so a later pair cannot pick them up again.
  for (auto it = page_map.constBegin(); it != page_map.constEnd(); ++it) {
    if (!take(it.key(), it.value())) continue;
    // A statement that has been stepped accepts no new bindings until it is reset.
    park.reset();
    if (document)
      sql::bind_all(park, -it.value(), workspace_id, it.key(), *document);
    else
      sql::bind_all(park, -it.value(), workspace_id, it.key());
    count += park.exec();
  }
  // Flips every negative row of the case, whatever its document; this is right only because no tag
  // rests on a negative page between transactions.
  sql::exec(db, "UPDATE tags SET page_number = -page_number WHERE workspace_id = ? AND page_number < 0",
            workspace_id);
  return count;
}

// The order is a contract: from_row reads these columns by index and upsert binds its values in
// the same order, so a new column has to be added in all three places, with one more placeholder.
#define TAG_COLUMNS \
  "tag_id, workspace_id, name, color, page_number, pos_x, pos_y, scale, created_at, logical_document_id"

Tag from_row(SQLite::Statement& st) {
  Tag t;
  t.tag_id = sql::text(st.getColumn(0));
  t.workspace_id = sql::text(st.getColumn(1));
  t.name = sql::text(st.getColumn(2));
  t.color = sql::opt_text(st.getColumn(3));
  t.page_number = static_cast<int>(sql::integer_or(st.getColumn(4), 1));
  t.pos_x = sql::real_or(st.getColumn(5), DEFAULT_TAG_POS_X);
  t.pos_y = sql::real_or(st.getColumn(6), DEFAULT_TAG_POS_Y);
  t.scale = sql::real_or(st.getColumn(7), DEFAULT_TAG_SCALE);
  t.created_at = sql::time(st.getColumn(8));
  t.logical_document_id = sql::opt_text(st.getColumn(9));
  return t;
}

// On a known tag_id the case and created_at of the stored row stay as they are. Only a clash on
// tag_id turns into an update; a clash on the name and page rule still fails.
void upsert(SQLite::Database& db, const Tag& t) {
  sql::exec(db,
            "INSERT INTO tags (" TAG_COLUMNS
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (tag_id) DO UPDATE SET name = excluded.name, color = excluded.color,"
            " page_number = excluded.page_number, pos_x = excluded.pos_x, pos_y = excluded.pos_y,"
            " scale = excluded.scale, logical_document_id = excluded.logical_document_id",
            t.tag_id, t.workspace_id, t.name, t.color, t.page_number, t.pos_x, t.pos_y, t.scale, t.created_at,
            t.logical_document_id);
}

std::optional<Tag> get_in(SQLite::Database& db, const QString& tag_id) {
  auto st = sql::query(db, "SELECT " TAG_COLUMNS " FROM tags WHERE tag_id = ?", tag_id);
  return sql::first_row(st, from_row);
}

// Runs `change` on the stored tag and writes it back within one write call, so no other write
// comes between the read and the save. An unknown id gives nullopt, and `change` is not run.
template <class F>
std::optional<Tag> modify(const LocalStore& store, const QString& tag_id, F&& change) {
  return store.write([&](SQLite::Database& db) -> std::optional<Tag> {
    auto tag = get_in(db, tag_id);
    if (!tag) return std::nullopt;
    change(*tag);
    upsert(db, *tag);
    return tag;
  });
}

}  // namespace

// The id is new, so the upsert behind save() acts as a plain insert here. Unlike update_position
// and update_scale, nothing is clamped.
Tag TagRepository::create(const QString& workspace_id, const QString& name, const TagOptions& options) const {
  Tag tag;
  tag.tag_id = new_id();
  tag.workspace_id = workspace_id;
  tag.name = name.trimmed();
  tag.page_number = options.page_number;
  tag.pos_x = options.pos_x;
  tag.pos_y = options.pos_y;
  tag.scale = options.scale;
  tag.color = options.color;
  tag.logical_document_id = options.logical_document_id;
  tag.created_at = utc_now();
  save(tag);
  return tag;
}

// Returns the caller's own object, not a copy, so the reference is valid only as long as the
// argument lives.
const Tag& TagRepository::save(const Tag& tag) const {
  store_.write([&](SQLite::Database& db) { upsert(db, tag); });
  return tag;
}

std::optional<Tag> TagRepository::get(const QString& tag_id) const {
  return store_.read([&](SQLite::Database& db) { return get_in(db, tag_id); });
}

QList<Tag> TagRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " TAG_COLUMNS
                         " FROM tags WHERE workspace_id = ?"
                         " ORDER BY page_number ASC, name COLLATE BINARY ASC",
                         workspace_id);
    return sql::all_rows(st, from_row);
  });
}

bool TagRepository::remove(const QString& tag_id) const {
  return store_.write(
      [&](SQLite::Database& db) { return sql::exec(db, "DELETE FROM tags WHERE tag_id = ?", tag_id) > 0; });
}

// The name is trimmed as in create(), so both agree on what is stored. The document is compared
// with IS, because "=" would never match a row whose document is NULL.
std::optional<Tag> TagRepository::get_by_name_and_page(
    const QString& workspace_id, const QString& name, int page_number,
    const std::optional<QString>& logical_document_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<Tag> {
    auto st = sql::query(db,
                         "SELECT " TAG_COLUMNS
                         " FROM tags WHERE workspace_id = ? AND name = ? AND page_number = ?"
                         " AND logical_document_id IS ? LIMIT 1",
                         workspace_id, name.trimmed(), page_number, logical_document_id);
    return sql::first_row(st, from_row);
  });
}

// Out-of-range values land on the nearest edge: x = 1.3 is stored as 1.0 and y = -0.2 as 0.0.
std::optional<Tag> TagRepository::update_position(const QString& tag_id, double x, double y) const {
  return modify(store_, tag_id, [&](Tag& tag) {
    tag.pos_x = std::clamp(x, 0.0, 1.0);
    tag.pos_y = std::clamp(y, 0.0, 1.0);
  });
}

std::optional<Tag> TagRepository::update_scale(const QString& tag_id, double scale) const {
  return modify(store_, tag_id,
                [&](Tag& tag) { tag.scale = std::clamp(scale, MIN_TAG_SCALE, MAX_TAG_SCALE); });
}

// Covers the tags of all documents on that page and leaves later pages where they are;
// delete_page_and_shift also closes the gap.
int TagRepository::delete_for_page(const QString& workspace_id, int page_number) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db, "DELETE FROM tags WHERE workspace_id = ? AND page_number = ?", workspace_id,
                     page_number);
  });
}

namespace {

// UNIQUE (case, name, page) is checked row by row during an UPDATE: park the moving
// tags on negative pages first, then bring them to their new pages.
int shift_in(SQLite::Database& db, const QString& workspace_id, int after_page_number, int delta) {
  // The count comes from this step; the second update touches the same rows again.
  const int moved =
      sql::exec(db, "UPDATE tags SET page_number = -page_number WHERE workspace_id = ? AND page_number > ?",
                workspace_id, after_page_number);
  // With after_page_number 3 and delta 2, page 4 is parked on -4 and lands on 4 + 2 = 6; with
  // delta -1 it lands on 3.
  sql::exec(db, "UPDATE tags SET page_number = -page_number + ? WHERE workspace_id = ? AND page_number < 0",
            delta, workspace_id);
  return moved;
}

}  // namespace

int TagRepository::shift_page_numbers(const QString& workspace_id, int after_page_number, int delta) const {
  // Nothing would move, so no write is opened.
  if (delta == 0) return 0;
  return store_.write(
      [&](SQLite::Database& db) { return shift_in(db, workspace_id, after_page_number, delta); });
}

int TagRepository::delete_page_and_shift(const QString& workspace_id, int page_number) const {
  return store_.write([&](SQLite::Database& db) {
    // The delete has to come first: the shift brings the next page's tags onto this number, where
    // a tag of the same name would break the uniqueness rule. Only these deleted rows are counted
    // in the result.
    const int removed = sql::exec(db, "DELETE FROM tags WHERE workspace_id = ? AND page_number = ?",
                                  workspace_id, page_number);
    shift_in(db, workspace_id, page_number, -1);
    return removed;
  });
}

// Moves the tags of all documents. Pages missing from the map keep their tags, whereas
// follow_page_map deletes them. A page mapped to itself is parked, restored and counted too.
int TagRepository::remap_page_numbers(const QString& workspace_id, const QMap<int, int>& page_map) const {
  if (page_map.isEmpty()) return 0;
  return store_.write([&](SQLite::Database& db) {
    return move_pages(db, workspace_id, page_map, [](int, int) { return true; });
  });
}

// With page_count 4 and the map {1: 1, 3: 2, 4: 3}, the tags of page 2 are deleted, those of page
// 3 go to 2 and those of page 4 to 3. Page 1 stays and is not counted. Tags beyond page_count are
// left alone.
int TagRepository::follow_page_map(const QString& workspace_id, int page_count,
                                   const QMap<int, int>& page_map,
                                   const std::optional<QString>& logical_document_id) const {
  return store_.write([&](SQLite::Database& db) {
    int count = 0;
    SQLite::Statement drop(db, "DELETE FROM tags WHERE workspace_id = ? AND page_number = ?" ON_DOCUMENT);
    // Dropping comes before moving, so tags of vanished pages cannot clash with those arriving on
    // their numbers. An empty map is no shortcut here: it clears pages 1 to page_count.
    for (int page = 1; page <= page_count; ++page) {
      if (page_map.contains(page)) continue;
      drop.reset();
      sql::bind_all(drop, workspace_id, page, logical_document_id);
      count += drop.exec();
    }
    count += move_pages(
        db, workspace_id, page_map,
        [page_count](int from, int to) { return from != to && from >= 1 && from <= page_count && to >= 1; },
        &logical_document_id);
    return count;
  });
}

}  // namespace sw
