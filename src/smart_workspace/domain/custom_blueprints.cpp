/*
 * Reads custom blueprints from JSON and writes them back, parses typed text into deadlines, items
 * and tags, and converts a blueprint into the workflow template type. Loading is lenient: an entry
 * is dropped only if it is not an object or lacks a usable id or name, while other wrong values
 * fall back to blanks or limits. Both JSON types end in the same from_dict, so their rules cannot
 * drift apart. Environment names are normalized again wherever they are compared or mapped, since
 * a blueprint may not have come through the loader.
 */
#include "smart_workspace/domain/custom_blueprints.h"

#include <QRegularExpression>
#include <QUuid>
#include <cmath>

#include "core/settings/workspace_profile.h"
#include "platform/format_rules.h"
#include "platform/json_values.h"

namespace {

// Larger stored counts are cut to this, which also keeps the conversion from double to int in
// range.
constexpr int kMaxStoredDays = 99999;

// Anything but an array gives an empty list, and items that are not strings are skipped. Blank
// strings are kept.
QStringList string_list(const QJsonValue& v) {
  QStringList out;
  if (!v.isArray()) return out;
  for (const QJsonValue& item : v.toArray())
    if (item.isString()) out << item.toString();
  return out;
}

// Takes a number or numeric text: 3.9 gives 3, "14" gives 14, -2 gives 0 and "1e9" gives 99999.
// Other types give 0.
int stored_days(const QJsonValue& v) {
  double d = 0;
  if (v.isDouble()) {
    d = v.toDouble();
  } else if (v.isString()) {
    bool ok = false;
    d = v.toString().trimmed().toDouble(&ok);
    if (!ok) d = 0;
  }
  // Text such as "nan" or "inf" can parse as a number, and casting that to int would be undefined.
  if (!std::isfinite(d) || d < 0) return 0;
  if (d > kMaxStoredDays) return kMaxStoredDays;
  return static_cast<int>(d);  // whole days, truncated
}

platform::Json json_list(const QStringList& items) {
  platform::JsonArray out;
  for (const QString& s : items) out.emplace_back(s);
  return platform::Json(std::move(out));
}

}  // namespace

// Id and name must hold more than blanks, but they are stored untrimmed, so the id stays exactly
// as it was saved.
std::optional<CustomBlueprint> CustomBlueprint::from_dict(const QJsonObject& data) {
  const QJsonValue id = data.value(QLatin1String("blueprint_id"));
  const QJsonValue name = data.value(QLatin1String("name"));
  if (!id.isString() || id.toString().trimmed().isEmpty()) return std::nullopt;
  if (!name.isString() || name.toString().trimmed().isEmpty()) return std::nullopt;
  CustomBlueprint b;
  b.blueprint_id = id.toString();
  b.name = name.toString();
  b.work_environment = normalize_work_environment(data.value(QLatin1String("work_environment")).toString());
  const QJsonValue status = data.value(QLatin1String("case_status"));
  // A null or missing status leaves the optional unset, which to_dict writes back as null. The
  // text is not checked against the known statuses.
  if (status.isString()) b.case_status = status.toString();
  b.tasks = string_list(data.value(QLatin1String("tasks")));
  const QJsonValue deadlines = data.value(QLatin1String("deadlines"));
  if (deadlines.isArray()) {
    for (const QJsonValue& item : deadlines.toArray()) {
      if (!item.isObject()) continue;
      const QJsonObject o = item.toObject();
      CustomBlueprintDeadline d;
      // A missing title becomes empty and the deadline is still kept here; to_workflow_template
      // leaves it out.
      d.title = o.value(QLatin1String("title")).toString();
      d.days_from_now = stored_days(o.value(QLatin1String("days_from_now")));
      b.deadlines.push_back(d);
    }
  }
  const QJsonValue note = data.value(QLatin1String("note"));
  if (note.isString()) b.note = note.toString();
  b.tags = string_list(data.value(QLatin1String("tags")));
  b.workflow_steps = string_list(data.value(QLatin1String("workflow_steps")));
  return b;
}

std::optional<CustomBlueprint> CustomBlueprint::from_dict(const platform::Json& data) {
  if (!data.is_object()) return std::nullopt;
  return from_dict(data.to_qjson().toObject());
}

platform::Json CustomBlueprint::to_dict() const {
  platform::JsonArray dl;
  for (const auto& d : deadlines)
    dl.push_back(platform::Json::object(
        {{QStringLiteral("title"), d.title}, {QStringLiteral("days_from_now"), d.days_from_now}}));
  return platform::Json::object({
      {QStringLiteral("blueprint_id"), blueprint_id},
      {QStringLiteral("name"), name},
      {QStringLiteral("work_environment"), work_environment},
      {QStringLiteral("case_status"), case_status ? platform::Json(*case_status) : platform::Json(nullptr)},
      {QStringLiteral("tasks"), json_list(tasks)},
      {QStringLiteral("deadlines"), platform::Json(std::move(dl))},
      {QStringLiteral("note"), note},
      {QStringLiteral("tags"), json_list(tags)},
      {QStringLiteral("workflow_steps"), json_list(workflow_steps)},
  });
}

bool is_custom_blueprint_id(const QString& template_id) {
  return !template_id.isEmpty() && template_id.startsWith(QLatin1String(CUSTOM_BLUEPRINT_PREFIX));
}

