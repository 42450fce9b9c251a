#pragma once
// Small text rules shared by the reply document engine: line splitting as the
// stored drafts were written with, trimming, XML escaping and removal of
// characters that XML cannot carry.
#include <QString>
#include <QStringList>

namespace sw::legal_text {

// Splits at \n, \r\n, \r, \v, \f, \x1c-\x1e, \x85, U+2028 and U+2029; a trailing
// line break gives no empty last line.
QStringList split_lines(const QString& text);

// Removes control characters other than tab, line feed and carriage return,
// lone surrogates and U+FFFE / U+FFFF, so the text can stand in an XML document.
QString strip_xml_illegal(const QString& text);

// "&", "<" and ">" as entity references; quotation marks stay as they are.
QString xml_escape(const QString& text);

// Removes the given characters from both ends.
QString strip_chars(const QString& text, const QString& chars);

}  // namespace sw::legal_text
