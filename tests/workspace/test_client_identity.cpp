// Client identity normal forms, its marker line and the limitation periods.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/clock.h"
#include "smart_workspace/domain/client_identity.h"
#include "translations/translation_manager.h"
#include "workspace_fixture.h"

using namespace sw;

namespace {

// Checks how a client identity is brought to its normal form, stored as one marker line, merged
// with a draft and turned into limitation deadlines. Typed dates are read day first and kept as
// ISO text, and the deadlines and the remaining time are computed from them. Where the result
// depends on the current time or zone, a fake clock is installed for the test. Labels are built
// through a translator function, first a small stub and then the real language tables. The record
// tests rely on normalizing: what is decoded from a marker equals the normalized identity, not the
// typed one.
QDate d(int y, int m, int day) { return QDate(y, m, day); }

}  // namespace

TEST(ClientIdentityDates, ParsesTheFourWrittenForms) {
  EXPECT_EQ(parse_iso_date(QStringLiteral("5/3/2024")), d(2024, 3, 5));
  EXPECT_EQ(parse_iso_date(QStringLiteral(" 2024-03-05 ")), d(2024, 3, 5));
  EXPECT_EQ(parse_iso_date(QStringLiteral("05.03.2024")), d(2024, 3, 5));
  EXPECT_EQ(parse_iso_date(QStringLiteral("5-3-2024")), d(2024, 3, 5));
  // Day first holds even when only the other reading would work: 5/13 has no month 13 and is
  // refused, not read as 13 May. 30 February is refused too, since the date must exist.
  EXPECT_FALSE(parse_iso_date(QStringLiteral("5/13/2024")));
  EXPECT_FALSE(parse_iso_date(QStringLiteral("30/2/2024")));
  EXPECT_FALSE(parse_iso_date(QStringLiteral("soon")));
  ClientIdentity identity;
  identity.incident_date = QStringLiteral("5/3/2024");
  identity.birth_date = QStringLiteral("1/13/1980");
  // Normalizing rewrites a readable date as ISO text and empties an unreadable one, so later code
  // meets either a valid date or nothing.
  EXPECT_EQ(identity.normalized().incident_date, "2024-03-05");
  EXPECT_EQ(identity.normalized().birth_date, "");
  EXPECT_EQ(format_display_date(d(2024, 3, 5)), "05/03/2024");
  EXPECT_EQ(format_display_date(std::nullopt), QStringLiteral("—"));
}

TEST(ClientIdentityDates, PrescriptionOfLeapDay) {
  ClientIdentity identity;
  identity.incident_date = QStringLiteral("2024-02-29");
  // The bodily deadline is seven years after the incident and the bituach one a single year.
  // Neither 2031 nor 2025 has a 29 February, so both fall back to the 28th and do not spill into
  // March.
  auto summary = compute_prescription(identity);
  EXPECT_EQ(summary.bodily_due, d(2031, 2, 28));
  EXPECT_EQ(summary.bituach_due, d(2025, 2, 28));
  identity.incident_date = QStringLiteral("15/03/2024");
  summary = compute_prescription(identity);
  EXPECT_EQ(summary.bodily_due, d(2031, 3, 15));
  EXPECT_EQ(summary.bituach_due, d(2025, 3, 15));
  // Without a readable incident date there is no deadline at all, so due dates have to be checked
  // before use.
  identity.incident_date = QStringLiteral("unknown");
  EXPECT_FALSE(compute_prescription(identity).has_incident());
  EXPECT_FALSE(compute_prescription(identity).bodily_due);
}

TEST(ClientIdentityDates, LimitationDeadlineEndsTheLocalDay) {
  platform::FakeClock clock(UtcTime::from_parts(2025, 1, 1), "Asia/Jerusalem");
  // due_datetime takes no zone and reads it from the installed clock, so the clock must be in
  // place before the first call.
  platform::ScopedSeam<platform::Clock> installed(clock);
  // Asia/Jerusalem: 23:59 local is 21:59 UTC in winter, 20:59 in summer,
  // so the deadline stays on its own day where the user is.
  EXPECT_EQ(due_datetime(d(2031, 2, 28)), UtcTime::from_parts(2031, 2, 28, 21, 59));
  EXPECT_EQ(due_datetime(d(2025, 7, 15)), UtcTime::from_parts(2025, 7, 15, 20, 59));
  EXPECT_EQ(clock.to_local(due_datetime(d(2025, 7, 15))).date(), d(2025, 7, 15));
  // Changing the zone changes the result at once: Dubai is four hours ahead of UTC, so 23:59 there
  // is 19:59 UTC.
  clock.set_zone("Asia/Dubai");
  EXPECT_EQ(due_datetime(d(2031, 2, 28)), UtcTime::from_parts(2031, 2, 28, 19, 59));
}

