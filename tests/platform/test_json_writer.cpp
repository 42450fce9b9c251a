/*
 * Compares the JSON writer's output byte for byte and checks what the parser accepts. Trees are
 * built by hand, parsed from text or converted from Qt's JSON, then written with a JsonStyle that
 * sets indent, ASCII escaping and compact separators. Two rules run through the tests: members
 * keep the order in which they were added, and a float is written so that it reads back as a
 * float.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "platform/json_writer.h"

using namespace platform;

namespace {

// The key b goes in before a on purpose, so a writer that sorted its keys would fail the layout
// checks.
Json sample() {
  Json doc = Json::object();
  doc.set(QStringLiteral("b"), Json::array({Json(1), Json::object({{QStringLiteral("x"), Json()}})}));
  doc.set(QStringLiteral("a"), Json::object());
  doc.set(QStringLiteral("c"), Json::array());
  doc.set(QStringLiteral("d"), Json(true));
  return doc;
}

// An indent of -1 keeps everything on one line; compact also drops the spaces after colons and
// commas.
QByteArray write(const Json& j, int indent, bool ascii = true, bool compact = false) {
  return write_json(j, JsonStyle{indent, ascii, compact});
}

}  // namespace

TEST(JsonWriter, LayoutsAreFixedAndKeepKeyOrder) {
  EXPECT_EQ(write(sample(), -1), QByteArray(R"({"b": [1, {"x": null}], "a": {}, "c": [], "d": true})"));
  EXPECT_EQ(write(sample(), -1, true, true), QByteArray(R"({"b":[1,{"x":null}],"a":{},"c":[],"d":true})"));
  // Empty containers stay closed on one line even when indented, and no newline follows the last
  // brace.
  EXPECT_EQ(write(sample(), 2), QByteArray("{\n"
                                           "  \"b\": [\n"
                                           "    1,\n"
                                           "    {\n"
                                           "      \"x\": null\n"
                                           "    }\n"
                                           "  ],\n"
                                           "  \"a\": {},\n"
                                           "  \"c\": [],\n"
                                           "  \"d\": true\n"
                                           "}"));
  EXPECT_EQ(write(Json::object({{QStringLiteral("k"), Json::array({Json(1), Json(2)})}}), 4),
            QByteArray("{\n    \"k\": [\n        1,\n        2\n    ]\n}"));
  EXPECT_EQ(write(Json::array(), 4), QByteArray("[]"));

  // set() replaces a member where it stands.
  Json doc = sample();
  doc.set(QStringLiteral("b"), Json(QStringLiteral("now text")));
  EXPECT_EQ(write(doc, -1), QByteArray(R"({"b": "now text", "a": {}, "c": [], "d": true})"));
  ASSERT_NE(doc.find(QStringLiteral("d")), nullptr);
  EXPECT_EQ(doc.find(QStringLiteral("zz")), nullptr);
}

TEST(JsonWriter, EscapesAsciiOrWritesUtf8) {
  // The literal is split after \x01 because the d that follows is a hex digit and would join the
  // escape.
  const QString text = QString::fromUtf8("q\"b\\n\nt\tb\bf\fc\x01" "d\x7f/שלום\xF0\x9F\x98\x80");
  // ASCII mode also escapes 0x7f, and the emoji, which lies beyond U+FFFF, becomes the surrogate
  // pair d83d de00. The slash stays bare.
  EXPECT_EQ(write(Json(text), -1, true),
            QByteArray(R"("q\"b\\n\nt\tb\bf\fc\u0001d\u007f/\u05e9\u05dc\u05d5\u05dd\ud83d\ude00")"));
  EXPECT_EQ(write(Json(text), -1, false),
            QByteArray("\"q\\\"b\\\\n\\nt\\tb\\bf\\fc\\u0001d\x7f/") + QString::fromUtf8("שלום\xF0\x9F\x98\x80").toUtf8() +
                "\"");
  // Keys are escaped the same way.
  EXPECT_EQ(write(Json::object({{QString::fromUtf8("מפתח"), Json(1)}}), -1, true),
            QByteArray(R"({"\u05de\u05e4\u05ea\u05d7": 1})"));
}

TEST(JsonWriter, FloatsAreShortestRoundTripAndMarkedAsFloats) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep a .0 so they cannot be taken for integers. Plain notation covers 0.0001 and
  // 1e15, while 1e-5 and 1e16 switch to an exponent of at least two digits. 12345678901234567 is
  // no exact double; it is stored as the even neighbour ending in 568.
  for (const Case& c : {Case{1.0, "1.0"}, Case{0.1, "0.1"}, Case{0.1 + 0.2, "0.30000000000000004"},
                        Case{1e16, "1e+16"}, Case{1e15, "1000000000000000.0"}, Case{1e-5, "1e-05"},
                        Case{0.0001, "0.0001"}, Case{2.5e-7, "2.5e-07"}, Case{-0.0, "-0.0"}, Case{-1.5, "-1.5"},
                        Case{12345678901234567.0, "1.2345678901234568e+16"}, Case{1.5e300, "1.5e+300"},
                        Case{123456789.125, "123456789.125"}, Case{5e-324, "5e-324"},
                        Case{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                        Case{std::numeric_limits<double>::infinity(), "Infinity"},
                        Case{-std::numeric_limits<double>::infinity(), "-Infinity"}}) {
    EXPECT_EQ(write(Json(c.value), -1), QByteArray(c.text)) << c.text;
  }
  // An integer must not pass through a double on its way out: this one would become
  // -9007199254740992.
  EXPECT_EQ(write(Json(int64_t(-9007199254740993)), -1), QByteArray("-9007199254740993"));
}

TEST(JsonWriter, ParsingKeepsOrderAndFloatsSoARewriteIsByteIdentical) {
  // The one difference between input and output is the optional escape \/, which comes back as a
  // plain slash.
  const QByteArray text = R"({"z": 3, "f": 3.0, "big": 1e+16, "neg": -0.5, "s": "\u05e9 \ud83d\ude00 \/ \"", )"
                          R"("nested": {"b": [], "a": {}}, "n": null, "t": true})";
  const std::optional<Json> doc = parse_json(text);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(write_json(*doc, JsonStyle{-1, true, false}), QByteArray(R"({"z": 3, "f": 3.0, "big": 1e+16, "neg": -0.5, )"
                                                                     R"("s": "\u05e9 \ud83d\ude00 / \"", )"
                                                                     R"("nested": {"b": [], "a": {}}, "n": null, "t": true})"));
  // Overflow becomes Infinity and underflow a zero that keeps its sign. 12345678901234567890 is
  // above the int64 maximum of 9223372036854775807, so it falls back to a double. NaN and
  // -Infinity are accepted although standard JSON has neither.
  EXPECT_EQ(write_json(*parse_json("[1.5e400, -1e-400, 12345678901234567890, NaN, -Infinity]")),
            QByteArray("[Infinity, -0.0, 1.2345678901234567e+19, NaN, -Infinity]"));
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(write_json(*parse_json(R"({"a": 1, "b": 2, "a": 3})")), QByteArray(R"({"a": 3, "b": 2})"));
  EXPECT_EQ(write_json(*parse_json(" \n\"x\" ")), QByteArray(R"("x")"));
}

TEST(JsonWriter, ParsingRejectsWhatIsNotJson) {
  // Near misses of valid input: leading zeros, trailing commas, a raw tab inside a string, a
  // second value after the first. Lower-case nan fails although NaN is read.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "{'a': 1}", "01", "1.", ".5", "-", "+1", "tru", "\"tab\there\"",
                          "\"\\x\"", "\"\\u12\"", "[1] [2]", "{\"a\": 1,}", "nan"}) {
    EXPECT_FALSE(parse_json(QByteArray(bad)).has_value()) << bad;
  }
  EXPECT_FALSE(parse_json(QByteArray(100000, '[')).has_value());  // deep nesting fails, not the stack
}

TEST(JsonWriter, QtJsonRoundTrip) {
  // QJsonObject sorts its keys, so the converted tree starts out in the order g, i, l, n, s, not
  // the order of this text.
  const QJsonDocument doc = QJsonDocument::fromJson(R"({"i": 3, "g": 0.5, "s": "x", "n": null, "l": [true]})");
  const Json j = Json::from_qjson(doc.object());
  EXPECT_EQ(write_json(j), QByteArray(R"({"g": 0.5, "i": 3, "l": [true], "n": null, "s": "x"})"));
  EXPECT_EQ(QJsonDocument(j.to_qjson().toObject()), doc);
}
