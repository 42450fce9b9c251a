#pragma once
// JSON with a chosen key order and a fixed layout (", " and ": " separators, a
// float always written as a float). QJsonObject sorts its keys and writes 1.0 as 1;
// files whose layout is fixed are written with this.
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Json;
using JsonArray = std::vector<Json>;
using JsonMembers = std::vector<std::pair<QString, Json>>;

// An ordered JSON value: members keep the order they were added in.
class Json {
 public:
  struct Object {
    JsonMembers members;
  };
  using Value = std::variant<std::nullptr_t, bool, int64_t, double, QString, JsonArray, Object>;

  Json() : v_(nullptr) {}
  Json(std::nullptr_t) : v_(nullptr) {}
  Json(bool b) : v_(b) {}
  Json(int i) : v_(static_cast<int64_t>(i)) {}
  Json(int64_t i) : v_(i) {}
  Json(double d) : v_(d) {}
  Json(const QString& s) : v_(s) {}
  Json(const char* s) : v_(QString::fromUtf8(s)) {}
  Json(JsonArray a) : v_(std::move(a)) {}
  static Json object(JsonMembers members = {}) { return Json(Object{std::move(members)}); }
  static Json array(JsonArray items = {}) { return Json(std::move(items)); }
  // From Qt's JSON (object keys come out sorted, as QJsonObject holds them, and
  // a float with a zero fraction such as 3.0 comes back as the integer 3).
  // parse_json keeps both.
  static Json from_qjson(const QJsonValue& value);
  QJsonValue to_qjson() const;

  // Object access: set replaces a member in place or appends a new one.
  Json& set(const QString& key, Json value);
  const Json* find(const QString& key) const;
  const Value& value() const { return v_; }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

 private:
  explicit Json(Object o) : v_(std::move(o)) {}
  Value v_;
};

struct JsonStyle {
  int indent = -1;            // -1: one line; otherwise spaces per level
  bool ensure_ascii = true;   // escape every non-ASCII character as \uXXXX
  bool compact = false;       // one line with "," and ":" (no spaces)
};

// Reads JSON text keeping the members' order and integers apart from floats
// (3 stays 3, 3.0 stays 3.0); NaN and Infinity are
// accepted, a repeated key keeps its first place and its last value. Absent
// when the text is not JSON.
std::optional<Json> parse_json(const QByteArray& text);

// One line with ", " and ": " (compact: no spaces), or one member per line indented
// by the style's spaces; empty arrays and objects stay "[]" and "{}".
QByteArray write_json(const Json& value, const JsonStyle& style = {});

// The shortest text that reads back as d, always marked as a float (1.0 -> "1.0",
// 1e16 -> "1e+16", 0.0001 -> "0.0001", 1e-05 -> "1e-05").
QString shortest_float_text(double d);

}  // namespace platform
