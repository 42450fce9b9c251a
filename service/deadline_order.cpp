/*
 * Gives entities a sortable due time and turns a place in the sorted list into a cursor string and
 * back. open_deadline_order decides whether an entity belongs in the list and where; encode and
 * decode carry such a place through a client. Both sides rely on kNoDue sorting after real due
 * times.
 */
#include "service/deadline_order.h"

#include <QJsonValue>
#include <algorithm>

#include "platform/utc_time.h"

namespace tolvan_service {

namespace {

// A payload flag may be a bool, a number or text: " Yes " and 1 count as set, while "on", null and
// a missing key do not.
bool is_set(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) {
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
  }
  return false;
}

}  // namespace

std::optional<qint64> open_deadline_order(const QString& entity_type, const QString& entity_id,
                                          const QJsonObject& payload, bool deleted) {
  if (deleted || entity_type != QLatin1String("deadline") ||
      entity_id.startsWith(QLatin1String("case-catalog:")) ||
      payload.value("source").toString().trimmed().toLower() == QLatin1String("case_catalog") ||
      is_set(payload.value("is_completed")))
    return std::nullopt;
  // Capped one below kNoDue, so that a far-off due time still sorts before those without one.
  if (const auto due = UtcTime::parse(payload.value("due_at").toString()))
    return std::min<qint64>(due->micros(), kNoDue - 1);
  return kNoDue;
}

QString DeadlinePosition::encode() const {
  const QByteArray text =
      (due_order == kNoDue ? QByteArray("-") : QByteArray::number(due_order)) + '\n' + entity_id.toUtf8();
  return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<DeadlinePosition> DeadlinePosition::decode(const QString& cursor) {
  if (cursor.size() > 1024) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray& text = *decoded;
  const qsizetype newline = text.indexOf('\n');
  // Refuses a missing separator (-1) and an empty due part (0); an empty entity id passes.
  if (newline <= 0) return std::nullopt;
  DeadlinePosition position;
  const QByteArray due = text.left(newline);
  if (due != "-") {
    bool ok = false;
    position.due_order = due.toLongLong(&ok);
    // kNoDue is accepted only as "-", not as its number.
    if (!ok || position.due_order == kNoDue) return std::nullopt;
  }
  position.entity_id = QString::fromUtf8(text.mid(newline + 1));
  return position;
}

}  // namespace tolvan_service
