/*
 * Keeps two JSON files: a newest-first list of finished or failed replies, and the draft fields
 * last used in each workspace. A change reads the whole file, alters it in memory and replaces it
 * through write_atomic(), holding that store's mutex from the read to the write. Plain reads take
 * no lock and rely on the file being replaced in one piece. A file that is missing or does not
 * parse reads as empty, so neither store needs a set-up step.
 */
#include "smart_workspace/application/legal_reply_ready_store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/json_writer.h"
#include "platform/paths.h"

namespace sw {

namespace {

// One lock per store kind for the whole process: every read-modify-write of a
// store file runs under it, so concurrent additions never lose each other.
std::mutex& ready_lock() {
  static std::mutex m;
  return m;
}

// Separate from ready_lock(), so saving draft fields does not wait for a change to the ready list.
// Neither mutex is recursive: a function holding one must not call another that takes it.
std::mutex& draft_fields_lock() {
  static std::mutex m;
  return m;
}

QString default_folder() { return platform::home_dir() + QStringLiteral("/.tolvan-docs"); }

QString last_component(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder has to exist before the write, and a first run may find none. The modes 0700 and 0600
// admit only the owner, as the files hold case details.
void write_atomic(const QString& path, const QByteArray& data) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!platform::make_dirs(folder, 0700))
    throw PermissionError(QStringLiteral("Cannot create folder %1").arg(folder));
  platform::write_file_atomic(path, data, 0600);
}

// The keys must match those in read_items(): one renamed on a single side loses its value at the
// next read. alert_seen is written for each item, since its absence marks an old entry.
platform::Json item_json(const LegalReplyReadyItem& it) {
  return platform::Json::object({
      {QStringLiteral("job_id"), it.job_id},
      {QStringLiteral("workspace_id"), it.workspace_id},
      {QStringLiteral("file_path"), it.file_path},
      {QStringLiteral("title"), it.title},
      {QStringLiteral("case_name"), it.case_name},
      {QStringLiteral("created_at"), it.created_at},
      {QStringLiteral("dismissed"), it.dismissed},
      {QStringLiteral("error"), it.error},
      {QStringLiteral("used_ai"), it.used_ai},
      {QStringLiteral("alert_seen"), it.alert_seen},
  });
}

// An unreadable file gives an empty list, and an entry without a job id, or with neither file path
// nor error, is skipped. The changing methods write back what this returns, so a skipped entry
// leaves the file at the next change.
QList<LegalReplyReadyItem> read_items(const QString& path) {
  QList<LegalReplyReadyItem> items;
  QByteArray data;
  if (!platform::read_file(path, data)) return items;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return items;
  for (const QJsonValue& value : doc.array()) {
    if (!value.isObject()) continue;
    const QJsonObject o = value.toObject();
    LegalReplyReadyItem it;
    it.job_id = platform::json_text(o.value(QStringLiteral("job_id"))).trimmed();
    if (it.job_id.isEmpty()) continue;
    it.file_path = platform::json_text(o.value(QStringLiteral("file_path"))).trimmed();
    it.error = platform::json_text(o.value(QStringLiteral("error"))).trimmed();
    if (it.file_path.isEmpty() && it.error.isEmpty()) continue;
    it.workspace_id = platform::json_text(o.value(QStringLiteral("workspace_id"))).trimmed();
    if (it.workspace_id.isEmpty()) it.workspace_id = QStringLiteral("unknown");
    it.title = platform::json_text(o.value(QStringLiteral("title"))).trimmed();
    // A reply saved as "/out/reply.docx" without a title is shown as "reply.docx"; a failure
    // without a file falls back to its job id, which cannot be empty here.
    if (it.title.isEmpty()) it.title = it.file_path.isEmpty() ? it.job_id : last_component(it.file_path);
    it.case_name = platform::json_text(o.value(QStringLiteral("case_name"))).trimmed();
    it.created_at = platform::json_text(o.value(QStringLiteral("created_at")));
    it.dismissed = platform::json_is_set(o.value(QStringLiteral("dismissed")));
    it.used_ai = platform::json_is_set(o.value(QStringLiteral("used_ai")));
    // Entries written before alerts existed never flash the bell.
    it.alert_seen = o.contains(QStringLiteral("alert_seen"))
                        ? platform::json_is_set(o.value(QStringLiteral("alert_seen")))
                        : true;
    items << it;
  }
  return items;
}

// Cuts the fraction off rather than rounding: a time ending in 07.900000 is stored as 07.
QString utc_seconds_text(const UtcTime& t) {
  // Whole seconds, "+00:00" offset.
  return UtcTime::from_micros(t.micros() - t.microsecond()).to_iso();
}

}  // namespace

