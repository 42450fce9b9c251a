#pragma once
// The client and court-file block of a case, kept as one JSON line in the case's
// description, and the two limitation periods derived from the incident date.
#include <QDate>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "platform/json_writer.h"
#include "platform/utc_time.h"
#include "smart_workspace/domain/translator.h"

namespace sw {

inline constexpr int BODILY_INJURY_YEARS = 7;
inline constexpr int BITUACH_LEUMI_YEARS = 1;
extern const QString PRESCRIPTION_BODILY_PREFIX;
extern const QString PRESCRIPTION_BITUACH_PREFIX;
extern const QString CLIENT_IDENTITY_MARKER_PREFIX;  // "ws_client_identity:"

struct ClientIdentity {
  QString client_name;
  QString id_number;
  QString file_number;
  QString birth_date;     // ISO date or empty
  QString id_issue_date;  // ISO date or empty
  QString incident_date;  // ISO date or empty
  QString court_name;
  QString judge_name;
  QString parties_one;  // one name per line
  QString parties_two;

  ClientIdentity normalized() const;
  // The client first, then the further parties of the first side.
  QStringList parties_one_list() const;
  QStringList parties_two_list() const;
  bool is_empty() const;
  // A file number the user may still change: file number, id number, incident date
  // digits, the dashed client name (24 characters), else today's local date.
  QString suggest_file_number() const;
  // The ten normalized fields in their fixed order.
  platform::Json to_dict() const;
  // Anything but an object gives the empty identity; values are turned into text.
  static ClientIdentity from_dict(const QJsonValue& data);

  bool operator==(const ClientIdentity&) const = default;
};

// Party block: split at runs of line feeds, ";" and "|", trimmed, blanks and
// case-folded repeats dropped, joined by line feeds.
QString normalize_party_block(const QString& text);
QStringList party_block_names(const QString& text);

std::optional<QDate> parse_iso_date(const QString& text);
QString format_iso_date(const std::optional<QDate>& date);
QString format_display_date(const std::optional<QDate>& date);
// A limitation deadline is due at 23:59 local time on its day (stored in UTC).
UtcTime due_datetime(const QDate& date);

QString encode_client_identity_marker(const ClientIdentity& identity);
ClientIdentity decode_client_identity_marker(const QString& text);

ClientIdentity merge_identity_from_draft(const ClientIdentity& identity,
                                         const std::optional<QString>& file_number = std::nullopt,
                                         const std::optional<QString>& court_name = std::nullopt,
                                         const std::optional<QString>& judge_name = std::nullopt,
                                         const std::optional<QStringList>& parties_one = std::nullopt,
                                         const std::optional<QStringList>& parties_two = std::nullopt,
                                         const std::optional<QString>& id_number = std::nullopt);

struct PrescriptionSummary {
  std::optional<QDate> incident;
  std::optional<QDate> bodily_due;
  std::optional<QDate> bituach_due;
  bool has_incident() const { return incident.has_value(); }
};

// The same month and day so many years later; 29 February becomes 28 February.
QDate add_years(const QDate& date, int years);
// The same day so many months later, clamped to the end of a shorter month.
QDate add_months_clamped(const QDate& date, int months);
PrescriptionSummary compute_prescription(const ClientIdentity& identity);

struct YmdSpan {
  int years = 0;
  int months = 0;
  int days = 0;
  bool operator==(const YmdSpan&) const = default;
};
// Whole months counted by adding months to the start (clamped to the month's end),
// then the remaining days; never negative for end >= start.
YmdSpan calendar_ymd_between(const QDate& start, const QDate& end);

// The text the client identity dialog shows for one period; today defaults to the local date.
QString period_left_label(const std::optional<QDate>& due, const std::optional<QDate>& today,
                          const Translator& translator);

// Today's date in the local zone of the clock seam.
QDate local_today();

}  // namespace sw
