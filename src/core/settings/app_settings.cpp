/*
 * Keeps the preferences as one JSON record and merges each save with what the file holds by then.
 * load() turns the file into typed fields and keeps a snapshot of them in baseline_.
 * changed_keys() compares the fields with that snapshot, and save() puts those keys over a fresh
 * reading of the file, passing lists through merge_setting_list so that two windows can each add
 * an item. After a successful write the snapshot is renewed, and later changes are counted from
 * it.
 */
#include "core/settings/app_settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSet>
#include <cmath>
#include <exception>

#include "platform/atomic_file.h"
#include "platform/data_notices.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/json_values.h"
#include "platform/paths.h"

namespace {

// Like the other readers below, it leaves the field alone when the key is absent or has another
// type, so the default set in the class stays.
void read_text(const QJsonObject& o, const char* key, QString& field) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isString()) field = v.toString();
}

void read_bool(const QJsonObject& o, const char* key, bool& field) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isBool()) field = v.toBool();
}

void read_number(const QJsonObject& o, const char* key, double& field) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isDouble() && std::isfinite(v.toDouble())) field = v.toDouble();
}

void read_int(const QJsonObject& o, const char* key, int& field) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return;
  const double d = v.toDouble();
  // Only whole numbers are taken: 12.0 gives 12, while 12.5 keeps the default. The bound keeps the
  // cast within the range of a 32-bit int.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e9) field = static_cast<int>(d);
}

// The file's layout: four-space indent, non-ASCII text as it is.
QByteArray file_bytes(const platform::Json& record) {
  platform::JsonStyle style;
  style.indent = 4;
  style.ensure_ascii = false;
  return platform::write_json(record, style);
}

}  // namespace

// Each key here must also be in to_json(): save() dereferences the value it finds for a key
// without a null check. A field whose key is missing here is never seen as changed.
const QStringList& AppSettings::keys() {
  static const QStringList k = {
      QStringLiteral("last_pdf_path"),
      QStringLiteral("last_image_path"),
      QStringLiteral("signature_scale"),
      QStringLiteral("default_zoom"),
      QStringLiteral("theme"),
      QStringLiteral("auto_save"),
      QStringLiteral("page_number_font_size"),
      QStringLiteral("page_number_position"),
      QStringLiteral("language"),
      QStringLiteral("workspace_profession"),
      QStringLiteral("smart_workspace_enabled"),
      QStringLiteral("recent_files"),
      QStringLiteral("workspace_profile_completed"),
      QStringLiteral("workspace_profile"),
      QStringLiteral("documents_sort_mode"),
      QStringLiteral("custom_blueprints"),
      QStringLiteral("sidebar_hidden"),
  };
  return k;
}

QString AppSettings::default_path() { return platform::settings_dir() + QStringLiteral("/settings.json"); }

namespace {

enum class FileState { Missing, Read, Damaged };

// The file's object; a file that is there but cannot be read as settings is kept
// aside (and the user told), so that the next save does not silently replace it.
FileState read_settings_file(const QString& path, std::optional<platform::Json>& out) {
  // Cleared first, so that a missing or damaged file cannot leave an earlier value with the
  // caller.
  out.reset();
  // A folder in the way is no settings file to keep aside; the save reports it.
  if (!QFileInfo(path).isFile()) return FileState::Missing;
  QByteArray data;
  QString reason;
  if (!platform::read_file(path, data)) {
    reason = QStringLiteral("the file cannot be read");
  } else {
    std::optional<platform::Json> doc = platform::parse_json(data);
    if (doc && doc->is_object()) {
      out = std::move(doc);
      return FileState::Read;
    }
    reason = QStringLiteral("the file does not hold settings");
  }
  const QString aside = platform::keep_aside(path);
  platform::report_data_notice({platform::DataNoticeKind::SettingsDamaged, path, reason, aside});
  return FileState::Damaged;
}

// Items compare by their text.
QList<QByteArray> fingerprints(const platform::JsonArray& items) {
  // An item edited in place gets a new text, so the merge sees it as one item removed and another
  // added.
  QList<QByteArray> out;
  for (const platform::Json& item : items) out << json_fingerprint(item);
  return out;
}

}  // namespace

