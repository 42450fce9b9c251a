/*
 * Checks small value rules against tables of examples: floor division, half-to-even rounding,
 * Unicode text handling, brace filling, and how JSON values and digits are read. In the table
 * tests a local Case struct pairs an input with its expected result, a loop runs the rows, and the
 * streamed input or SCOPED_TRACE names the row that failed. The tests share no state, so rows and
 * tests can be added in any order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "platform/format_rules.h"
#include "platform/text.h"

using namespace platform;

// C++ division truncates toward zero and would give -3 for -7 / 2; flooring gives -4, which leaves
// -7 - (-4 * 2) = 1. In each row a equals b * div + mod.
TEST(FormatRules, FloorDivisionAndModuloFollowTheSignOfTheDivisor) {
  struct Case {
    int64_t a, b, div, mod;
  };
  for (const auto& c : {Case{-90, 360, -1, 270}, Case{7, 2, 3, 1}, Case{-7, 2, -4, 1}, Case{7, -2, -4, -1},
                        Case{450, 360, 1, 90}, Case{0, 360, 0, 0}}) {
    EXPECT_EQ(floor_div(c.a, c.b), c.div) << c.a << " // " << c.b;
    EXPECT_EQ(floor_mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
  }
  // Doubles must wrap the same way; std::fmod keeps the dividend's sign and would give -90.
  EXPECT_DOUBLE_EQ(floor_mod(-90.0, 360.0), 270.0);
}

TEST(FormatRules, RoundsHalfToEven) {
  EXPECT_EQ(round_half_even(0.5), 0.0);
  EXPECT_EQ(round_half_even(1.5), 2.0);
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  EXPECT_EQ(round_half_even(2.675, 2), 2.67);  // binary value is below the half
  // 0.125 and 0.375 are exact in binary, so these are true ties: 12.5 goes to the even 12 and 37.5
  // to the even 38.
  EXPECT_EQ(round_half_even(0.125, 2), 0.12);
  EXPECT_EQ(round_half_even(0.375, 2), 0.38);
  EXPECT_EQ(round_half_even_int(3.5), 4);
}

TEST(FormatRules, CountsCodePointsAndFoldsFully) {
  // The literal is split because a \x escape swallows the hex digits after it, and b is one. The
  // emoji takes two UTF-16 units, so size() would give 4 here.
  EXPECT_EQ(code_point_length(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                "b")),
            3);
  EXPECT_EQ(code_point_left(QString::fromUtf8("\xF0\x9F\x98\x80xyz"), 2),
            QString::fromUtf8("\xF0\x9F\x98\x80x"));
  // Full folding can lengthen the text: sharp s becomes two letters, which toLower() would leave
  // as one.
  EXPECT_EQ(casefold(QString::fromUtf8("Stra\xC3\x9F"
                                       "E")),
            QStringLiteral("strasse"));
  EXPECT_EQ(casefold(QString::fromUtf8("\xEF\xAC\x81")), QStringLiteral("fi"));
  EXPECT_EQ(nfkc(QString::fromUtf8("\xEF\xAC\x81")), QStringLiteral("fi"));
}

TEST(FillBraces, FillsNamedFieldsOrLeavesTheTextAlone) {
  const QMap<QString, QString> values{{"name", "Dana"}, {"count", "3"}};
  struct Case {
    const char* in;
    const char* out;
  };
  // Doubled braces come out single. An unknown name or an unpaired brace gives the input back
  // unchanged, not an error or a half-filled text.
  for (const auto& c : {Case{"Hello {name}", "Hello Dana"}, Case{"{count} of {count}", "3 of 3"},
                        Case{"{{literal}} {name}", "{literal} Dana"}, Case{"missing {who}", "missing {who}"},
                        Case{"broken {name", "broken {name"}, Case{"stray } brace", "stray } brace"},
                        Case{"no fields", "no fields"}}) {
    EXPECT_EQ(fill_braces(QString::fromUtf8(c.in), values), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(FormatRules, RoundsToTensWithNegativeDigits) {
  // Negative digits round left of the decimal point: 1250 is 12.5 hundreds and ties to the even
  // 12, 1350 is 13.5 and ties to 14.
  EXPECT_EQ(round_half_even(1250.0, -2), 1200.0);
  EXPECT_EQ(round_half_even(1350.0, -2), 1400.0);
  EXPECT_EQ(round_half_even(-1234.5, -1), -1230.0);
  // Extreme arguments must not leak infinity or NaN from a scale such as 10^400, which no double
  // can hold.
  EXPECT_EQ(round_half_even(5.0, -400), 0.0);
  EXPECT_EQ(round_half_even(1e300, 2), 1e300);
}

TEST(FormatRules, JsonValuesThatCountAsUnset) {
  struct Case {
    QJsonValue value;
    bool set;
  };
  // Presence alone is not enough: zero, false and empty containers count as unset. Text counts by
  // being non-empty, so the string "0" is set while the number 0 is not.
  const Case cases[] = {{QJsonValue(true), true},
                        {QJsonValue(false), false},
                        {QJsonValue(0), false},
                        {QJsonValue(0.5), true},
                        {QJsonValue(""), false},
                        {QJsonValue("0"), true},
                        {QJsonValue(QJsonArray()), false},
                        {QJsonValue(QJsonArray{1}), true},
                        {QJsonValue(QJsonObject()), false},
                        {QJsonValue(QJsonObject{{"a", 1}}), true},
                        {QJsonValue(QJsonValue::Null), false},
                        {QJsonValue(QJsonValue::Undefined), false}};
  for (const auto& c : cases)
    EXPECT_EQ(json_is_set(c.value), c.set) << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
}

TEST(FormatRules, JsonTextIsTheValueAsRead) {
  struct Case {
    const char* json;  // the value as it stands in a file or a peer's answer
    const char* text;
  };
  // Whole doubles lose their fraction, so 5.0 reads as 5. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so that row fails if integers pass through one. Object keys come out
  // sorted because QJsonObject keeps them so.
  const Case cases[] = {
      {"1234567.5", "1234567.5"},
      {"5", "5"},
      {"-3", "-3"},
      {"5.0", "5"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e16", "10000000000000000"},
      {"-2.5e-7", "-2.5e-07"},
      {"1e300", "1e+300"},
      {"9007199254740993", "9007199254740993"},
      {"true", "True"},
      {"false", "False"},
      {"null", ""},
      {"\"\"", ""},
      {"\"abc \u05d0\"", "abc \u05d0"},
      {"[1, \"a\", [true, null]]", "[1,\"a\",[true,null]]"},
      {"{\"b\": 2.5, \"a\": {}}", "{\"a\":{},\"b\":2.5}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\": ") + c.json + "}");
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(json_text(doc.object().value("v")), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(json_text(QJsonObject().value("absent")), "");
  EXPECT_EQ(json_text(QJsonValue(5.0)), "5");  // built in code, not read
  EXPECT_EQ(json_text(QJsonValue(1234567.5)), "1234567.5");
}

TEST(FormatRules, ReadsDecimalDigitsOfAnyScriptWithinTheirCount) {
  struct Case {
    QString text;
    // Both bounds are inclusive and count digits, not value: 042 has three and fits 1 to 5, while
    // 7 is too short for exactly 2.
    qsizetype min, max;
    std::optional<int> value;
  };
  const Case cases[] = {
      {QStringLiteral("042"), 1, 5, 42},
      {QString::fromUtf8("\xD9\xA1\xD9\xA4"), 1, 2, 14},                    // Arabic-Indic 14
      {QString::fromUtf8("\xDB\xB2\xDB\xB0\xDB\xB2\xDB\xB4"), 4, 4, 2024},  // Persian 2024
      {QStringLiteral(""), 1, 5, std::nullopt},
      {QStringLiteral("7"), 2, 2, std::nullopt},
      {QStringLiteral("123456"), 1, 5, std::nullopt},
      {QStringLiteral("1a"), 1, 5, std::nullopt},
      {QStringLiteral("-1"), 1, 5, std::nullopt},
      {QString::fromUtf8("\xC2\xB2"), 1, 5, std::nullopt},  // superscript two is not a decimal digit
  };
  for (const auto& c : cases) {
    // The -1 is a marker: the second check below proves that a refused text leaves out untouched.
    int out = -1;
    const bool ok = read_digits(c.text.toUcs4(), c.min, c.max, out);
    EXPECT_EQ(ok, c.value.has_value()) << c.text.toStdString();
    EXPECT_EQ(out, c.value.value_or(-1)) << c.text.toStdString();
  }
}
