// Typed dates and times: every form the date editors accept, in Latin and Eastern digits.
#include <gtest/gtest.h>

#include <QLocale>

#include "smart_workspace/application/date_input_rules.h"

namespace {

// Checks the parsing and formatting of dates and times typed by hand. The accepted tables pair a
// text with its expected value, and the refused lists hold near misses that must give no value
// instead of a corrected one. The last test covers the way back: formatted text with direction
// marks, which the parser must read again, and the locale chosen for a language code.
QString u8(const char* s) { return QString::fromUtf8(s); }

TEST(DateInput, ParseManualDateAcceptedForms) {
  // Day and month are both below 13, so a parser that swaps them gives 3 May and fails instead of
  // refusing the text.
  const QDate march5(2024, 3, 5);
  // The number of typed year digits matters: one or two are added to 2000 (24 gives 2024, 0 gives
  // 2000), while 124 and 0024 are taken as the years 124 and 24. Separators may be mixed or
  // doubled, and invisible direction marks around the text are ignored.
  const std::pair<QString, QDate> cases[] = {
      {"05/03/2024", march5},
      {"5/3/2024", march5},
      {"2024-03-05", march5},
      {"2024/3/5", march5},
      {"2024.3.5", march5},
      {"5.3.2024", march5},
      {"5-3-2024", march5},
      {"5/3/24", march5},
      {"5 / 3 / 2024", march5},
      {"5/3-2024", march5},
      {"5//3/2024", march5},
      {"  05/03/2024  ", march5},
      {QChar(0x202D) + QString("05/03/2024") + QChar(0x202C), march5},
      {QChar(0x200F) + QString("05/03/2024") + QChar(0x200E), march5},
      {u8("٠٥/٠٣/٢٠٢٤"), march5},
      {u8("۵/۳/۲۰۲۴"), march5},
      {"5/3/124", QDate(124, 3, 5)},
      {"5/3/0", QDate(2000, 3, 5)},
      {"05/03/0024", QDate(24, 3, 5)},
      {"29/02/2024", QDate(2024, 2, 29)},
      {"2024-1-31", QDate(2024, 1, 31)},
  };
  for (const auto& [text, date] : cases) {
    // The language must not change the reading: the day comes first for "en" too.
    for (const char* lang : {"he", "ar", "en", ""}) {
      const auto r = parse_manual_date(text, lang);
      ASSERT_TRUE(r.has_value()) << text.toStdString() << " " << lang;
      EXPECT_EQ(*r, date) << text.toStdString();
    }
  }
}

TEST(DateInput, ParseManualDateRefused) {
  // Impossible dates are not rolled over: 31/02 does not become a day in March. The very long year
  // must not overflow into a valid one, and "+5" is refused although a plain number conversion
  // would take the sign.
  for (const QString& text :
       {QString("2024/13/01"), QString("31/02/2024"), QString("29/02/2023"), QString(""), QString("   "),
        QString(QChar(0x202D)) + QChar(0x202C), QString("5/3"), QString("5/3/2024/1"), QString("a/b/c"),
        QString("5/3/2024x"), QString("0/3/2024"), QString("5/0/2024"), QString("5/3/10000"),
        QString("5/3/99999999999999"), QString("+5/3/2024"), QString("5,3,2024")}) {
    EXPECT_FALSE(parse_manual_date(text).has_value()) << text.toStdString();
  }
}

TEST(DateInput, ParseManualTime) {
  // Without a separator the last two digits are the minutes, so 905 is 9:05 and 1730 is 17:30.
  const std::tuple<QString, int, int> ok[] = {{"17:30", 17, 30},
                                              {"7:05", 7, 5},
                                              {"00:00", 0, 0},
                                              {" 23:59 ", 23, 59},
                                              {u8("١٧:٣٠"), 17, 30},
                                              {"17.30", 17, 30},
                                              {"1730", 17, 30},
                                              {"905", 9, 5},
                                              {u8("٢١٠٥"), 21, 5},
                                              {u8("٢١.٠٥"), 21, 5},
                                              {u8("\u202D21:05\u202C"), 21, 5}};
  for (const auto& [text, h, m] : ok) {
    const auto r = parse_manual_time(text);
    ASSERT_TRUE(r.has_value()) << text.toStdString();
    EXPECT_EQ(r->first, h);
    EXPECT_EQ(r->second, m);
  }
  // Minutes need two digits, so 7:5 fails where 7:05 passes. Bare digits must number three or four
  // and still form a valid time: 2160 would be 21:60.
  for (const char* text : {"7:5", "24:00", "17:60", "", "117:30", "17:30:00", "-1:30", "2160", "17", "12345",
                           "17.30.00", "17:30.00", "17,30"})
    EXPECT_FALSE(parse_manual_time(text).has_value()) << text;
}

TEST(DateInput, FormattingAndLocales) {
  EXPECT_EQ(format_date_text(QDate(2026, 8, 7), "ar"), "07/08/2026");
  // The year is padded to four digits; written as 24 it would be read back as 2024.
  EXPECT_EQ(format_date_text(QDate(24, 3, 5), "he"), "05/03/0024");
  EXPECT_EQ(format_date_text(QDate(), "en"), "");
  EXPECT_EQ(_ltr_text("x"), QString(QChar(0x202D)) + "x" + QChar(0x202C));
  // The direction marks added for display must not stop the parser from reading the text again.
  EXPECT_EQ(parse_manual_date(_ltr_text(format_date_text(QDate(2026, 8, 7)))), QDate(2026, 8, 7));
  EXPECT_EQ(date_display_format("ar"), "dd/MM/yyyy");
  EXPECT_EQ(datetime_display_format("he"), "dd/MM/yyyy HH:mm");

  // Case, surrounding space and the region suffix of the code are ignored.
  EXPECT_EQ(calendar_locale_for_language(" AR-ae").language(), QLocale::Arabic);
  EXPECT_EQ(calendar_locale_for_language("ar").territory(), QLocale::Israel);
  EXPECT_EQ(calendar_locale_for_language("he").language(), QLocale::Hebrew);
  EXPECT_EQ(calendar_locale_for_language("").language(), QLocale::English);
  // A language without its own entry gets the British English calendar.
  EXPECT_EQ(calendar_locale_for_language("fr").territory(), QLocale::UnitedKingdom);
  // No grouping sign is allowed; 1234 must not become 1,234.
  EXPECT_EQ(western_number_locale().toString(1234), "1234");
  // Arabic-Indic and Persian digits are both converted, and other characters stay as they are.
  EXPECT_EQ(latinize_digits(u8("٢٠٢٤ ۱۲ abc")), "2024 12 abc");
}

}  // namespace
