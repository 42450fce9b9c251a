#include "smart_workspace/domain/ids.h"

#include <QUuid>
#include <mutex>

#include "platform/errors.h"

namespace sw {

namespace {

std::mutex& now_mutex() {
  static std::mutex m;
  return m;
}

NowSource& now_source() {
  static NowSource source;
  return source;
}

}  // namespace

QString new_id() { return QUuid::createUuid().toString(QUuid::Id128); }

UtcTime utc_now() {
  NowSource source;
  {
    std::lock_guard<std::mutex> lock(now_mutex());
    source = now_source();
  }
  return source ? source() : UtcTime::system_now();
}

void set_now_source(NowSource source) {
  std::lock_guard<std::mutex> lock(now_mutex());
  now_source() = std::move(source);
}

QString format_datetime(const UtcTime& value) { return value.to_iso(); }

std::optional<QString> format_datetime(const std::optional<UtcTime>& value) {
  if (!value) return std::nullopt;
  return value->to_iso();
}

std::optional<QString> format_datetime(const QDateTime& value) {
  if (!value.isValid()) return std::nullopt;
  // Local and zoned times alike: toMSecsSinceEpoch is the instant.
  return UtcTime::from_qdatetime(value).to_iso();
}

UtcTime parse_datetime(const QString& text) {
  const auto parsed = UtcTime::parse(text);
  if (!parsed) throw ValueError(QStringLiteral("Invalid isoformat string: '%1'").arg(text));
  return *parsed;
}

std::optional<UtcTime> parse_datetime(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parse_datetime(*text);
}

}  // namespace sw
