/*
 * Stateless character helpers that work on UTF-16 units and return new strings. Removing illegal
 * characters and escaping markup are separate steps, and neither does the other's work, so text
 * bound for XML needs both.
 */
#include "smart_workspace/application/legal_text.h"

#include "smart_workspace/domain/case_markers.h"

namespace sw::legal_text {

// The line breaks of a case description, so both readers split text alike.
QStringList split_lines(const QString& text) { return sw::split_description_lines(text); }

QString strip_xml_illegal(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c)) {
      // A high surrogate is kept only with its low half, and both units are copied together. The
      // extra step of the index keeps the low half from being dropped as a lone one.
      if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        out += text.at(i);
        out += text.at(i + 1);
        ++i;
      }
      continue;
    }
    if (QChar::isLowSurrogate(c)) continue;
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    out += text.at(i);
  }
  return out;
}

QString xml_escape(const QString& text) {
  QString out;
  out.reserve(text.size());
  // A single pass over the input never revisits its own output, so the "&" of an added "&lt;" is
  // not escaped again.
  for (const QChar ch : text) {
    switch (ch.unicode()) {
      case u'&':
        out += QLatin1String("&amp;");
        break;
      case u'<':
        out += QLatin1String("&lt;");
        break;
      case u'>':
        out += QLatin1String("&gt;");
        break;
      default:
        out += ch;
    }
  }
  return out;
}

QString strip_chars(const QString& text, const QString& chars) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && chars.contains(text.at(b))) ++b;
  while (e > b && chars.contains(text.at(e - 1))) --e;
  return text.mid(b, e - b);
}

}  // namespace sw::legal_text
