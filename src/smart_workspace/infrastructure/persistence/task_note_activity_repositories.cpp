/*
 * Persists tasks, notes and activity entries, each kind in its own table and tied to a case by
 * workspace_id. Creating a task or note fills in a new id and trimmed text, then goes through
 * save(), which stamps updated_at and upserts on the id. Activity entries are plain inserts with
 * no update path here. Reads map columns by position, so the column lists, the row readers and the
 * bound values have to keep the same order.
 */
#include "smart_workspace/infrastructure/persistence/task_note_activity_repositories.h"

#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// task_from_row reads these by index and upsert_task binds in this order; changing the list means
// changing both, as well as the number of placeholders.
#define TASK_COLUMNS "task_id, workspace_id, title, description, status, due_at, created_at, updated_at"
// Same contract as TASK_COLUMNS, here with note_from_row and the insert in NoteRepository::save.
#define NOTE_COLUMNS "note_id, workspace_id, content, created_at, updated_at"

Task task_from_row(SQLite::Statement& st) {
  Task t;
  t.task_id = sql::text(st.getColumn(0));
  t.workspace_id = sql::text(st.getColumn(1));
  t.title = sql::text(st.getColumn(2));
  t.description = sql::text(st.getColumn(3));
  // Status is kept as text; upsert_task writes it with to_text and this call turns it back.
  t.status = task_status_from_text(sql::text(st.getColumn(4)));
  t.due_at = sql::opt_time(st.getColumn(5));
  t.created_at = sql::time(st.getColumn(6));
  t.updated_at = sql::time(st.getColumn(7));
  return t;
}

// workspace_id and created_at are absent from the update part, so saving a known task_id cannot
// move the task to another case or change its creation time.
void upsert_task(SQLite::Database& db, const Task& t) {
  sql::exec(db,
            "INSERT INTO tasks (" TASK_COLUMNS
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (task_id) DO UPDATE SET title = excluded.title, description = excluded.description,"
            " status = excluded.status, due_at = excluded.due_at, updated_at = excluded.updated_at",
            t.task_id, t.workspace_id, t.title, t.description, to_text(t.status), t.due_at, t.created_at,
            t.updated_at);
}

// Takes the open database rather than the store, so that get() can call it inside a read and
// set_status() inside a write.
std::optional<Task> get_task(SQLite::Database& db, const QString& task_id) {
  auto st = sql::query(db, "SELECT " TASK_COLUMNS " FROM tasks WHERE task_id = ?", task_id);
  return sql::first_row(st, task_from_row);
}

Note note_from_row(SQLite::Statement& st) {
  Note n;
  n.note_id = sql::text(st.getColumn(0));
  n.workspace_id = sql::text(st.getColumn(1));
  n.content = sql::text(st.getColumn(2));
  n.created_at = sql::time(st.getColumn(3));
  n.updated_at = sql::time(st.getColumn(4));
  return n;
}

}  // namespace

// Status and due time are left at the defaults of Task. save() stamps updated_at again, so it can
// end up slightly later than created_at.
Task TaskRepository::create(const QString& workspace_id, const QString& title,
                            const QString& description) const {
  Task task;
  task.task_id = new_id();
  task.workspace_id = workspace_id;
  task.title = title.trimmed();
  task.description = description.trimmed();
  const UtcTime now = utc_now();
  task.created_at = now;
  task.updated_at = now;
  save(task);
  return task;
}

// The stamp goes into the caller's object, and the returned reference is that same object. It is
// set before the write, so it stays changed even if the write throws.
Task& TaskRepository::save(Task& task) const {
  task.updated_at = utc_now();
  store_.write([&](SQLite::Database& db) { upsert_task(db, task); });
  return task;
}

// Ordering by created_at keeps a task in its place when it is edited, unlike notes, which are
// ordered by their last change.
QList<Task> TaskRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st =
        sql::query(db, "SELECT " TASK_COLUMNS " FROM tasks WHERE workspace_id = ? ORDER BY created_at DESC",
                   workspace_id);
    return sql::all_rows(st, task_from_row);
  });
}

QList<Task> TaskRepository::list_all() const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT " TASK_COLUMNS " FROM tasks ORDER BY created_at DESC");
    return sql::all_rows(st, task_from_row);
  });
}

