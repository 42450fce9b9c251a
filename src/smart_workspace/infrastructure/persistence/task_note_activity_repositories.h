#pragma once
// Tasks, notes and the activity log of a case.
#include <QList>
#include <optional>

#include "smart_workspace/domain/activity.h"
#include "smart_workspace/domain/note.h"
#include "smart_workspace/domain/task.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

class TaskRepository {
 public:
  explicit TaskRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // Trimmed title and description, "pending", no due time.
  Task create(const QString& workspace_id, const QString& title,
              const QString& description = QString()) const;
  // Stamps updated_at; the case and created_at of a stored row stay.
  Task& save(Task& task) const;
  // Newest created_at first.
  QList<Task> list_for_workspace(const QString& workspace_id) const;
  // Every task of the account in one read, newest created_at first.
  QList<Task> list_all() const;
  std::optional<Task> get(const QString& task_id) const;
  bool remove(const QString& task_id) const;  // "delete"
  // Saves even when the status is unchanged.
  std::optional<Task> set_status(const QString& task_id, TaskStatus status) const;

 private:
  LocalStore store_;
};

class NoteRepository {
 public:
  explicit NoteRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  Note create(const QString& workspace_id, const QString& content) const;
  Note& save(Note& note) const;
  // Newest updated_at first.
  QList<Note> list_for_workspace(const QString& workspace_id) const;
  std::optional<Note> get(const QString& note_id) const;
  bool remove(const QString& note_id) const;  // "delete"

 private:
  LocalStore store_;
};

class ActivityRepository {
 public:
  explicit ActivityRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  Activity add(const QString& workspace_id, ActivityType activity_type, const QString& summary) const;
  // At most `limit`, newest first.
  QList<Activity> list_for_workspace(const QString& workspace_id, int limit = 50) const;

 private:
  LocalStore store_;
};

}  // namespace sw
