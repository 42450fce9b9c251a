/*
 * Works out signed division, decimal rounding, code point counts, case folding and the truth and
 * text of JSON values. The functions share no state apart from one constant fold table, built on
 * first use, so they can be called in any order. The integer floor_mod is derived from floor_div,
 * and json_text hands fractional doubles, and those of 2^53 and above, to shortest_float_text. The
 * text functions walk UTF-16 units and treat a well-formed surrogate pair as one character.
 */
#include "platform/format_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform/json_writer.h"

namespace platform {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division cuts toward zero, so a nonzero remainder with operands of unlike sign means the
  // quotient is one too high: -90 / 360 gives 0 and becomes -1. b must not be zero.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

double floor_mod(double a, double b) {
  double m = std::fmod(a, b);
  // fmod keeps the sign of a; adding b moves the remainder to b's side. An exact multiple stays at
  // zero instead of becoming b.
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

double round_half_even(double x, int digits) {
  if (!std::isfinite(x)) return x;
  if (digits == 0) return std::nearbyint(x);  // the default rounding mode takes halves to even
  if (digits > 300) return x;
  if (digits < 0) {
    // round(1250.0, -2) == 1200.0: whole tens, hundreds, ...
    const double scale = std::pow(10.0, -digits);
    // Below -308 digits the power of ten overflows, and every finite x is nearer to zero than to
    // that unit, so only its sign is kept.
    if (!std::isfinite(scale)) return std::copysign(0.0, x);
    // 1350.0 with -2 gives 13.5, then 14, then 1400.0.
    return std::nearbyint(x / scale) * scale;
  }
  // glibc prints the exact binary value, rounding true halves to even (2.675 has a binary
  // value below the half, so it gives 2.67).
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return std::strtod(buf, nullptr);
}

int64_t round_half_even_int(double x) { return static_cast<int64_t>(std::nearbyint(x)); }

qsizetype code_point_length(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
    ++n;
  }
  return n;
}

bool read_digits(const QList<uint>& code_points, qsizetype min_digits, qsizetype max_digits, int& out) {
  if (code_points.size() < min_digits || code_points.size() > max_digits) return false;
  int value = 0;
  for (const uint cp : code_points) {
    const char32_t c = static_cast<char32_t>(cp);
    if (!QChar::isDigit(c)) return false;
    // digitValue gives 0 to 9 for a digit of any script, so 42 in Arabic-Indic digits builds 4,
    // then 42. Up to nine digits fit the int.
    value = value * 10 + QChar::digitValue(c);
  }
  out = value;
  return true;
}

QString code_point_left(const QString& s, qsizetype n) {
  qsizetype i = 0, count = 0;
  while (i < s.size() && count < n) {
    // Steps over a whole pair, so the cut never falls between its halves. An n of zero or less
    // gives empty text, and one past the end gives all of s.
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
    ++i;
    ++count;
  }
  return s.left(i);
}

namespace {

// The multi-character ("F") entries of Unicode's CaseFolding.txt that matter for
// Latin, Greek, Armenian and the Latin ligatures.
const std::unordered_map<char32_t, const char16_t*>& full_folds() {
  static const std::unordered_map<char32_t, const char16_t*> table = {
      {0x00DF, u"ss"},
      {0x1E9E, u"ss"},
      {0x0130, u"i\u0307"},
      {0x0149, u"\u02BCn"},
      {0x01F0, u"j\u030C"},
      {0x0390, u"\u03B9\u0308\u0301"},
      {0x03B0, u"\u03C5\u0308\u0301"},
      {0x0587, u"\u0565\u0582"},
      {0x1E96, u"h\u0331"},
      {0x1E97, u"t\u0308"},
      {0x1E98, u"w\u030A"},
      {0x1E99, u"y\u030A"},
      {0x1E9A, u"a\u02BE"},
      {0xFB00, u"ff"},
      {0xFB01, u"fi"},
      {0xFB02, u"fl"},
      {0xFB03, u"ffi"},
      {0xFB04, u"ffl"},
      {0xFB05, u"st"},
      {0xFB06, u"st"},
      {0xFB13, u"\u0574\u0576"},
      {0xFB14, u"\u0574\u0565"},
      {0xFB15, u"\u0574\u056B"},
      {0xFB16, u"\u057E\u0576"},
      {0xFB17, u"\u0574\u056D"},
      {0x1FB6, u"\u03B1\u0342"},
      {0x1FC6, u"\u03B7\u0342"},
      {0x1FD6, u"\u03B9\u0342"},
      {0x1FE6, u"\u03C5\u0342"},
      {0x1FF6, u"\u03C9\u0342"},
      {0x1FE4, u"\u03C1\u0313"},
      {0x1F50, u"\u03C5\u0313"},
  };
  return table;
}

}  // namespace

QString casefold(const QString& s) {
  QString out;
  out.reserve(s.size());
  const auto& table = full_folds();
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t cp = s.at(i).unicode();
    qsizetype len = 1;
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
      len = 2;
    }
    // The full folds come first because toCaseFolded maps one code point to one, and would leave
    // U+00DF as it is instead of giving two letters.
    auto it = table.find(cp);
    if (it != table.end()) {
      out += QString::fromUtf16(it->second);
    } else {
      out += s.mid(i, len).toCaseFolded();
    }
    i += len - 1;
  }
  return out;
}

QString nfkc(const QString& s) { return s.normalized(QString::NormalizationForm_KC); }

bool json_is_set(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool:
      return v.toBool();
    case QJsonValue::Double:
      return v.toDouble() != 0.0;
    case QJsonValue::String:
      return !v.toString().isEmpty();
    case QJsonValue::Array:
      return !v.toArray().isEmpty();
    case QJsonValue::Object:
      return !v.toObject().isEmpty();
    default:
      return false;
  }
}

QString json_text(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Double: {
      const QVariant var = v.toVariant();
      // A number stored as an integer is printed from its 64-bit value, without the loss that a
      // double brings above 2^53.
      if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return QString::number(var.toLongLong());
      // Qt's reader already makes 3.0 an integer; a value built in code reads the same.
      const double d = v.toDouble();
      // Below 2^53 each whole double converts to qint64 exactly, so 3.0 prints as 3.
      if (std::abs(d) < 9007199254740992.0 && d == std::trunc(d)) return QString::number(qint64(d));
      return shortest_float_text(d);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
      return QString();
  }
}

}  // namespace platform
