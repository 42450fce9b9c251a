/*
 * Reads JSON text into Json values, writes them back, and converts to and from Qt's JSON types.
 * parse_json runs the recursive Parser over the bytes and gives nothing for malformed text;
 * write_json walks a value with write_value. Members keep the order in which they were added, and
 * whole numbers stay apart from floats: shortest_float_text prints a finite float with a point or
 * an exponent, and the Parser reads such a number as a float. NaN and the infinities are written
 * and read as bare words, which standard JSON does not have.
 */
#include "platform/json_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

Json Json::from_qjson(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return Json(value.toBool());
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Becomes an integer only when Qt does not hold it as a double and it lies below 2^53, where
      // each whole number is exact. Others stay floats.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.007199254740992e15 &&
          value.toVariant().typeId() != QMetaType::Double)
        return Json(static_cast<int64_t>(d));
      return Json(d);
    }
    case QJsonValue::String:
      return Json(value.toString());
    case QJsonValue::Array: {
      JsonArray items;
      for (const auto& v : value.toArray()) items.push_back(from_qjson(v));
      return Json(std::move(items));
    }
    case QJsonValue::Object: {
      JsonMembers members;
      const QJsonObject o = value.toObject();
      // QJsonObject iterates in key order, so the members come out sorted, not in the order of the
      // source text.
      for (auto it = o.begin(); it != o.end(); ++it) members.emplace_back(it.key(), from_qjson(it.value()));
      return object(std::move(members));
    }
    default:
      return Json();
  }
}

QJsonValue Json::to_qjson() const {
  return std::visit(
      [](const auto& v) -> QJsonValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return QJsonValue(QJsonValue::Null);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, QString>) {
          return QJsonValue(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // int64_t and qint64 may be different types of the same width, and the cast picks the
          // one QJsonValue has a constructor for.
          return QJsonValue(static_cast<qint64>(v));
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          QJsonArray a;
          for (const Json& item : v) a.append(item.to_qjson());
          return a;
        } else {
          QJsonObject o;
          for (const auto& [k, item] : v.members) o.insert(k, item.to_qjson());
          return o;
        }
      },
      v_);
}

Json& Json::set(const QString& key, Json value) {
  // Any other kind of value is replaced by an empty object and its content is dropped.
  if (!is_object()) v_ = Object{};
  auto& members = std::get<Object>(v_).members;
  for (auto& [k, v] : members) {
    if (k == key) {
      // An existing key keeps its place and takes the new value, so set never makes a duplicate.
      v = std::move(value);
      return v;
    }
  }
  members.emplace_back(key, std::move(value));
  return members.back().second;
}

const Json* Json::find(const QString& key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : std::get<Object>(v_).members)
    if (k == key) return &v;
  return nullptr;
}

QString shortest_float_text(double d) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (d == 0) return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  const bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  const auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  // 1234567.5 arrives as 1.2345675e+06: digits becomes 12345675 and exp 6.
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  // Plain notation covers exponents -4 to 15: 0.0001 stays as it is, 0.00001 becomes 1e-05, and
  // 1e16 becomes 1e+16.
  if (exp < -4 || exp >= 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  } else if (exp < 0) {
    // 0.00125 has digits 125 and exp -3, so two zeros go before them.
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    // Number of digits before the decimal point. 1500.0 has digits 15 and point 4, so two zeros
    // and .0 are added; 1234567.5 has point 7 and is split after the seventh digit.
    const size_t point = static_cast<size_t>(exp) + 1;
    if (digits.size() <= point) {
      out = digits + std::string(point - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, point) + "." + digits.substr(point);
    }
  }
  return QString::fromStdString((neg ? "-" : "") + out);
}

namespace {

void write_string(QByteArray& out, const QString& s, bool ensure_ascii) {
  out += '"';
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s.at(i).unicode();
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20 || (ensure_ascii && c > 0x7e)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      // Both halves are converted together, since neither has a UTF-8 form alone.
      out += QString(s.mid(i, 2)).toUtf8();
      ++i;
    } else {
      out += QString(QChar(c)).toUtf8();
    }
  }
  out += '"';
}

void write_value(QByteArray& out, const Json& j, const JsonStyle& st, int level) {
  const auto newline = [&](int lvl) {
    out += '\n';
    out += QByteArray(st.indent * lvl, ' ');
  };
  // With an indent the line break follows the comma, so no space is added. A negative indent means
  // one line: [1, 2], or [1,2] when compact.
  const char* item_sep = st.compact ? "," : (st.indent >= 0 ? "," : ", ");
  const char* key_sep = st.compact ? ":" : ": ";
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += QByteArray::number(static_cast<qlonglong>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          out += shortest_float_text(v).toLatin1();
        } else if constexpr (std::is_same_v<T, QString>) {
          write_string(out, v, st.ensure_ascii);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          if (v.empty()) {
            out += "[]";
            return;
          }
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += item_sep;
            // Items sit one level deeper than the bracket that closes them: with an indent of 2 at
            // level 1, items get 4 spaces and the bracket 2.
            if (st.indent >= 0) newline(level + 1);
            write_value(out, v[i], st, level + 1);
          }
          if (st.indent >= 0) newline(level);
          out += ']';
        } else {
          const auto& members = v.members;
          if (members.empty()) {
            out += "{}";
            return;
          }
          out += '{';
          for (size_t i = 0; i < members.size(); ++i) {
            if (i) out += item_sep;
            if (st.indent >= 0) newline(level + 1);
            write_string(out, members[i].first, st.ensure_ascii);
            out += key_sep;
            write_value(out, members[i].second, st, level + 1);
          }
          if (st.indent >= 0) newline(level);
          out += '}';
        }
      },
      j.value());
}

}  // namespace

