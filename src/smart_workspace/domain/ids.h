#pragma once
// Identifiers and stored times shared by every record and repository.
#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/utc_time.h"

namespace sw {

// 32 lower-case hexadecimal digits of a random version-4 UUID, no hyphens.
QString new_id();

// The current UTC time from the clock seam (tests install their own clock).
UtcTime utc_now();

// ISO-8601 UTC text "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"; absent stays absent.
QString format_datetime(const UtcTime& value);
std::optional<QString> format_datetime(const std::optional<UtcTime>& value);
// A QDateTime without a zone (local time) is converted from the machine's zone first.
std::optional<QString> format_datetime(const QDateTime& value);

// Reads ISO-8601 date or date-time text; text without an offset is taken as UTC.
// Malformed text throws ValueError.
UtcTime parse_datetime(const QString& text);
std::optional<UtcTime> parse_datetime(const std::optional<QString>& text);

}  // namespace sw
