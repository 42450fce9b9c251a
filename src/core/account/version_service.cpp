/*
 * Asks the account service which versions it accepts and turns the answer into one policy record
 * with fixed keys. The waiting and the callback variant build the same request data and share
 * evaluate_policy, so they reach the same decision. They differ on failure: the first lets
 * exceptions through, the second hands its callback an empty optional. is_source_runtime is
 * separate and tells callers whether to ask at all.
 */
#include "core/account/version_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QSysInfo>

#include "core/account/account_client.h"
#include "core/settings/version.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/paths.h"

namespace {

// The first value of the keys that is set, else the fallback.
QJsonValue first_of(const QJsonObject& o, std::initializer_list<const char*> keys,
                    const QJsonValue& fallback = QJsonValue::Null) {
  // Key order is priority: a later spelling is read only when the earlier ones are not set.
  for (const char* key : keys) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (VersionService::is_set(v)) return v;
  }
  return fallback;
}

bool env_flag(const char* name) {
  const QString v = qEnvironmentVariable(name).trimmed().toLower();
  return v == QLatin1String("1") || v == QLatin1String("yes") || v == QLatin1String("true");
}

}  // namespace

QString VersionService::CURRENT_VERSION() { return app_version(); }

bool VersionService::is_set(const QJsonValue& v) { return platform::json_is_set(v); }

// Splits dotted text into numbers, "1.10.2" into {1, 10, 2}. One bad part rejects the whole text,
// so there is no partial result.
std::optional<std::vector<qint64>> VersionService::parse_version(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  std::vector<qint64> parts;
  for (const QString& part : trimmed.split(QLatin1Char('.'))) {
    // Empty parts come from "1..2" or a trailing dot. Eighteen digits always fit in qint64, whose
    // largest value has nineteen, so the conversion below cannot overflow.
    if (part.isEmpty() || part.size() > 18) return std::nullopt;
    // Compared by character range, so signs, suffixes such as "2-beta" and non-ASCII digits are
    // refused.
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    parts.push_back(part.toLongLong());
  }
  return parts;
}