// The list lives beside the database: "/data/cases.db" gives a file in "/data", and databases in
// one folder share one list.
QString ready_store_path_for_database(const QString& database_path) {
  const QString db = platform::resolve_path(database_path);
  return QFileInfo(db).absolutePath() + QLatin1Char('/') + READY_FILENAME;
}

LegalReplyReadyStore::LegalReplyReadyStore()
    : LegalReplyReadyStore(default_folder() + QLatin1Char('/') + READY_FILENAME) {}

LegalReplyReadyStore::LegalReplyReadyStore(const QString& file_path)
    : path_(platform::resolve_path(file_path)), now_([] { return UtcTime::system_now(); }) {}

LegalReplyReadyStore LegalReplyReadyStore::for_database(const std::optional<QString>& database_path) {
  if (!database_path || database_path->trimmed().isEmpty()) return LegalReplyReadyStore();
  return LegalReplyReadyStore(ready_store_path_for_database(*database_path));
}

QList<LegalReplyReadyItem> LegalReplyReadyStore::read_all() const { return read_items(path_); }

// Takes no lock: add(), mark_all_alerts_seen() and dismiss() call it with ready_lock() held, and
// locking a std::mutex twice from one thread is undefined. The order of the items is kept and
// carries meaning, newest first.
void LegalReplyReadyStore::write_all(const QList<LegalReplyReadyItem>& items) const {
  platform::JsonArray array;
  for (const LegalReplyReadyItem& it : items) array.push_back(item_json(it));
  platform::JsonStyle style;
  style.indent = 2;
  style.ensure_ascii = false;
  write_atomic(path_, platform::write_json(platform::Json::array(std::move(array)), style));
}

// Replaces any earlier entry of the same job, so a job occurs once and its old flags are not taken
// over. Pass a file path or an error, as read_items() skips an entry with neither. The job id is
// compared exactly with stored ids, which are trimmed on reading, so it must come without
// surrounding spaces.
LegalReplyReadyItem LegalReplyReadyStore::add(const QString& job_id, const QString& workspace_id,
                                              const QString& file_path, const QString& title,
                                              const QString& case_name, const QString& error, bool used_ai) {
  LegalReplyReadyItem item;
  item.job_id = job_id;
  item.workspace_id = workspace_id;
  item.file_path = file_path.trimmed();
  item.title = title;
  item.case_name = case_name;
  item.error = error.trimmed();
  item.used_ai = used_ai;
  item.created_at = utc_seconds_text(now_());

  // Held from the read to the write. Of two adds that both read before either wrote, only the
  // later one's item would otherwise remain.
  std::lock_guard<std::mutex> guard(ready_lock());
  QList<LegalReplyReadyItem> items = read_items(path_);
  items.removeIf([&](const LegalReplyReadyItem& it) { return it.job_id == job_id; });
  // Prepending before the cut makes the oldest entries fall off the end: a full list of
  // READY_STORE_MAX_ITEMS grows by one, then loses its last.
  items.prepend(item);
  if (items.size() > READY_STORE_MAX_ITEMS) items.resize(READY_STORE_MAX_ITEMS);
  write_all(items);
  return item;
}

// A failure is an ordinary entry with an empty file path, so the error text must not be blank, or
// the entry is skipped when read.
LegalReplyReadyItem LegalReplyReadyStore::add_failure(const QString& job_id, const QString& workspace_id,
                                                      const QString& title, const QString& error,
                                                      const QString& case_name) {
  const QString ws = workspace_id.trimmed().isEmpty() ? QStringLiteral("unknown") : workspace_id;
  return add(job_id, ws, QString(), title, case_name, error, false);
}

