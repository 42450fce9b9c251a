/*
 * Loads the settings record from its JSON file and writes it back without losing what another
 * window stored meanwhile. Loading parses the file into typed fields, keeps the default for an
 * entry it cannot use, and remembers the result as a baseline. Saving compares the fields with
 * that baseline, reads the file again and lays just the changed keys over it. Both directions pass
 * through from_file_object and to_json, so a new setting has to be added to those two and to
 * keys().
 */
#include "core/app/app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "core/app/json_values.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/pyops.h"

namespace {

// A missing key or a value of another type leaves the field as it was, so the default of a fresh
// record survives a damaged entry. The three readers below keep the same rule.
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
  // Takes whole numbers only, and the bound keeps the cast inside the range of int: 12.0 becomes
  // 12, while 12.5 or 3e9 leaves the default in place.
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

// Each name here must also be a member of to_json(): changed_keys() reports a name it cannot find
// there as changed, and save() then dereferences the result of looking it up.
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

// A file that cannot be read, does not parse or holds something other than an object gives
// nothing. load() then starts from the defaults, and save() writes its own full record.
std::optional<platform::Json> AppSettings::read_object(const QString& path) {
  QByteArray data;
  if (!platform::read_file(path, data)) return std::nullopt;
  std::optional<platform::Json> doc = platform::parse_json(data);
  if (!doc || !doc->is_object()) return std::nullopt;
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
  // The older dark_mode flag counts only while no theme is stored: dark_mode true alone gives
  // "dark", but beside a theme of "system" it is ignored. to_json() writes theme and no dark_mode,
  // so a save completes the change.
  if (has_dark_mode && !has_theme) {
    s.theme = platform::json_truthy(o.value(QLatin1String("dark_mode"))) ? QStringLiteral("dark")
                                                                         : QStringLiteral("light");
  } else if (startup_migrations && theme == QJsonValue(QStringLiteral("light")) && !has_dark_mode) {
    s.theme = QStringLiteral("system");
  } else {
    const QString t = theme.isString() ? theme.toString() : QString();
    // An unknown name or a value that is not text becomes "system", so the rest of the program
    // meets just these three themes.
    s.theme = (t == QLatin1String("system") || t == QLatin1String("light") || t == QLatin1String("dark"))
                  ? t
                  : QStringLiteral("system");
  }

  const QJsonValue sort = o.value(QLatin1String("documents_sort_mode"));
  s.documents_sort_mode =
      (sort == QJsonValue(QStringLiteral("name"))) ? QStringLiteral("name") : QStringLiteral("date_desc");

  const QJsonValue profile = o.value(QLatin1String("workspace_profile"));
  // An empty object counts as no profile, so the older profession entry still gets its chance to
  // supply one. With neither present the default profile stays.
  if (profile.isObject() && !profile.toObject().isEmpty()) {
    s.workspace_profile = WorkspaceProfile::from_dict(profile.toObject());
  } else if (o.contains(QLatin1String("workspace_profession"))) {
    const QJsonValue p = o.value(QLatin1String("workspace_profession"));
    s.workspace_profile = migrate_legacy_profession(p.isString() ? p.toString() : QString());
  }

  const QJsonValue recent = o.value(QLatin1String("recent_files"));
  if (recent.isArray()) {
    // Entries that are not text are dropped; the others keep their order.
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
  const std::optional<platform::Json> data = read_object(p);
  AppSettings s = data ? from_file_object(*data, true) : AppSettings();
  // Taken from the parsed fields, not from the file's own content, so defaults filled in and old
  // entries converted during loading do not count as changes by this window.
  s.baseline_ = std::make_shared<const platform::Json>(s.to_json());
  return s;
}

// The member order here is the order in the file. A setting left out of this list never reaches
// the disk.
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

// Compares the present values with the baseline as compact text, key by key. Without a baseline,
// as in a record that was not loaded, every key counts as changed.
QStringList AppSettings::changed_keys() const {
  if (!baseline_) return keys();
  const platform::Json now = to_json();
  QStringList out;
  for (const QString& key : keys()) {
    const platform::Json* a = now.find(key);
    const platform::Json* b = baseline_->find(key);
    if (!a || !b || json_fingerprint(*a) != json_fingerprint(*b)) out << key;
  }
  return out;
}

// Merges at the level of whole keys. If this window changed language while another stored
// sidebar_hidden, the re-read brings in the new sidebar_hidden and only language is laid over it,
// so both survive. When both changed the same key, the later save wins. Without a baseline or a
// readable file, the full record is written.
void AppSettings::save(const QString& path) {
  const QString p = path.isEmpty() ? default_path() : path;
  const platform::Json mine = to_json();
  platform::Json merged = mine;
  if (baseline_) {
    if (const std::optional<platform::Json> current = read_object(p)) {
      merged = from_file_object(*current, false).to_json();
      const QStringList changed = changed_keys();
      for (const QString& key : changed) merged.set(key, *mine.find(key));
    }
  }
  platform::write_file_atomic(p, file_bytes(merged));
  // The baseline becomes this window's own values, not the merged ones. With the merged record, a
  // key another window had changed would differ from the older field here, look like a local
  // change and be overwritten by the next save. It is set after the write, so a write that throws
  // leaves the changes pending.
  baseline_ = std::make_shared<const platform::Json>(mine);
}
