/*
 * Keeps the last used item and a list of recent ones, newest first, in one JSON file. Every public
 * call reads the file afresh and, when something changed, writes it back whole; nothing is cached
 * between calls. Entries are matched by work_context_entry_key, so an item used again moves to the
 * front instead of appearing twice. The two reading calls first prune documents that are gone, so
 * they can write as well.
 */
#include "smart_workspace/application/work_context_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/data_notices.h"
#include "platform/json_writer.h"
#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace sw {

namespace {

// Must name every key entry_to_json writes: an entry with a key not listed here is dropped when
// the file is loaded.
const char* const kFields[] = {"kind",        "label", "document_path",   "case_id",
                               "folder_path", "page",  "last_accessed_at"};

// Null, a missing key and a value of another type all read as absent, the counterpart of
// optional_json writing null.
std::optional<QString> optional_text(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  return std::nullopt;
}

// An entry the file holds, or nothing when it lacks its kind or label or
// carries keys of no entry (such entries are skipped everywhere).
std::optional<WorkContextEntry> entry_from_json(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::find(std::begin(kFields), std::end(kFields), it.key().toStdString()) == std::end(kFields))
      return std::nullopt;
  if (!object.value("kind").isString() || !object.value("label").isString()) return std::nullopt;
  WorkContextEntry entry;
  entry.kind = object.value("kind").toString();
  entry.label = object.value("label").toString();
  entry.document_path = optional_text(object.value("document_path"));
  entry.case_id = optional_text(object.value("case_id"));
  entry.folder_path = optional_text(object.value("folder_path"));
  // A page that is not a whole number reads as 0 and a missing time as empty text; neither costs
  // the entry.
  entry.page = object.value("page").toInt(0);
  entry.last_accessed_at = object.value("last_accessed_at").toString();
  return entry;
}

platform::Json optional_json(const std::optional<QString>& text) {
  return text ? platform::Json(*text) : platform::Json(nullptr);
}

platform::Json entry_to_json(const WorkContextEntry& entry) {
  return platform::Json::object({{"kind", entry.kind},
                                 {"label", entry.label},
                                 {"document_path", optional_json(entry.document_path)},
                                 {"case_id", optional_json(entry.case_id)},
                                 {"folder_path", optional_json(entry.folder_path)},
                                 {"page", entry.page},
                                 {"last_accessed_at", entry.last_accessed_at}});
}

// Empty text counts as absent, so it never becomes a key or a path to check.
bool is_set(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Only a document gone from a folder that is there: one on a drive that is not
// mounted now comes back with the drive.
bool names_missing_document(const WorkContextEntry& entry) {
  // Entries of any other kind are never pruned, even when they carry a path.
  return entry.kind == WORK_CONTEXT_KIND_DOCUMENT && is_set(entry.document_path) &&
         !QFileInfo::exists(*entry.document_path) && platform::file_is_gone(*entry.document_path);
}

QString now_text() { return platform::current_clock().now_utc().to_iso(); }

}  // namespace

// A case is known by its id, so it keeps one entry whatever document path comes with it. A
// document entry is known by its path even if it also names a case. The prefixes keep an id, a
// path and a label with the same text apart.
QString work_context_entry_key(const WorkContextEntry& entry) {
  if (entry.kind == WORK_CONTEXT_KIND_CASE && is_set(entry.case_id))
    return QStringLiteral("case:") + *entry.case_id;
  if (is_set(entry.document_path)) return QStringLiteral("doc:") + *entry.document_path;
  return QStringLiteral("label:") + entry.label;
}

WorkContextStore::WorkContextStore(const std::optional<QString>& path,
                                   const std::optional<QString>& account_key)
    : path_(path && !path->isEmpty() ? *path : resolve_work_context_path(account_key)) {}