QList<LegalReplyReadyItem> LegalReplyReadyStore::list_active() const {
  QList<LegalReplyReadyItem> out;
  for (const LegalReplyReadyItem& it : read_items(path_))
    if (!it.dismissed) out << it;
  return out;
}

QList<LegalReplyReadyItem> LegalReplyReadyStore::list_unseen_alerts() const {
  QList<LegalReplyReadyItem> out;
  for (const LegalReplyReadyItem& it : read_items(path_))
    if (!it.dismissed && !it.alert_seen) out << it;
  return out;
}

// The file is written only if a flag really changed; a call with nothing new costs one read.
// Dismissed entries are passed over, since dismiss() has already marked their alert as seen.
void LegalReplyReadyStore::mark_all_alerts_seen() {
  std::lock_guard<std::mutex> guard(ready_lock());
  QList<LegalReplyReadyItem> items = read_items(path_);
  bool changed = false;
  for (LegalReplyReadyItem& it : items)
    if (!it.dismissed && !it.alert_seen) {
      it.alert_seen = true;
      changed = true;
    }
  if (changed) write_all(items);
}

// Marks the entry instead of removing it, so it stays in the file until add() replaces it or
// pushes it past the limit. An unknown job id or a repeated dismissal writes nothing.
void LegalReplyReadyStore::dismiss(const QString& job_id) {
  std::lock_guard<std::mutex> guard(ready_lock());
  QList<LegalReplyReadyItem> items = read_items(path_);
  bool changed = false;
  for (LegalReplyReadyItem& it : items)
    if (it.job_id == job_id && !it.dismissed) {
      it.dismissed = true;
      it.alert_seen = true;
      changed = true;
    }
  if (changed) write_all(items);
}

// ---- draft-field cache --------------------------------------------------------

const QStringList& DRAFT_FIELD_DEFAULT_NAMES() {
  // Filters what shared_defaults() hands out and nothing else: save() and load() also handle names
  // not listed. A new field needs an entry here to be offered as a default.
  static const QStringList v{
      QStringLiteral("case_number"),
      QStringLiteral("court_name"),
      QStringLiteral("judge_name"),
      QStringLiteral("file_name"),
      QStringLiteral("id_number"),
      QStringLiteral("accident_date"),
      QStringLiteral("decision_date"),
      QStringLiteral("branch_office"),
      QStringLiteral("department"),
      QStringLiteral("policy_number"),
      QStringLiteral("party_one"),
      QStringLiteral("parties_one"),
      QStringLiteral("parties_two"),
      QStringLiteral("parties_three"),
      QStringLiteral("party_three"),
      QStringLiteral("parties_one_titles"),
      QStringLiteral("parties_two_titles"),
      QStringLiteral("parties_three_titles"),
      QStringLiteral("request_title"),
      QStringLiteral("signature_text"),
      QStringLiteral("language"),
      QStringLiteral("lawyer_name"),
      QStringLiteral("lawyer_license"),
      QStringLiteral("lawyer_office_address"),
      QStringLiteral("lawyer_phone"),
      QStringLiteral("lawyer_fax"),
      QStringLiteral("lawyer_email"),
      QStringLiteral("party_one_address"),
      QStringLiteral("party_two_address"),
      QStringLiteral("party_two_extra_address"),
      QStringLiteral("party_two_phone"),
      QStringLiteral("party_two_email"),
      QStringLiteral("party_two_extra_phone"),
      QStringLiteral("party_two_extra_fax"),
      QStringLiteral("party_three_address"),
      QStringLiteral("party_three_phone"),
      QStringLiteral("party_three_extra_address"),
      QStringLiteral("party_three_extra_phone"),
      QStringLiteral("third_party_notifier"),
      QStringLiteral("third_party_notifier_address"),
      QStringLiteral("third_party_notifier_phone"),
      QStringLiteral("third_party_notifier_label"),
  };
  return v;
}