namespace {

// Recursive descent over a byte range that it does not own, so the text must outlive the parser.
// The methods share p_ and move it forward only; after a failure it is not moved back, and the
// empty result passes up through each caller to end the whole parse.
class Parser {
 public:
  explicit Parser(const QByteArray& text) : p_(text.constData()), end_(text.constData() + text.size()) {}

  std::optional<Json> document() {
    skip_ws();
    std::optional<Json> v = value(0);
    skip_ws();
    if (!v || p_ != end_) return std::nullopt;
    return v;
  }

 private:
  // Bounds the recursion, and with it the stack. The outermost value has depth 0, so depth 512 is
  // still read and 513 is refused.
  static constexpr int kMaxDepth = 512;

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    // The length is tested first so memcmp never reads past the end. p_ moves only on a match.
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  std::optional<Json> value(int depth) {
    if (p_ >= end_ || depth > kMaxDepth) return std::nullopt;
    switch (*p_) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': {
        std::optional<QString> s = string();
        if (!s) return std::nullopt;
        return Json(*s);
      }
      case 't': return literal("true") ? std::optional<Json>(Json(true)) : std::nullopt;
      case 'f': return literal("false") ? std::optional<Json>(Json(false)) : std::nullopt;
      case 'n': return literal("null") ? std::optional<Json>(Json()) : std::nullopt;
      case 'N': return literal("NaN") ? std::optional<Json>(Json(std::numeric_limits<double>::quiet_NaN())) : std::nullopt;
      case 'I':
        return literal("Infinity") ? std::optional<Json>(Json(std::numeric_limits<double>::infinity())) : std::nullopt;
      default: return number();
    }
  }

  std::optional<Json> number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') {
      ++p_;
      if (literal("Infinity")) return Json(-std::numeric_limits<double>::infinity());
    }
    if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return std::nullopt;
    // A leading zero stands alone: in 012 the rest stays unread, and the caller refuses it.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return std::nullopt;
      while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return std::nullopt;
      while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (!is_float) {
      int64_t i = 0;
      // from_chars reports a value out of range: 9223372036854775807 is kept as an integer and
      // 9223372036854775808 goes on to the double below.
      const auto r = std::from_chars(start, p_, i);
      if (r.ec == std::errc() && r.ptr == p_) return Json(i);
      // Beyond 64 bits: kept as the nearest float.
    }
    double d = 0;
    const auto r = std::from_chars(start, p_, d);  // locale-independent
    if (r.ec == std::errc::result_out_of_range) {
      // Too large reads as infinite and too small as zero, rather than refusing the text.
      const std::string_view text(start, size_t(p_ - start));
      const size_t e = text.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
      // 1e400 gives infinity and -1e-400 gives -0.0, the sign being put back at the return.
      d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      return Json(*start == '-' ? -d : d);
    }
    if (r.ec != std::errc() || r.ptr != p_) return std::nullopt;
    return Json(d);
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      // Each digit shifts the earlier ones up by four bits: 00e9 builds 0, 0, 0xe, 0xe9.
      out <<= 4;
      if (c >= '0' && c <= '9') out |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  std::optional<QString> string() {
    ++p_;  // opening quote
    QString out;
    const char* run = p_;
    auto flush = [&] {
      // run marks the first byte not yet copied. Decoding whole stretches keeps a multi-byte UTF-8
      // character in one piece.
      if (p_ > run) out += QString::fromUtf8(run, p_ - run);
    };
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        flush();
        ++p_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // control characters must be escaped
      if (c != '\\') {
        ++p_;
        continue;
      }
      // The text before the backslash must go out first to keep the order; run restarts after the
      // escape.
      flush();
      ++p_;
      if (p_ >= end_) return std::nullopt;
      const char e = *p_++;
      switch (e) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case '/': out += QLatin1Char('/'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(unit)) return std::nullopt;
          out += QChar(char16_t(unit));  // surrogate halves pair up as they follow each other
          break;
        }
        default: return std::nullopt;
      }
      run = p_;
    }
    return std::nullopt;
  }

  std::optional<Json> array(int depth) {
    ++p_;
    JsonArray items;
    skip_ws();
    // Handled before the loop, which demands a value after each bracket or comma; this is why [1,]
    // is refused.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return Json(std::move(items));
    }
    for (;;) {
      skip_ws();
      std::optional<Json> v = value(depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
      skip_ws();
      if (p_ >= end_) return std::nullopt;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return std::nullopt;
      ++p_;
      return Json(std::move(items));
    }
  }

  std::optional<Json> object(int depth) {
    ++p_;
    Json obj = Json::object();
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return obj;
    }
    for (;;) {
      skip_ws();
      // A key must be a quoted string, so the closing brace after a trailing comma is refused.
      if (p_ >= end_ || *p_ != '"') return std::nullopt;
      std::optional<QString> key = string();
      if (!key) return std::nullopt;
      skip_ws();
      if (p_ >= end_ || *p_ != ':') return std::nullopt;
      ++p_;
      skip_ws();
      std::optional<Json> v = value(depth + 1);
      if (!v) return std::nullopt;
      // A repeated key overwrites: {"a":1,"b":2,"a":3} gives a the value 3, still ahead of b.
      obj.set(*key, std::move(*v));
      skip_ws();
      if (p_ >= end_) return std::nullopt;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return std::nullopt;
      ++p_;
      return obj;
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Json> parse_json(const QByteArray& text) { return Parser(text).document(); }

// Starts at level 0 and adds no line break at the end.
QByteArray write_json(const Json& value, const JsonStyle& style) {
  QByteArray out;
  write_value(out, value, style, 0);
  return out;
}

}  // namespace platform
