/*
 * Creates record ids and converts times between UtcTime and their stored ISO text. The overloads
 * taking optionals pass an absent value through, and the others do the conversion.
 */
#include "smart_workspace/domain/ids.h"

#include <QUuid>

#include "platform/clock.h"
#include "platform/errors.h"

namespace sw {

QString new_id() { return QUuid::createUuid().toString(QUuid::Id128); }

UtcTime utc_now() { return platform::current_clock().now_utc(); }

QString format_datetime(const UtcTime& value) { return value.to_iso(); }

std::optional<QString> format_datetime(const std::optional<UtcTime>& value) {
  if (!value) return std::nullopt;
  return value->to_iso();
}

std::optional<QString> format_datetime(const QDateTime& value) {
  // An invalid QDateTime has no instant to convert, so it is treated as absent.
  if (!value.isValid()) return std::nullopt;
  // Local and zoned times alike: toMSecsSinceEpoch is the instant.
  return UtcTime::from_qdatetime(value).to_iso();
}

UtcTime parse_datetime(const QString& text) {
  const auto parsed = UtcTime::parse(text);
  if (!parsed) throw ValueError(QStringLiteral("Invalid isoformat string: '%1'").arg(text));
  return *parsed;
}

// Only an absent value gives an absent result; present but malformed text, including an empty
// string, still throws.
std::optional<UtcTime> parse_datetime(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parse_datetime(*text);
}

}  // namespace sw