namespace {

QJsonObject read_fields_file(const QString& path) {
  QByteArray data;
  if (!platform::read_file(path, data)) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  return doc.object();
}

// Lists come back as QStringList and texts as QString, the two types shared_defaults() tests for;
// list elements that are not strings are turned into text first. Numbers and booleans keep their
// own type.
QVariant field_value(const QJsonValue& v) {
  if (v.isArray()) {
    QStringList list;
    for (const QJsonValue& e : v.toArray()) list << (e.isString() ? e.toString() : platform::json_text(e));
    return list;
  }
  if (v.isString()) return v.toString();
  return v.toVariant();
}

// What the dialog handed in is worth remembering unless it is blank.
bool worth_keeping(const QJsonValue& v) {
  if (v.isNull() || v.isUndefined()) return false;
  if (v.isString()) return !v.toString().trimmed().isEmpty();
  // One non-blank element is enough to keep a list, and save() then stores it whole: ["", "A"]
  // keeps its blank, while ["", " "] is dropped.
  if (v.isArray()) {
    for (const QJsonValue& e : v.toArray())
      if (!(e.isString() ? e.toString() : platform::json_text(e)).trimmed().isEmpty()) return true;
    return false;
  }
  // Numbers, booleans and objects count as filled in, so false and 0 are stored too.
  return true;
}

}  // namespace

LegalReplyDraftFieldsStore::LegalReplyDraftFieldsStore(const QString& file_path)
    : path_(file_path.isEmpty() ? default_folder() + QLatin1Char('/') + DRAFT_FIELDS_FILENAME
                                : platform::resolve_path(file_path)) {}

QVariantMap LegalReplyDraftFieldsStore::load(const QString& workspace_id) const {
  const QString id = workspace_id.trimmed();
  if (id.isEmpty()) return {};
  const QJsonValue entry = read_fields_file(path_).value(id);
  if (!entry.isObject()) return {};
  QVariantMap out;
  const QJsonObject o = entry.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), field_value(it.value()));
  return out;
}

// Merges into the stored entry, and a blank value does not erase a stored one. With court_name "X"
// and judge_name "Y" stored, saving court_name "" and judge_name "Z" leaves "X" and "Z". Fields
// not passed stay as they were, and a blank workspace id saves nothing.
void LegalReplyDraftFieldsStore::save(const QString& workspace_id, const QVariantMap& fields) const {
  const QString id = workspace_id.trimmed();
  if (id.isEmpty()) return;
  std::lock_guard<std::mutex> guard(draft_fields_lock());
  // Read with the ordered parser so cases and fields keep their places in the file.
  QByteArray data;
  std::optional<platform::Json> parsed;
  if (platform::read_file(path_, data)) parsed = platform::parse_json(data);
  platform::Json all = parsed && parsed->is_object() ? *parsed : platform::Json::object();
  const platform::Json* current = all.find(id);
  platform::Json entry = current && current->is_object() ? *current : platform::Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const QJsonValue v = QJsonValue::fromVariant(it.value());
    if (!worth_keeping(v)) continue;
    entry.set(it.key(), platform::Json::from_qjson(v));
  }
  all.set(id, std::move(entry));
  platform::JsonStyle style;
  style.indent = 2;
  style.ensure_ascii = false;
  write_atomic(path_, platform::write_json(all, style));
}

QVariantMap LegalReplyDraftFieldsStore::shared_defaults(const QString& workspace_id) const {
  const QVariantMap loaded = load(workspace_id);
  QVariantMap out;
  for (const QString& name : DRAFT_FIELD_DEFAULT_NAMES()) {
    const auto it = loaded.find(name);
    if (it == loaded.end()) continue;
    const QVariant& v = it.value();
    // Only lists and texts can become defaults; a value of another type, such as a number, is left
    // out even when its name is listed.
    if (v.typeId() == QMetaType::QStringList) {
      if (!v.toStringList().isEmpty()) out.insert(name, v);
    } else if (v.typeId() == QMetaType::QString) {
      if (!v.toString().trimmed().isEmpty()) out.insert(name, v);
    }
  }
  return out;
}

}  // namespace sw
