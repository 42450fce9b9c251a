/*
 * Reduces free-form environment codes to a fixed set of five and converts the profile to and from
 * JSON. The table decides which codes are valid and which label key each carries. Legacy migration
 * and the template choice both pass through normalize_work_environment first, so they accept any
 * spelling or unknown code. Reading JSON does not: from_dict keeps the stored string as it is.
 */
#include "core/settings/workspace_profile.h"

#include <QJsonArray>

const std::vector<std::pair<QString, QString>>& ALL_WORK_ENVIRONMENTS() {
  static const std::vector<std::pair<QString, QString>> table = {
      {QStringLiteral("legal"), QStringLiteral("WP profile env legal")},
      {QStringLiteral("financial"), QStringLiteral("WP profile env financial")},
      {QStringLiteral("engineering"), QStringLiteral("WP profile env engineering")},
      {QStringLiteral("business"), QStringLiteral("WP profile env business")},
      {QStringLiteral("general"), QStringLiteral("WP profile env general")},
  };
  return table;
}

QString normalize_work_environment(const QString& value) {
  const QString v = value.trimmed().toLower();
  if (v.isEmpty()) return QStringLiteral("general");
  for (const auto& [code, label] : ALL_WORK_ENVIRONMENTS())
    if (code == v) return code;
  // Needs its own mapping because the table has no such code: " Accounting " is trimmed and
  // lower-cased, misses the table, and comes back as "financial".
  if (v == QLatin1String("accounting")) return QStringLiteral("financial");
  // "legal" and "engineering" are legacy codes too and map to themselves (found above).
  return QStringLiteral("general");
}

WorkspaceProfile migrate_legacy_profession(const QString& profession) {
  WorkspaceProfile p;
  p.work_environment = normalize_work_environment(profession);
  return p;
}

std::optional<QStringList> template_professions_for_environment(const QString& work_environment) {
  const QString env = normalize_work_environment(work_environment);
  if (env == QLatin1String("financial")) return QStringList{QStringLiteral("accounting")};
  // The one environment with two template professions; the others get one or no restriction.
  if (env == QLatin1String("business"))
    return QStringList{QStringLiteral("business"), QStringLiteral("accounting")};
  if (env == QLatin1String("legal")) return QStringList{QStringLiteral("legal")};
  if (env == QLatin1String("engineering")) return QStringList{QStringLiteral("engineering")};
  // Only "general" gets here, since normalisation returns one of the five codes; an unknown
  // environment therefore offers every template too.
  return std::nullopt;
}

WorkspaceProfile WorkspaceProfile::from_dict(const QJsonObject& data) {
  WorkspaceProfile p;
  if (data.isEmpty()) return p;
  const auto text = [&](const char* key, QString& field) {
    const QJsonValue v = data.value(QLatin1String(key));
    // A missing key yields an undefined value, which is not a string either, so the field keeps
    // its initialiser.
    if (v.isString()) field = v.toString();
  };
  text("work_environment", p.work_environment);
  text("region", p.region);
  text("date_format", p.date_format);
  const QJsonValue cal = data.value(QLatin1String("legal_calendar_enabled"));
  if (cal.isBool()) p.legal_calendar_enabled = cal.toBool();
  const QJsonValue ids = data.value(QLatin1String("default_template_ids"));
  if (ids.isArray()) {
    // Entries of another type are dropped one by one; the remaining ids keep their order,
    // duplicates included.
    for (const QJsonValue& id : ids.toArray())
      if (id.isString()) p.default_template_ids << id.toString();
  }
  return p;
}

platform::Json WorkspaceProfile::to_dict() const {
  platform::JsonArray ids;
  for (const QString& id : default_template_ids) ids.emplace_back(id);
  return platform::Json::object({
      {QStringLiteral("work_environment"), work_environment},
      {QStringLiteral("region"), region},
      {QStringLiteral("date_format"), date_format},
      {QStringLiteral("legal_calendar_enabled"), legal_calendar_enabled},
      {QStringLiteral("default_template_ids"), platform::Json(std::move(ids))},
  });
}