// Returns -1, 0 or 1 by numeric order, so "1.10" ranks above "1.9". Text that does not parse
// throws ValueError, naming the offending side.
int VersionService::compare_versions(const QString& a, const QString& b) {
  const auto pa = parse_version(a);
  if (!pa) throw ValueError(QStringLiteral("Invalid version: '%1'").arg(a));
  const auto pb = parse_version(b);
  if (!pb) throw ValueError(QStringLiteral("Invalid version: '%1'").arg(b));
  const size_t n = std::max(pa->size(), pb->size());
  // Missing parts count as 0: "1.2" equals "1.2.0" and is below "1.2.1".
  for (size_t i = 0; i < n; ++i) {
    const qint64 x = i < pa->size() ? (*pa)[i] : 0;
    const qint64 y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

QString VersionService::current_platform() {
  const QString kernel = QSysInfo::kernelType().toLower();
  if (kernel == QLatin1String("winnt") || kernel.startsWith(QLatin1String("win")))
    return QStringLiteral("windows");
  return QStringLiteral("macos");
}

QJsonObject VersionService::evaluate_policy(const QJsonValue& answer, const QString& current,
                                            const QString& platform_sent) {
  if (!answer.isObject()) throw ValueError(QStringLiteral("Invalid version policy answer"));
  const QJsonObject o = answer.toObject();
  const QString latest =
      platform::json_text(first_of(o, {"latest_version", "version"}, QStringLiteral("1.0.0")));
  const QString minimum =
      platform::json_text(first_of(o, {"minimum_version", "minimumVersion"}, QStringLiteral("1.0.0")));
  // Presence decides, not value: with "force_update" false and "forceUpdate" true the result is
  // false.
  const bool force = o.contains(QStringLiteral("force_update"))
                         ? is_set(o.value(QStringLiteral("force_update")))
                         : is_set(o.value(QStringLiteral("forceUpdate")));
  const bool in_grace = is_set(o.value(QStringLiteral("in_grace")));
  const bool answer_blocked = is_set(o.value(QStringLiteral("blocked")));

  // Runs whatever the service decided, so an unparsable latest version throws even for an answer
  // that is already blocked.
  const bool update_available = compare_versions(current, latest) < 0;
  bool blocked = false;
  bool allowed = true;
  // For example, current 1.4.0 with minimum 1.5.0 compares as -1, giving blocked true and allowed
  // false.
  if (!answer_blocked && !in_grace) {
    // The service left the decision to the client.
    blocked = compare_versions(current, minimum) < 0;
    allowed = !blocked;
  } else {
    // The service's decision stands and the minimum is not compared: in grace, a version below it
    // stays unblocked unless "blocked" is set.
    blocked = answer_blocked;
    const QJsonValue a = o.value(QStringLiteral("allowed"));
    allowed = (a.isUndefined() || a.isNull()) ? !blocked : is_set(a);
  }

  // Inserting an undefined value into a QJsonObject drops the key, so null is put in its place to
  // keep the record's keys fixed.
  auto or_null = [](const QJsonValue& v) { return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v; };
  const QJsonValue platform = first_of(o, {"platform"});
  return QJsonObject{
      {"current_version", current},
      {"latest_version", latest},
      {"minimum_version", minimum},
      {"update_available", update_available},
      {"force_update", force},
      {"blocked", blocked},
      {"allowed", allowed},
      {"in_grace", in_grace},
      {"message", or_null(o.value(QStringLiteral("message")))},
      {"grace_until", or_null(o.value(QStringLiteral("grace_until")))},
      {"download_url", first_of(o, {"download_url", "downloadUrl"})},
      {"release_notes", first_of(o, {"release_notes", "releaseNotes"})},
      {"platform", platform.isNull() ? QJsonValue(platform_sent) : platform},
  };
}

QJsonObject VersionService::check_version_policy(const std::optional<QString>& app_platform,
                                                 bool authenticated) {
  // An empty platform name is treated like a missing one.
  const QString platform = app_platform && !app_platform->isEmpty() ? *app_platform : current_platform();
  const QJsonValue answer = AccountClient::check_app_version(CURRENT_VERSION(), platform, authenticated);
  return evaluate_policy(answer, CURRENT_VERSION(), platform);
}

void VersionService::check_version_policy_async(
    const std::optional<QString>& app_platform, bool authenticated, QObject* context,
    std::function<void(const std::optional<QJsonObject>&)> callback) {
  const QString platform = app_platform && !app_platform->isEmpty() ? *app_platform : current_platform();
  // The lambda holds copies of platform and callback, since it can run after this function has
  // returned.
  account_http::send_async(AccountClient::app_version_request(CURRENT_VERSION(), platform, authenticated),
                           context, [platform, callback](const account_http::Outcome& out) {
                             std::optional<QJsonObject> policy;
                             if (out.ok) {
                               try {
                                 policy = evaluate_policy(AccountClient::app_version_answer(out.response),
                                                          CURRENT_VERSION(), platform);
                               } catch (const std::exception&) {
                                 // An unusable answer counts as no policy.
                               }
                             }
                             // Placed after the try, so it runs for a failed exchange too and an
                             // exception from the callback itself is not taken for a bad answer.
                             callback(policy);
                           });
}

bool is_source_runtime() {
  // The skip flag is tested first and wins when both flags are set.
  if (env_flag("TOLVAN_SKIP_UPDATE_GATE")) return true;
  if (env_flag("TOLVAN_FORCE_UPDATE_GATE")) return false;
  // applicationDirPath() needs an application object, so the run counts as a development one
  // without it.
  if (!QCoreApplication::instance()) return true;
  // The closing slash on both paths makes the prefix test match whole folder names:
  // "/work/app-build/" does not start with "/work/app/".
  const QString source = QDir::cleanPath(platform::source_dir()) + QLatin1Char('/');
  const QString app_dir = QDir::cleanPath(QCoreApplication::applicationDirPath()) + QLatin1Char('/');
  return app_dir.startsWith(source);
}
