#include "service/service_email.h"

#include <QList>
#include <QStringView>

namespace tolvan_service {

namespace {

// Default-ignorable code points that are not format characters (Cf) and so
// need naming (the combining grapheme joiner, Hangul fillers, Khmer inherent
// vowels, Mongolian variation selectors and the variation selectors), and
// symbols drawn as nothing (the blank Braille pattern, the null notehead).
bool is_ignorable_letter_or_mark(char32_t c) {
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 ||
         c == 0xFFA0 || c == 0x2800 || c == 0x1D159 || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_ascii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7f) return false;
  return true;
}

QString folded(const QString& text) { return text.toCaseFolded().normalized(QString::NormalizationForm_C); }

}  // namespace

QString normalize_email(const QString& email) {
  return email.trimmed().normalized(QString::NormalizationForm_C).toLower();
}

QString email_key(const QString& email) {
  const QString text = email.trimmed();
  const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return folded(text.normalized(QString::NormalizationForm_C));
  // Compatibility forms (fullwidth letters) of a plain-ASCII name are that
  // name; other local parts keep their compatibility characters.
  const QString local = text.left(at);
  const QString compatible = local.normalized(QString::NormalizationForm_KC);
  QString domain = text.mid(at + 1).normalized(QString::NormalizationForm_KC);
  // "example.com." is the same domain as "example.com".
  while (domain.endsWith(QLatin1Char('.'))) domain.chop(1);
  return folded(is_ascii(compatible) ? compatible : local.normalized(QString::NormalizationForm_C)) +
         QLatin1Char('@') + folded(domain);
}

bool mixes_latin_and_cyrillic(const QString& email) {
  const QList<uint> code_points = email.trimmed().toUcs4();
  bool latin = false, cyrillic = false;
  for (const uint c : code_points) {
    if (c == '.' || c == '@') {
      latin = cyrillic = false;
      continue;
    }
    const QChar::Script script = QChar::script(c);
    latin = latin || script == QChar::Script_Latin;
    cyrillic = cyrillic || script == QChar::Script_Cyrillic;
    if (latin && cyrillic) return true;
  }
  return false;
}

QString legacy_email(const QString& email) { return email.trimmed().toLower(); }

bool has_hidden_characters(const QString& email) {
  const QString trimmed = email.trimmed();
  const QStringView text(trimmed);
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return true;
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return true;
    }
    if (is_ignorable_letter_or_mark(c)) return true;
    switch (QChar::category(c)) {
      case QChar::Other_Control:
      case QChar::Other_Format:  // zero-width characters, direction marks and overrides, BOM, soft hyphen
      case QChar::Other_Surrogate:
      case QChar::Other_PrivateUse:
      case QChar::Other_NotAssigned:
      case QChar::Separator_Space:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace tolvan_service
