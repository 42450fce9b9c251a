#pragma once
// Shared pieces of the workspace panel's view tests: the language tables as
// translators, small records and a snapshot with a few of everything, and a window
// that records what the panel asks of it.
#include <QColor>
#include <QImage>
#include <stdexcept>

#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/deadline_fixtures.h"
#include "translations/translation_manager.h"

namespace panel_tests {

using namespace deadline_tests;

// The lambda keeps a pointer to the table, not a copy, so the table must outlive the translator. A
// key with no entry comes back as itself.
inline sw::Translator table(const char* language) {
  const TranslationTable* t = &TranslationManager::table_for(QString::fromLatin1(language));
  return [t](const QString& key) { return t->value(key, key); };
}

inline sw::WorkspaceSnapshot snapshot_of(const QString& id = QStringLiteral("c1"),
                                         const QString& name = QStringLiteral("Levi v. Cohen"),
                                         const QString& description = {}) {
  sw::Workspace w = make_case(id, name);
  w.metadata.description = description;
  return sw::WorkspaceSnapshot{w, {}, {}, {}, {}, {}, {}, std::nullopt, {}, {}};
}

// The case id is fixed to "c1", the default of snapshot_of; a snapshot made with another id needs
// its tasks' workspace_id set to match.
inline sw::Task task(const QString& id, const QString& title,
                     sw::TaskStatus status = sw::TaskStatus::PENDING) {
  sw::Task t;
  t.task_id = id;
  t.workspace_id = QStringLiteral("c1");
  t.title = title;
  t.status = status;
  return t;
}

inline sw::Note note(const QString& id, const QString& content) {
  sw::Note n;
  n.note_id = id;
  n.content = content;
  return n;
}

inline sw::Tag tag(const QString& id, const QString& name, int page) {
  sw::Tag t;
  t.tag_id = id;
  t.name = name;
  t.page_number = page;
  return t;
}

// The default time is fixed, not the current one, so texts built from it stay the same from run to
// run.
inline sw::Activity activity(sw::ActivityType type, const QString& summary,
                             UtcTime when = local(2028, 7, 16, 9, 30)) {
  sw::Activity a;
  a.activity_type = type;
  a.summary = summary;
  a.created_at = when;
  return a;
}

// A snapshot with a few of everything.
inline sw::WorkspaceSnapshot full_snapshot() {
  sw::WorkspaceSnapshot s = snapshot_of();
  s.tasks = {task(QStringLiteral("t1"), QStringLiteral("Draft reply")),
             task(QStringLiteral("t2"), QStringLiteral("File motion"), sw::TaskStatus::COMPLETED)};
  s.deadlines = {make_deadline(QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("Hearing"),
                               local(2028, 7, 20, 9, 30))};
  s.notes = {note(QStringLiteral("n1"), QStringLiteral("Call the client"))};
  s.tags = {tag(QStringLiteral("g1"), QStringLiteral("contract"), 3)};
  s.activities = {activity(sw::ActivityType::WORKSPACE_OPENED, QStringLiteral("Opened"))};
  sw::WorkspaceDocument doc;
  doc.document_fingerprint = QStringLiteral("abc");
  doc.display_name = QStringLiteral("/cases/levi/claim.pdf");
  s.documents = {doc};
  return s;
}

class FakeHost : public WorkspacePanelHost {
 public:
  bool has_scheduler = true;
  bool throw_on_sync = false;
  int sync_requests = 0;
  int settings_opened = 0;
  int alerts_marked = 0;
  // Counted before the throw, so a test can see the request even when it fails. Without a
  // scheduler the answer is false, not an exception.
  bool request_cloud_sync() override {
    ++sync_requests;
    if (throw_on_sync) throw std::runtime_error("scheduler failed");
    return has_scheduler;
  }
  void show_cloud_sync_settings() override { ++settings_opened; }
  void mark_legal_reply_alerts_seen() override {
    ++alerts_marked;
    throw std::runtime_error("store unreadable");  // ignored: the flashing stops anyway
  }
};

// The casts drop the fraction, so (3.9, 2.2) reads pixel (3, 2); the point must lie inside the
// image.
inline QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

}  // namespace panel_tests