std::optional<Task> TaskRepository::get(const QString& task_id) const {
  return store_.read([&](SQLite::Database& db) { return get_task(db, task_id); });
}

// True only when a row was deleted; an unknown id gives false.
bool TaskRepository::remove(const QString& task_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db, "DELETE FROM tasks WHERE task_id = ?", task_id) > 0;
  });
}

// Reading and writing share one write call, so a change saved by someone else cannot slip in
// between and be overwritten. An unknown id gives nullopt and writes nothing.
std::optional<Task> TaskRepository::set_status(const QString& task_id, TaskStatus status) const {
  return store_.write([&](SQLite::Database& db) -> std::optional<Task> {
    auto task = get_task(db, task_id);
    if (!task) return std::nullopt;
    task->status = status;
    // Stamped by hand because this path calls upsert_task directly instead of save(), which would
    // open a second write inside this one.
    task->updated_at = utc_now();
    upsert_task(db, *task);
    return task;
  });
}

// Content is trimmed only here; save() stores it as given.
Note NoteRepository::create(const QString& workspace_id, const QString& content) const {
  Note note;
  note.note_id = new_id();
  note.workspace_id = workspace_id;
  note.content = content.trimmed();
  const UtcTime now = utc_now();
  note.created_at = now;
  note.updated_at = now;
  save(note);
  return note;
}

// Changes updated_at in the caller's object and returns that object. For a stored note_id only the
// content and updated_at are replaced; the case and created_at stay.
Note& NoteRepository::save(Note& note) const {
  note.updated_at = utc_now();
  store_.write([&](SQLite::Database& db) {
    sql::exec(
        db,
        "INSERT INTO notes (" NOTE_COLUMNS
        ") VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (note_id) DO UPDATE SET content = excluded.content, updated_at = excluded.updated_at",
        note.note_id, note.workspace_id, note.content, note.created_at, note.updated_at);
  });
  return note;
}

// Every save stamps updated_at, so a note that was just edited comes first in this list.
QList<Note> NoteRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st =
        sql::query(db, "SELECT " NOTE_COLUMNS " FROM notes WHERE workspace_id = ? ORDER BY updated_at DESC",
                   workspace_id);
    return sql::all_rows(st, note_from_row);
  });
}

std::optional<Note> NoteRepository::get(const QString& note_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<Note> {
    auto st = sql::query(db, "SELECT " NOTE_COLUMNS " FROM notes WHERE note_id = ?", note_id);
    return sql::first_row(st, note_from_row);
  });
}

bool NoteRepository::remove(const QString& note_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db, "DELETE FROM notes WHERE note_id = ?", note_id) > 0;
  });
}

// The summary is stored as passed, without trimming. The returned entry holds the same id and time
// as the row, since both are fixed before the write.
Activity ActivityRepository::add(const QString& workspace_id, ActivityType activity_type,
                                 const QString& summary) const {
  Activity activity{new_id(), workspace_id, activity_type, summary, utc_now()};
  store_.write([&](SQLite::Database& db) {
    sql::exec(db,
              "INSERT INTO activities (activity_id, workspace_id, activity_type, summary, created_at)"
              " VALUES (?, ?, ?, ?, ?)",
              activity.activity_id, workspace_id, to_text(activity_type), summary, activity.created_at);
  });
  return activity;
}

// The limit is applied by SQLite after sorting, so the oldest entries are the ones left out. A
// limit of 0 gives an empty list, and a negative one means no limit in SQLite.
QList<Activity> ActivityRepository::list_for_workspace(const QString& workspace_id, int limit) const {
  return store_.read([&](SQLite::Database& db) {
    auto st =
        sql::query(db,
                   "SELECT activity_id, workspace_id, activity_type, summary, created_at FROM activities"
                   " WHERE workspace_id = ? ORDER BY created_at DESC LIMIT ?",
                   workspace_id, limit);
    QList<Activity> result;
    while (st.executeStep()) {
      // The indexes follow the SELECT just above, which has no shared column macro; the braces
      // fill Activity in its member order, so both orders matter.
      result.append(Activity{sql::text(st.getColumn(0)), sql::text(st.getColumn(1)),
                             activity_type_from_text(sql::text(st.getColumn(2))), sql::text(st.getColumn(3)),
                             sql::time(st.getColumn(4))});
    }
    return result;
  });
}

}  // namespace sw