platform::JsonArray merge_setting_list(const QString& key, const platform::JsonArray& base,
                                       const platform::JsonArray& mine, const platform::JsonArray& current) {
  const QList<QByteArray> b = fingerprints(base), m = fingerprints(mine), c = fingerprints(current);
  QSet<QByteArray> removed;
  for (const QByteArray& item : b)
    if (!m.contains(item)) removed.insert(item);
  platform::JsonArray out;
  QSet<QByteArray> taken;
  // The first copy of an item wins, so the order of the put() calls decides where a duplicate
  // stands.
  auto put = [&](const platform::Json& item, const QByteArray& print) {
    if (taken.contains(print)) return;
    taken.insert(print);
    out.push_back(item);
  };
  if (key == QLatin1String("recent_files")) {
    // Most recent first: what this copy opened (new, or moved up) goes first; the
    // rest of the list is the file's, less what this copy removed.
    qsizetype i = m.size();
    // Walks both lists from the end and matches the tail of mine, in order, against base. What is
    // left in front, mine[0..i), was opened here. With base A B C and mine C A B, B and A match, j
    // reaches 0 and i stops at 1, so C counts as moved up. If the file now holds E A B C, the
    // result is C E A B.
    qsizetype j = b.size();
    while (i > 0) {
      // The test for j > 0 is needed because lastIndexOf takes a start of -1 as the last item and
      // would search the whole list again.
      const qsizetype at = j > 0 ? b.lastIndexOf(m[i - 1], j - 1) : -1;
      if (at < 0) break;
      j = at;
      --i;
    }
    for (qsizetype k = 0; k < i; ++k) put(mine[static_cast<size_t>(k)], m[k]);
    for (qsizetype k = 0; k < c.size(); ++k)
      if (!removed.contains(c[k])) put(current[static_cast<size_t>(k)], c[k]);
    // The cut comes after the merge and drops items from the old end of the list.
    if (out.size() > static_cast<size_t>(AppSettings::RECENT_FILES_LIMIT))
      out.resize(static_cast<size_t>(AppSettings::RECENT_FILES_LIMIT));
    return out;
  }
  // Others keep the file's order; an added item follows the item it follows here.
  for (qsizetype k = 0; k < c.size(); ++k)
    if (!removed.contains(c[k])) put(current[static_cast<size_t>(k)], c[k]);
  for (qsizetype k = 0; k < m.size(); ++k) {
    // An item that was in base is not added again: either the file still has it, or another window
    // removed it and it stays removed.
    if (b.contains(m[k]) || taken.contains(m[k])) continue;
    qsizetype insert_at = 0;
    // Looks back for the nearest earlier item that is in the result. With base X Y, mine X N Y and
    // file Z X Y, N finds X at index 1 and goes in at 2, giving Z X N Y. When none is found, the
    // item goes first.
    for (qsizetype p = k - 1; p >= 0; --p) {
      // Taken afresh because the result grows: of two items added in a row, the second finds the
      // first and follows it.
      const QList<QByteArray> now = fingerprints(out);
      const qsizetype found = now.indexOf(m[p]);
      if (found >= 0) {
        insert_at = found + 1;
        break;
      }
    }
    taken.insert(m[k]);
    out.insert(out.begin() + insert_at, mine[static_cast<size_t>(k)]);
  }
  return out;
}

std::optional<platform::Json> AppSettings::read_object(const QString& path) {
  std::optional<platform::Json> doc;
  read_settings_file(path, doc);
  return doc;
}

