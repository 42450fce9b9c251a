/*
 * Expands placeholders in one pass, with a single scanner shared by both overloads; each passes a
 * lookup that finds a key and turns its value into text.
 */
#include "platform/text.h"

#include "platform/json_writer.h"

namespace platform {

namespace {

// Output is built apart from the input, so any failure can return the original whole, even after
// some fields were filled.
template <class Lookup>
QString fill_impl(const QString& text, Lookup&& lookup) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('{')) {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('{')) {
        out += QLatin1Char('{');
        ++i;
        continue;
      }
      const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
      if (close < 0) return text;
      QString field = text.mid(i + 1, close - i - 1);
      const qsizetype colon = field.indexOf(QLatin1Char(':'));
      // Whatever follows a colon is dropped, not applied: "{n:.2f}" looks up "n".
      if (colon >= 0) field = field.left(colon);
      QString value;
      if (!lookup(field, value)) return text;
      out += value;
      // Scanning resumes after the closing brace, so braces inside an inserted value are never
      // expanded.
      i = close;
    } else if (c == QLatin1Char('}')) {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
        out += QLatin1Char('}');
        ++i;
        continue;
      }
      return text;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QString fill_braces(const QString& text, const QMap<QString, QString>& values) {
  return fill_impl(text, [&](const QString& key, QString& out) {
    auto it = values.find(key);
    if (it == values.end()) return false;
    out = it.value();
    return true;
  });
}

QString fill_braces(const QString& text, const QVariantMap& values) {
  return fill_impl(text, [&](const QString& key, QString& out) {
    auto it = values.find(key);
    if (it == values.end()) return false;
    const QVariant& v = it.value();
    // Floating-point and boolean values need their own text forms; toString() would write a bool
    // in lower case.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
      out = shortest_float_text(v.toDouble());
    else if (v.typeId() == QMetaType::Bool)
      out = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    else
      out = v.toString();
    return true;
  });
}

}  // namespace platform