WorkContextStore::Data WorkContextStore::load_raw() const {
  Data data;
  QFile file(path_);
  // No file yet is the normal start: empty data and no notice.
  if (!QFileInfo(path_).isFile()) return data;
  QJsonDocument doc;
  if (file.open(QIODevice::ReadOnly)) doc = QJsonDocument::fromJson(file.readAll());
  // A file that could not be opened, text that is not JSON and a root that is not an object all
  // end here, and the caller goes on with empty data.
  if (!doc.isObject()) {
    // Kept aside rather than replaced by the next write, and the user told.
    file.close();
    const QString aside = platform::keep_aside(path_);
    platform::report_data_notice({platform::DataNoticeKind::WorkContextDamaged, path_,
                                  QStringLiteral("the file cannot be read as recent work"), aside});
    return data;
  }
  const QJsonObject root = doc.object();
  // One bad entry costs only itself: the last item and each recent one are read separately, and a
  // missing list reads as empty.
  data.last = entry_from_json(root.value("last"));
  for (const QJsonValue& value : root.value("recent").toArray())
    if (std::optional<WorkContextEntry> entry = entry_from_json(value)) data.recent.append(*entry);
  return data;
}

void WorkContextStore::write(const Data& data) const {
  platform::JsonArray recent;
  for (const WorkContextEntry& entry : data.recent) recent.push_back(entry_to_json(entry));
  const platform::Json root =
      platform::Json::object({{"last", data.last ? entry_to_json(*data.last) : platform::Json(nullptr)},
                              {"recent", std::move(recent)}});
  const QString folder = QFileInfo(path_).absolutePath();
  // Folder and file are open to their owner only, as the entries hold paths and case ids.
  platform::make_dirs(folder, 0700);
  // Rewritten at every document switch: losing the last write on a power cut is harmless.
  try {
    platform::write_file_atomic(path_, platform::write_json(root, {2, false, false}), 0600,
                                platform::Durability::Unsynced);
  } catch (const std::exception& e) {
    // The notice is reported and the error still reaches the caller. That includes load_last and
    // list_recent, whose pruning may write.
    platform::report_data_notice(
        {platform::DataNoticeKind::WorkContextNotSaved, path_, QString::fromUtf8(e.what()), {}});
    throw;
  }
}

// Puts the entry first and drops its older double. With a limit of 3 and A, B, C stored, touching
// B gives B, A, C and touching D gives D, A, B. A limit of zero or less empties the list.
void WorkContextStore::touch_recent_in_data(Data& data, const WorkContextEntry& entry, int limit) {
  const QString key = work_context_entry_key(entry);
  QList<WorkContextEntry> recent{entry};
  for (const WorkContextEntry& old : data.recent)
    if (work_context_entry_key(old) != key) recent.append(old);
  data.recent = recent.mid(0, std::max(limit, 0));
}

void WorkContextStore::save_last(WorkContextEntry entry) {
  // Overwrites any time the caller set; the entry is a copy, so the caller's own is unchanged.
  entry.last_accessed_at = now_text();
  Data data = load_raw();
  data.last = entry;
  touch_recent_in_data(data, entry, WORK_CONTEXT_RECENT_LIMIT);
  write(data);
}

std::optional<WorkContextEntry> WorkContextStore::load_last() {
  // Pruning comes first and the file is then read again, so a document that is gone is not
  // offered.
  prune_stale();
  return load_raw().last;
}

void WorkContextStore::touch_recent(WorkContextEntry entry, int limit) {
  entry.last_accessed_at = now_text();
  Data data = load_raw();
  touch_recent_in_data(data, entry, limit);
  write(data);
}

QList<WorkContextEntry> WorkContextStore::list_recent(int limit) {
  prune_stale();
  return load_raw().recent.mid(0, std::max(limit, 0));
}

bool WorkContextStore::remove_recent(const WorkContextEntry& entry) {
  const QString key = work_context_entry_key(entry);
  Data data = load_raw();
  const qsizetype before = data.recent.size();
  data.recent.removeIf([&](const WorkContextEntry& e) { return work_context_entry_key(e) == key; });
  bool changed = data.recent.size() != before;
  // The last item is stored apart from the recent list, so it has to be cleared separately. No
  // recent entry moves up to replace it.
  if (data.last && work_context_entry_key(*data.last) == key) {
    data.last.reset();
    changed = true;
  }
  if (changed) write(data);
  return changed;
}

void WorkContextStore::prune_stale() {
  Data data = load_raw();
  const qsizetype before = data.recent.size();
  data.recent.removeIf(names_missing_document);
  bool changed = data.recent.size() != before;
  if (data.last && names_missing_document(*data.last)) {
    data.last.reset();
    changed = true;
  }
  // Written only on a change, so reading an up-to-date list leaves the file alone.
  if (changed) write(data);
}

}  // namespace sw
