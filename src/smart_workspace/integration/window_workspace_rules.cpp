/*
 * Turns the step maps of a finished sync into the window's next actions, and picks which pending
 * deadlines ring now. Both entry points work from their arguments and keep no state, so the caller
 * has to remember what was already surfaced and pass it in. A step absent from the result reads as
 * an empty map, which counts as neither skipped nor failed.
 */
#include "smart_workspace/integration/window_workspace_rules.h"

#include <QMetaType>

#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

namespace {

// Goes by the stored type, not by convertibility: the text "5" and a bool are not numbers here.
bool is_number(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// A missing count is 0; a count that is not a number is absent (it spoils a total).
std::optional<double> count_of(const QVariantMap& step, const QString& key) {
  if (!step.contains(key) || step.value(key).isNull()) return 0.0;
  const QVariant value = step.value(key);
  if (!is_number(value)) return std::nullopt;
  return value.toDouble();
}

// Only an "ok" that is present, not null and converts to false is a failure.
bool failed(const QVariantMap& step) {
  return step.contains(QStringLiteral("ok")) && !step.value(QStringLiteral("ok")).isNull() &&
         !step.value(QStringLiteral("ok")).toBool();
}

// An empty error text falls through to the status code: "" with 503 gives "503".
std::optional<QString> error_of(const QVariantMap& step) {
  const QVariant error = step.value(QStringLiteral("error"));
  if (!error.isNull() && error.isValid() && !error.toString().isEmpty()) return error.toString();
  const QVariant code = step.value(QStringLiteral("status_code"));
  if (!code.isNull() && code.isValid()) return code.toString();
  return std::nullopt;
}

}  // namespace

SyncOutcome decide_sync_outcome(const QVariantMap& result) {
  const QVariantMap pull = result.value(QStringLiteral("pull")).toMap();
  const QVariantMap push = result.value(QStringLiteral("push")).toMap();
  const QVariantMap import = result.value(QStringLiteral("import")).toMap();
  auto skipped = [](const QVariantMap& step) { return step.value(QStringLiteral("skipped")).toBool(); };
  SyncOutcome outcome;
  // All three must say so themselves; an empty result still refreshes.
  if (skipped(pull) && skipped(push) && skipped(import)) return outcome;
  outcome.refresh = true;

  const auto pulled = count_of(pull, QStringLiteral("applied"));
  const auto imported = count_of(import, QStringLiteral("applied"));
  // With 3 pulled and an import count of "2" as text, the total is 0, not 3.
  const double applied = pulled && imported ? *pulled + *imported : 0.0;
  if (applied > 0) outcome.surface_reminders = true;

  const double replies = count_of(import, QStringLiteral("legal_replies")).value_or(0.0);
  if (replies > 0) {
    outcome.surface_reminders = true;
    outcome.start_deadline_alert = true;
  }

  // The import's error wins, and the pull's is not consulted even if the import gave none.
  if (failed(import))
    outcome.error = error_of(import);
  else if (failed(pull))
    outcome.error = error_of(pull);
  const QVariantMap reconcile = result.value(QStringLiteral("reconcile")).toMap();
  // One step that succeeded or is absent, reconcile included, keeps the run from being reported as
  // failed.
  outcome.failed = failed(push) && failed(reconcile) && failed(pull) && failed(import);
  if (outcome.failed && !outcome.error) outcome.error = error_of(push);

  const int set_aside = static_cast<int>(count_of(push, QStringLiteral("set_aside")).value_or(0.0));
  if (set_aside > 0) outcome.notices.append({QStringLiteral("Cloud sync notice set aside"), set_aside});
  if (pull.value(QStringLiteral("cursor_reset")).toBool())
    outcome.notices.append({QStringLiteral("Cloud sync notice cursor reset"), 0});
  // Here each unreadable count drops out alone: 2, text and 1 give 3.
  const int conflicts = static_cast<int>(count_of(push, QStringLiteral("conflict_count")).value_or(0.0)) +
                        static_cast<int>(count_of(pull, QStringLiteral("conflicts")).value_or(0.0)) +
                        static_cast<int>(count_of(import, QStringLiteral("conflicts")).value_or(0.0));
  if (conflicts > 0) outcome.notices.append({QStringLiteral("Cloud sync notice conflicts"), conflicts});
  return outcome;
}

QStringList reminders_to_surface(const QList<std::pair<Workspace, Deadline>>& pending,
                                 const QSet<QString>& already_surfaced, const QDate& local_today,
                                 const UtcTime& now) {
  QStringList ids;
  for (const auto& [workspace, deadline] : pending) {
    const QString identity =
        deadline.entity_id && !deadline.entity_id->isEmpty() ? *deadline.entity_id : deadline.deadline_id;
    // The check against ids keeps an identity repeated within pending from ringing twice.
    if (identity.isEmpty() || already_surfaced.contains(identity) || ids.contains(identity)) continue;
    bool counts = true;
    try {
      // The day alone is enough, so a deadline dated today rings before its hour.
      counts = is_remind_later_deadline(deadline.title, workspace.workspace_id(), workspace.metadata.name) ||
               deadline.due_at.date() <= local_today || deadline.due_at <= now;
    } catch (const std::exception&) {
      // A deadline that cannot be judged rings rather than being lost silently.
      counts = true;
    }
    if (counts) ids.append(identity);
  }
  return ids;
}

}  // namespace sw