// Each run of characters outside a-z and 0-9 becomes one underscore, and underscores at the ends
// are removed: "Car Accident #2" gives "car_accident_2".
QString make_custom_blueprint_id(const QString& name) {
  const QString lowered = name.toLower();
  QString slug;
  bool in_run = false;
  for (const QChar c : lowered) {
    const ushort u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      slug += c;
      in_run = false;
    } else if (!in_run) {
      slug += QLatin1Char('_');
      in_run = true;
    }
  }
  while (slug.startsWith(QLatin1Char('_'))) slug.remove(0, 1);
  while (slug.endsWith(QLatin1Char('_'))) slug.chop(1);
  slug = slug.left(32);
  // A name with no Latin letters or digits, such as one wholly in Hebrew, leaves nothing of the
  // slug.
  if (slug.isEmpty()) slug = QStringLiteral("blueprint");
  // Six random hex digits keep blueprints of the same name apart.
  const QString hex = QUuid::createUuid().toString(QUuid::Id128).toLower().left(6);
  return QLatin1String(CUSTOM_BLUEPRINT_PREFIX) + slug + QLatin1Char('_') + hex;
}

std::optional<std::pair<QString, int>> parse_deadline_line(const QString& line) {
  const QString text = line.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Separators are tried in this order, each at its first occurrence, and one counts only if a
  // title precedes it and a day count follows. "Appeal, urgent; 14" is thus split at the
  // semicolon, giving "Appeal, urgent" and 14.
  for (const QChar sep : {QLatin1Char('|'), QLatin1Char(';'), QLatin1Char(',')}) {
    const qsizetype at = text.indexOf(sep);
    if (at < 0) continue;
    const QString title = text.left(at).trimmed();
    int days = 0;
    if (!title.isEmpty() &&
        platform::read_digits(text.mid(at + 1).trimmed().toUcs4(), 1, MAX_DEADLINE_DAY_DIGITS, days))
      return std::make_pair(title, days);
  }
  // With no usable separator, the last word may be the count: "File appeal 30" gives "File appeal"
  // and 30.
  qsizetype last_blank = -1;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (text.at(i).isSpace()) {
      last_blank = i;
      break;
    }
  }
  if (last_blank > 0) {
    int days = 0;
    const QString title = text.left(last_blank).trimmed();
    if (!title.isEmpty() &&
        platform::read_digits(text.mid(last_blank + 1).toUcs4(), 1, MAX_DEADLINE_DAY_DIGITS, days))
      return std::make_pair(title, days);
  }
  // No count was found, so the whole line is the title and the deadline falls 7 days out.
  return std::make_pair(text, 7);
}

QStringList parse_multiline_items(const QString& text) {
  // The carriage return and line feed pair is listed first so that it matches as one break.
  static const QRegularExpression breaks(
      QStringLiteral("\\r\\n|[\\n\\r\\x0b\\x0c\\x1c\\x1d\\x1e\\x85\\x{2028}\\x{2029}]"));
  QStringList out;
  for (const QString& part : text.split(breaks)) {
    const QString t = part.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

// Commas and line breaks both separate tags, so "urgent, tax" followed by a line "vat" gives
// three. Repeats are kept.
QStringList parse_tags(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  QStringList out;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r]")))) {
    for (const QString& part : line.split(QLatin1Char(','))) {
      const QString t = part.trimmed();
      if (!t.isEmpty()) out << t;
    }
  }
  return out;
}

// "general" on either side matches every environment; otherwise the two normalized names must be
// equal.
bool custom_blueprint_matches_environment(const CustomBlueprint& blueprint, const QString& work_environment) {
  const QString user_env = normalize_work_environment(work_environment);
  const QString bp_env = normalize_work_environment(blueprint.work_environment);
  return user_env == QLatin1String("general") || bp_env == QLatin1String("general") || user_env == bp_env;
}

sw::WorkflowTemplate to_workflow_template(const CustomBlueprint& blueprint) {
  sw::WorkflowTemplate t;
  t.template_id = blueprint.blueprint_id;
  // The blueprint's own name goes where a translation key is expected, as it has no key.
  t.title_key = blueprint.name;
  const QString env = normalize_work_environment(blueprint.work_environment);
  // Environments other than financial and engineering, "general" included, map to legal.
  t.profession = env == QLatin1String("financial")     ? QStringLiteral("accounting")
                 : env == QLatin1String("engineering") ? QStringLiteral("engineering")
                                                       : QStringLiteral("legal");
  t.profession_label_key = QStringLiteral("WS unit workspace");
  t.case_status = blueprint.case_status;
  for (const QString& task : blueprint.tasks) t.tasks.push_back({task, QString()});
  for (const auto& d : blueprint.deadlines)
    if (!d.title.isEmpty()) t.deadlines.push_back({d.title, d.days_from_now});
  // A blank note adds no entry, while a real one is passed on untrimmed.
  if (!blueprint.note.trimmed().isEmpty()) t.notes.push_back({blueprint.note});
  t.tags = blueprint.tags;
  t.workflow_steps = blueprint.workflow_steps;
  return t;
}

// Entries that cannot be read are skipped silently, so the result may be shorter than the input
// and positions need not match.
std::vector<CustomBlueprint> load_custom_blueprints(const QJsonArray& raw_items) {
  std::vector<CustomBlueprint> out;
  for (const QJsonValue& item : raw_items) {
    if (!item.isObject()) continue;
    if (auto b = CustomBlueprint::from_dict(item.toObject())) out.push_back(std::move(*b));
  }
  return out;
}

std::vector<CustomBlueprint> load_custom_blueprints(const platform::JsonArray& raw_items) {
  std::vector<CustomBlueprint> out;
  for (const platform::Json& item : raw_items) {
    // from_dict rejects non-objects itself here, so the loop needs no check of its own.
    if (auto b = CustomBlueprint::from_dict(item)) out.push_back(std::move(*b));
  }
  return out;
}
