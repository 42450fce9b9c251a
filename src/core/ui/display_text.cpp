#include "core/ui/display_text.h"

#include <QRegularExpression>

#include "smart_workspace/application/date_input_rules.h"

namespace ui_text {

namespace {

// Modifier names as words (not inside longer words) or as the Mac's symbols.
const QString kModifier = QStringLiteral(
    "(?:(?<![A-Za-z])(?:Ctrl|Cmd|Shift|Alt|Meta|Option)(?![A-Za-z])|[\\x{2318}\\x{2325}\\x{21E7}\\x{2303}])");
// The key after the modifiers: named keys, function keys, one letter or digit, or
// one of the punctuation keys.
const QString kKey = QStringLiteral(
    "(?:F\\d{1,2}(?!\\d)|Delete|Del|Backspace|Enter|Return|Esc|Tab|Space|Home|End|PgUp|PgDown|"
    "[A-Za-z0-9](?![A-Za-z0-9])|[-+=\\[\\]`'.,;/\\\\])");

const QRegularExpression& shortcut_pattern() {
  static const QRegularExpression re(kModifier + QStringLiteral("(?:[+/]") + kModifier +
                                     QStringLiteral(")*(?:\\+?") + kKey + QStringLiteral(")?"));
  return re;
}

bool is_bidi_control(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// A strong left-to-right letter or a digit (European or Arabic-Indic).
bool starts_left_to_right(QChar c) {
  const QChar::Direction d = c.direction();
  return d == QChar::DirL || d == QChar::DirEN || d == QChar::DirAN;
}

}  // namespace

QString plain_action_text(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString platform_shortcut_text(const QString& text, bool mac_keys) {
  if (mac_keys) return text;
  static const QRegularExpression command_key(QStringLiteral("\\x{2318}(?=[A-Za-z0-9`\\-+=\\[\\],.;'])"));
  static const QRegularExpression command_sign(QStringLiteral("\\x{2318}"));
  static const QRegularExpression command_word(QStringLiteral("(?<![A-Za-z])Cmd(?![A-Za-z])"));
  static const QRegularExpression doubled(QStringLiteral("(?<![A-Za-z])Ctrl/Ctrl(?![A-Za-z])"));
  QString out = text;
  out.replace(command_key, QStringLiteral("Ctrl+"));
  out.replace(command_sign, QStringLiteral("Ctrl"));
  out.replace(command_word, QStringLiteral("Ctrl"));
  out.replace(doubled, QStringLiteral("Ctrl"));
  return out;
}

QString isolate_shortcuts(const QString& text) {
  QString out;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = shortcut_pattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out += text.mid(last, match.capturedStart() - last);
    out += _ltr_text(match.captured());
    last = match.capturedEnd();
  }
  out += text.mid(last);
  return out;
}

QString ltr_island(const QString& text) { return _ltr_text(text); }

QString isolate_name(const QString& text) {
  if (text.isEmpty()) return text;
  constexpr QChar kLri(0x2066), kFsi(0x2068), kPdi(0x2069);
  qsizetype last_rtl = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar::Direction d = text.at(i).direction();
    if (d == QChar::DirR || d == QChar::DirAL) last_rtl = i;
  }
  QString inner = text;
  if (last_rtl >= 0) {
    // The left-to-right tail starts at its first letter or digit: the joining
    // "." or "_" before it stays between the parts, not at the tail's far end.
    qsizetype tail = last_rtl + 1;
    while (tail < text.size() && !starts_left_to_right(text.at(tail))) ++tail;
    if (tail < text.size()) inner = text.left(tail) + kLri + text.mid(tail) + kPdi;
  }
  return kFsi + inner + kPdi;
}

Qt::LayoutDirection reading_direction(const QString& text) {
  static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z_]+\\}"));
  QString letters = text;
  letters.remove(placeholder);
  return letters.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString read_as(const QString& text, Qt::LayoutDirection direction) {
  if (text.isEmpty() || direction == Qt::LayoutDirectionAuto) return text;
  const bool right_to_left = direction == Qt::RightToLeft;
  if (text.isRightToLeft() == right_to_left) return text;
  return QChar(right_to_left ? 0x200F : 0x200E) + text;
}

QString shortcut_display_text(const QKeySequence& shortcut) {
  // Qt's own translations may put direction marks between the parts; the island
  // replaces them.
  QString native = shortcut.toString(QKeySequence::NativeText);
  native.removeIf(is_bidi_control);
  return native.isEmpty() ? QString() : _ltr_text(native);
}

QString menu_entry_text(const QString& label, const QKeySequence& shortcut) {
  const QString keys = shortcut_display_text(shortcut);
  return keys.isEmpty() ? label : label + QLatin1Char('\t') + keys;
}

}  // namespace ui_text