// startup_migrations: the light-theme rule applies only when a window starts; the
// re-read before a save keeps what another window stored.
AppSettings AppSettings::from_file_object(const platform::Json& file, bool startup_migrations) {
  const QJsonObject o = file.to_qjson().toObject();
  AppSettings s;
  read_text(o, "last_pdf_path", s.last_pdf_path);
  read_text(o, "last_image_path", s.last_image_path);
  read_number(o, "signature_scale", s.signature_scale);
  read_number(o, "default_zoom", s.default_zoom);
  read_bool(o, "auto_save", s.auto_save);
  read_int(o, "page_number_font_size", s.page_number_font_size);
  read_text(o, "page_number_position", s.page_number_position);
  read_text(o, "language", s.language);
  read_text(o, "workspace_profession", s.workspace_profession);
  read_bool(o, "smart_workspace_enabled", s.smart_workspace_enabled);
  read_bool(o, "workspace_profile_completed", s.workspace_profile_completed);
  read_bool(o, "sidebar_hidden", s.sidebar_hidden);

  const bool has_theme = o.contains(QLatin1String("theme"));
  const bool has_dark_mode = o.contains(QLatin1String("dark_mode"));
  const QJsonValue theme = o.value(QLatin1String("theme"));
  // dark_mode counts only when there is no theme key. When both are present, theme is read by the
  // last branch, where an unknown value becomes "system".
  if (has_dark_mode && !has_theme) {
    s.theme = platform::json_is_set(o.value(QLatin1String("dark_mode"))) ? QStringLiteral("dark")
                                                                         : QStringLiteral("light");
  } else if (startup_migrations && theme == QJsonValue(QStringLiteral("light")) && !has_dark_mode) {
    s.theme = QStringLiteral("system");
  } else {
    const QString t = theme.isString() ? theme.toString() : QString();
    s.theme = (t == QLatin1String("system") || t == QLatin1String("light") || t == QLatin1String("dark"))
                  ? t
                  : QStringLiteral("system");
  }

  const QJsonValue sort = o.value(QLatin1String("documents_sort_mode"));
  s.documents_sort_mode =
      (sort == QJsonValue(QStringLiteral("name"))) ? QStringLiteral("name") : QStringLiteral("date_desc");

  const QJsonValue profile = o.value(QLatin1String("workspace_profile"));
  // An empty profile object counts as absent, and the profile is then derived from
  // workspace_profession. With neither key, the class default stays.
  if (profile.isObject() && !profile.toObject().isEmpty()) {
    s.workspace_profile = WorkspaceProfile::from_dict(profile.toObject());
  } else if (o.contains(QLatin1String("workspace_profession"))) {
    const QJsonValue p = o.value(QLatin1String("workspace_profession"));
    s.workspace_profile = migrate_legacy_profession(p.isString() ? p.toString() : QString());
  }

  const QJsonValue recent = o.value(QLatin1String("recent_files"));
  if (recent.isArray()) {
    for (const QJsonValue& item : recent.toArray())
      if (item.isString()) s.recent_files << item.toString();
  }
  // Kept as stored (member order and number forms), since the list is written back as it is.
  if (const platform::Json* blueprints = file.find(QStringLiteral("custom_blueprints"))) {
    if (const auto* items = std::get_if<platform::JsonArray>(&blueprints->value()))
      s.custom_blueprints = *items;
  }
  return s;
}

AppSettings AppSettings::load(const QString& path) {
  const QString p = path.isEmpty() ? default_path() : path;
  // What saves killed half-way left beside the file.
  platform::remove_stale_temporaries(p);
  const std::optional<platform::Json> data = read_object(p);
  AppSettings s = data ? from_file_object(*data, true) : AppSettings();
  // The snapshot is made from the fields, not from the raw file, so filled-in defaults and
  // migrated values do not count as changes. Copies of the settings share it, which works because
  // it is const and a save replaces it whole.
  s.baseline_ = std::make_shared<const platform::Json>(s.to_json());
  return s;
}

platform::Json AppSettings::to_json() const {
  platform::JsonArray recent;
  for (const QString& f : recent_files) recent.emplace_back(f);
  return platform::Json::object({
      {QStringLiteral("last_pdf_path"), last_pdf_path},
      {QStringLiteral("last_image_path"), last_image_path},
      {QStringLiteral("signature_scale"), signature_scale},
      {QStringLiteral("default_zoom"), default_zoom},
      {QStringLiteral("theme"), theme},
      {QStringLiteral("auto_save"), auto_save},
      {QStringLiteral("page_number_font_size"), page_number_font_size},
      {QStringLiteral("page_number_position"), page_number_position},
      {QStringLiteral("language"), language},
      {QStringLiteral("workspace_profession"), workspace_profession},
      {QStringLiteral("smart_workspace_enabled"), smart_workspace_enabled},
      {QStringLiteral("recent_files"), platform::Json(std::move(recent))},
      {QStringLiteral("workspace_profile_completed"), workspace_profile_completed},
      {QStringLiteral("workspace_profile"), workspace_profile.to_dict()},
      {QStringLiteral("documents_sort_mode"), documents_sort_mode},
      {QStringLiteral("custom_blueprints"), platform::Json(custom_blueprints)},
      {QStringLiteral("sidebar_hidden"), sidebar_hidden},
  });
}

