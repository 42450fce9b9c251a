#pragma once
// Which files a case takes in, which the viewer opens, and the kind each is listed
// under, decided from the file name alone (its last extension, in lower case).
#include <QSet>
#include <QString>
#include <utility>

namespace sw {

const QSet<QString>& PDF_EXTENSIONS();    // ".pdf"
const QSet<QString>& WORD_EXTENSIONS();   // ".doc", ".docx"
const QSet<QString>& IMAGE_EXTENSIONS();  // ten image extensions
const QSet<QString>& INDEX_EXTENSIONS();  // the union: the only files cases link

// The last extension with its dot, lower-cased; empty when the name has none.
QString file_suffix(const QString& path);

// (mime kind, index kind): ("pdf", "openable"), ("word" | "image" | "other", "indexed_only").
std::pair<QString, QString> classify_path(const QString& path);

}  // namespace sw