TEST(ClientIdentityDates, CalendarDifference) {
  // Whole years are counted first, then whole months, then the days left. From 10 January 2024 to
  // 5 March 2025, one year and one month reach 10 February 2025, and 23 days remain. A start day
  // that the reached month lacks is cut to its last day: 31 January plus a month is 28 February
  // 2025, one day before 1 March.
  struct Case {
    QDate start, end;
    YmdSpan span;
  } cases[] = {
      {d(2024, 1, 10), d(2025, 3, 5), {1, 1, 23}},
      {d(2024, 12, 20), d(2025, 1, 5), {0, 0, 16}},
      // Start days missing from the borrowed month never give negative days.
      {d(2025, 1, 31), d(2025, 3, 1), {0, 1, 1}},
      {d(2024, 1, 31), d(2024, 3, 1), {0, 1, 1}},
      {d(2023, 3, 31), d(2023, 5, 1), {0, 1, 1}},
      {d(2025, 1, 31), d(2025, 2, 28), {0, 1, 0}},
      {d(2024, 2, 29), d(2031, 2, 28), {7, 0, 0}},
      {d(2024, 3, 5), d(2024, 3, 5), {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const YmdSpan span = calendar_ymd_between(c.start, c.end);
    EXPECT_EQ(span, c.span) << c.start.toString(Qt::ISODate).toStdString() << " -> "
                            << c.end.toString(Qt::ISODate).toStdString() << ": " << span.years << "y "
                            << span.months << "m " << span.days << "d";
    EXPECT_GE(span.days, 0);
  }
}

TEST(ClientIdentityDates, PeriodLeftLabel) {
  // Stands in for a language table with only the three label rows. Other keys come back unchanged,
  // so the plain row is used and a count of 1 still reads "1 years".
  const Translator english = [](const QString& key) -> QString {
    if (key == "Client identity prescription today") return QStringLiteral("Due today");
    if (key == "Client identity prescription remaining")
      return QStringLiteral("{years} years, {months} months, {days} days left");
    if (key == "Client identity prescription expired")
      return QStringLiteral("Expired {years} years, {months} months, {days} days ago");
    return key;
  };
  EXPECT_EQ(period_left_label(std::nullopt, d(2025, 1, 1), english), QStringLiteral("—"));
  EXPECT_EQ(period_left_label(d(2025, 1, 1), d(2025, 1, 1), english), "Due today");
  EXPECT_EQ(period_left_label(d(2025, 3, 5), d(2024, 1, 10), english), "1 years, 1 months, 23 days left");
  // The due date comes first and today second. Once today is later, the span is measured from the
  // due date forward, which keeps the numbers positive under the "Expired" text.
  EXPECT_EQ(period_left_label(d(2025, 1, 31), d(2025, 3, 1), english),
            "Expired 0 years, 1 months, 1 days ago");
}

// Each of the three counts takes its noun's form in every table; the spec'd row shows
// while all three take their nouns' own forms, and Arabic's "ago" takes the genitive.
TEST(ClientIdentityDates, PeriodLeftLabelTakesEachCountsForm) {
  // The rows choose counts where the noun changes: one, the dual for two in Hebrew and Arabic, and
  // the plural. Arabic takes its plural for 3, 4 and 5 but the singular noun for 11 and 23, so a
  // simple one-or-many rule would fail here.
  const struct {
    const char* language;
    QDate due;
    QDate today;
    const char* text;
  } cases[] = {
      {"en", d(2025, 3, 5), d(2024, 1, 10), "1 year, 1 month, 23 days left"},
      {"en", d(2025, 1, 31), d(2025, 3, 1), "Expired 0 years, 1 month, 1 day ago"},
      {"en", d(2027, 5, 15), d(2024, 1, 10), "3 years, 4 months, 5 days left"},
      {"he", d(2025, 3, 5), d(2024, 1, 10), "נותרו שנה אחת, חודש אחד ו-23 ימים"},
      {"he", d(2026, 3, 12), d(2024, 1, 10), "נותרו שנתיים, חודשיים ויומיים"},
      {"he", d(2025, 1, 31), d(2025, 3, 1), "עבר לפני 0 שנים, חודש אחד ויום אחד"},
      {"he", d(2027, 5, 15), d(2024, 1, 10), "נותרו 3 שנים, 4 חודשים ו-5 ימים"},
      {"ar", d(2025, 3, 5), d(2024, 1, 10), "متبقي سنة واحدة وشهر واحد و23 يوم"},
      {"ar", d(2027, 5, 15), d(2024, 1, 10), "متبقي 3 سنوات و4 أشهر و5 أيام"},
      {"ar", d(2022, 1, 10), d(2024, 3, 12), "انتهى قبل سنتين وشهرين ويومين"},
      {"ar", d(2035, 1, 10), d(2024, 1, 10), "متبقي 11 سنة و0 شهر و0 يوم"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.text);
    const TranslationTable* table = &TranslationManager::table_for(QString::fromLatin1(c.language));
    // A missing key returns itself, as in the stub above, which lets the label code tell that a
    // table has no such row.
    const Translator translate = [table](const QString& key) { return table->value(key, key); };
    EXPECT_EQ(period_left_label(c.due, c.today, translate), QString::fromUtf8(c.text));
  }
}

TEST(ClientIdentityRecord, PartyBlocksAndClientFirst) {
  ClientIdentity identity;
  // Semicolons, bars and line breaks all separate parties. Blank entries are dropped and repeats
  // are found without regard to case, keeping the first spelling: A, b, a, B becomes A and b.
  identity.parties_one = QStringLiteral("A;b|a\n\nB");
  EXPECT_EQ(identity.normalized().parties_one, "A\nb");

  // A client already among the parties is matched after trimming and not added again, so the order
  // stays. A new name such as Dana is put in front.
  identity.client_name = QStringLiteral(" b ");
  EXPECT_EQ(identity.parties_one_list(), (QStringList{"A", "b"}));
  identity.client_name = QStringLiteral("Dana");
  EXPECT_EQ(identity.parties_one_list(), (QStringList{"Dana", "A", "b"}));
  identity.id_number = QStringLiteral(" 12 345\t678 ");
  EXPECT_EQ(identity.normalized().id_number, "12345678");
  EXPECT_TRUE(ClientIdentity().is_empty());
  ClientIdentity blank;
  blank.court_name = QStringLiteral("   ");
  EXPECT_TRUE(blank.is_empty());
}

TEST(ClientIdentityRecord, SuggestedFileNumber) {
  ClientIdentity identity;
  // The sources are tried from weakest to strongest: name, incident date, id number, file number,
  // each taking over from the one before. For the name, runs of spaces become one hyphen and the
  // result is cut at 24 characters, even when that leaves a hyphen at the end.
  identity.client_name = QStringLiteral("Avraham  Ben   David Cohen-Levi");  // 32 characters
  EXPECT_EQ(identity.suggest_file_number(), "Avraham-Ben-David-Cohen-");
  identity.incident_date = QStringLiteral("5/3/2024");
  EXPECT_EQ(identity.suggest_file_number(), "20240305");
  identity.id_number = QStringLiteral("0123");
  EXPECT_EQ(identity.suggest_file_number(), "0123");
  identity.file_number = QStringLiteral(" 77/24 ");
  EXPECT_EQ(identity.suggest_file_number(), "77/24");

  // Nothing at all: today's local date (the pinned clock reads 2025-03-01 in Jerusalem).
  platform::FakeClock clock(UtcTime::from_parts(2025, 2, 28, 22, 30));
  // 22:30 UTC on 28 February is already 00:30 on 1 March in Jerusalem, so a date taken in UTC
  // would be a day off.
  platform::ScopedSeam<platform::Clock> installed(clock);
  EXPECT_EQ(ClientIdentity().suggest_file_number(), "20250301");
}

TEST(ClientIdentityMarker, RoundTripKeepsHebrewAndOneLine) {
  ClientIdentity identity;
  identity.client_name = QStringLiteral("דנה כהן");
  identity.incident_date = QStringLiteral("29/02/2024");
  // U+2028 counts as a line separator for many readers, so it has to be kept out of the marker
  // just like a plain line break.
  identity.parties_two = QStringLiteral("מדינת ישראל;\u05D1\u2028X");
  const QString line = encode_client_identity_marker(identity);
  EXPECT_TRUE(
      line.startsWith(QStringLiteral("ws_client_identity:{\"client_name\":\"דנה כהן\",\"id_number\":\"\"")));
  EXPECT_FALSE(line.contains(QChar(0x2028)));
  EXPECT_FALSE(line.contains(QLatin1Char('\n')));
  // The comparison is with the normalized identity because the typed date 29/02/2024 comes back as
  // 2024-02-29.
  EXPECT_EQ(decode_client_identity_marker(line), identity.normalized());
  EXPECT_EQ(decode_client_identity_marker(line).incident_date, "2024-02-29");
}

TEST(ClientIdentityMarker, DecodesBadInputAsEmpty) {
  EXPECT_TRUE(decode_client_identity_marker(QStringLiteral("ws_client_identity:[1,2]")).is_empty());
  EXPECT_TRUE(decode_client_identity_marker(QStringLiteral("ws_client_identity:{oops")).is_empty());
  EXPECT_TRUE(decode_client_identity_marker(QString()).is_empty());
  // Values of other types are turned to text: 5 becomes "5" and true becomes "True", while 0 and
  // false count as empty. The unknown key x is ignored.
  const ClientIdentity typed = decode_client_identity_marker(QStringLiteral(
      R"(ws_client_identity:{"client_name":5,"id_number":0,"file_number":false,"court_name":true,"x":"y"})"));
  EXPECT_EQ(typed.client_name, "5");
  EXPECT_EQ(typed.id_number, "");
  EXPECT_EQ(typed.file_number, "");
  EXPECT_EQ(typed.court_name, "True");
}

TEST(ClientIdentityRecord, DraftMergeNeverOverwrites) {
  ClientIdentity stored;
  stored.file_number = QStringLiteral("1-2");
  stored.court_name = QStringLiteral("Magistrates");
  stored.client_name = QStringLiteral("Dana");
  // Stored fields win and the draft fills just the empty ones, trimmed. Of the first party list
  // only "Ally" reaches parties_one, and the stored client name stays Dana.
  const ClientIdentity merged = merge_identity_from_draft(
      stored, QStringLiteral("9-9"), QStringLiteral("District"), QStringLiteral(" Judge Z "),
      QStringList{" ", "Other", "Ally"}, QStringList{"State", ""}, QStringLiteral(" 55 "));
  EXPECT_EQ(merged.file_number, "1-2");
  EXPECT_EQ(merged.court_name, "Magistrates");
  EXPECT_EQ(merged.client_name, "Dana");
  EXPECT_EQ(merged.judge_name, "Judge Z");
  EXPECT_EQ(merged.parties_one, "Ally");
  EXPECT_EQ(merged.parties_two, "State");
  EXPECT_EQ(merged.id_number, "55");
  EXPECT_EQ(merged.incident_date, "");
}

TEST(ClientIdentityRecord, DictKeepsFieldOrder) {
  ClientIdentity identity;
  identity.judge_name = QStringLiteral("J");
  // Compared as bytes, because comparing parsed objects would not reveal a changed field order.
  // Empty fields are written too.
  const QByteArray json = platform::write_json(identity.to_dict(), {-1, true, true});
  EXPECT_EQ(
      json,
      R"({"client_name":"","id_number":"","file_number":"","birth_date":"","id_issue_date":"","incident_date":"","court_name":"","judge_name":"J","parties_one":"","parties_two":""})");
  EXPECT_TRUE(ClientIdentity::from_dict(QJsonValue(QJsonArray())).is_empty());
}
