#pragma once
// Which command-line argument names a document to open at start.
#include <QString>
#include <QStringList>

// True when the name ends, in any letter case, in ".pdf", ".docx" or ".doc".
bool has_supported_document_suffix(const QString& path);

// The first argument after the program name when it names an existing regular file
// with a supported suffix, made absolute against the working folder; empty otherwise
// (other arguments are ignored).
QString startup_document_argument(const QStringList& arguments);