QByteArray AppSettings::to_file_bytes() const { return file_bytes(to_json()); }

QStringList AppSettings::changed_keys() const {
  if (!baseline_) return keys();
  const platform::Json now = to_json();
  QStringList out;
  for (const QString& key : keys()) {
    const platform::Json* a = now.find(key);
    const platform::Json* b = baseline_->find(key);
    // A key missing on either side counts as changed. A touched key is listed even when its value
    // is equal, for example when the user picks "dark" again after another window has stored
    // "light".
    if (!a || !b || json_fingerprint(*a) != json_fingerprint(*b) || touched_.contains(key)) out << key;
  }
  return out;
}

// A name that is not in keys() has no effect, since changed_keys() only walks that list.
void AppSettings::touch(const QString& key) {
  if (!touched_.contains(key)) touched_ << key;
}

namespace {

const platform::JsonArray* array_of(const platform::Json* value) {
  return value ? std::get_if<platform::JsonArray>(&value->value()) : nullptr;
}

// A listed key is merged item by item; other values, the profile object included, are replaced
// whole by the copy that changed them.
bool is_list_key(const QString& key) {
  return key == QLatin1String("recent_files") || key == QLatin1String("custom_blueprints");
}

}  // namespace

void AppSettings::save(const QString& path) {
  const QString p = path.isEmpty() ? default_path() : path;
  try {
    // Another instance re-reads and writes the same file: one at a time.
    QLockFile lock(p + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    lock.tryLock(5000);
    // Taken before the fields are touched: the loop below overwrites the list fields with merged
    // content, while this still holds what the window had.
    platform::Json mine = to_json();
    platform::Json merged = mine;
    if (baseline_) {
      if (const std::optional<platform::Json> current = read_object(p)) {
        // The fresh reading goes through the same parser as load(), so bad values become defaults
        // and each key that to_json() writes is present in merged.
        merged = from_file_object(*current, false).to_json();
        for (const QString& key : changed_keys()) {
          const platform::JsonArray* base_items = array_of(baseline_->find(key));
          const platform::JsonArray* my_items = array_of(mine.find(key));
          const platform::JsonArray* current_items = array_of(merged.find(key));
          if (is_list_key(key) && base_items && my_items && current_items)
            merged.set(key, platform::Json(merge_setting_list(key, *base_items, *my_items, *current_items)));
          else
            merged.set(key, *mine.find(key));
        }
        // This copy now shows the merged lists (what other windows added included).
        for (const QString& key : keys()) {
          if (!is_list_key(key)) continue;
          const platform::Json* value = merged.find(key);
          // The list fields and the new baseline must take the merged list together. If only the
          // baseline held an item from another window, the next save would take it for one removed
          // here.
          mine.set(key, *value);
          if (key == QLatin1String("recent_files")) {
            recent_files.clear();
            for (const platform::Json& item : *array_of(value))
              if (const auto* text = std::get_if<QString>(&item.value())) recent_files << *text;
          } else if (const platform::JsonArray* items = array_of(value)) {
            custom_blueprints = *items;
          }
        }
      }
    }
    // If this throws, baseline_ and touched_ are still the old ones, so the next save tries the
    // same keys again.
    platform::write_file_atomic(p, file_bytes(merged));
    // The baseline is mine and not merged, because single values saved by other windows are not
    // copied into these fields. With merged as the baseline, this window's older theme would look
    // like a change and overwrite theirs at the next save.
    baseline_ = std::make_shared<const platform::Json>(mine);
    touched_.clear();
  } catch (const std::exception& e) {
    platform::report_data_notice(
        {platform::DataNoticeKind::SettingsNotSaved, p, QString::fromUtf8(e.what()), {}});
    // The failure is reported and also passed on, so callers must be ready for an exception. The
    // lock is already released here, as its object belongs to the try block.
    throw;
  }
}
