#include "platform/json_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <charconv>
#include <cmath>

namespace platform {

Json Json::from_qjson(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return Json(value.toBool());
    case QJsonValue::Double: {
      const double d = value.toDouble();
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
      for (auto it = o.begin(); it != o.end(); ++it) members.emplace_back(it.key(), from_qjson(it.value()));
      return object(std::move(members));
    }
    default:
      return Json();
  }
}

Json& Json::set(const QString& key, Json value) {
  if (!is_object()) v_ = Object{};
  auto& members = std::get<Object>(v_).members;
  for (auto& [k, v] : members) {
    if (k == key) {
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

QString python_float_repr(double d) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (d == 0) return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  const bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  const auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  if (exp < -4 || exp >= 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  } else if (exp < 0) {
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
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
          out += python_float_repr(v).toLatin1();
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

QByteArray write_json(const Json& value, const JsonStyle& style) {
  QByteArray out;
  write_value(out, value, style, 0);
  return out;
}

}  // namespace platform
