#pragma once
// Which command-line argument names a document to open at start.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// True when the name ends, in any letter case, in ".pdf", ".docx" or ".doc".
bool has_supported_document_suffix(const QString& path);

// The document named by the first argument after the program name, read from the
// argument's bytes (a name from another system's zip may hold bytes that are no
// valid UTF-8). Only an argument with a supported suffix counts; others are ignored.
struct StartupDocument {
  enum class Problem { None, Missing, NotARegularFile, Unreadable };
  QString path;  // the file to open, absolute; empty when none can be
  // Absolute, when the name's bytes do not decode: the file exists but has no QString name.
  QByteArray raw_path;
  QString shown_name;  // the argument's file name, for messages
  Problem problem = Problem::None;
  bool given() const { return !path.isEmpty() || !raw_path.isEmpty() || problem != Problem::None; }
};
StartupDocument startup_document(const QList<QByteArray>& arguments);

// The first argument after the program name when it names an existing regular file
// with a supported suffix, made absolute against the working folder; empty otherwise
// (other arguments are ignored).
QString startup_document_argument(const QStringList& arguments);

// What the user is told about the document given at start, in the interface's
// language (t): why it cannot be opened, or the readable name it opened under
// (readable_name, made by readable_name_beside, or the error that kept it from
// being made). Empty when there is nothing to tell.
QString startup_document_notice(const StartupDocument& given, const QString& readable_name,
                                const QString& error, const std::function<QString(const QString&)>& t);

// A readable name for a file whose name's bytes do not decode: a second name of
// the same file beside it (a copy where the file system has no hard links),
// under a free name with the undecodable bytes shown as "_"; where nothing can
// be made beside it (a read-only folder), a link to it in the program's own
// temporary folder (READABLE_NAMES_TEMP_PREFIX). Empty, with error set, when
// it cannot be made.
inline constexpr char READABLE_NAMES_TEMP_PREFIX[] = "tolvan-names";
QString readable_name_beside(const QByteArray& raw_path, QString* error = nullptr);
// True when path lies in the temporary folder of readable names (removed when
// the program ends: no place to propose for a save).
bool in_readable_names_folder(const QString& path);

// A save replaces its file under a new inode, which would leave the second
// name readable_name_beside made naming the former content. The names in
// path's folder whose bytes do not decode and that are the same file as path
// (full paths, as bytes), taken before the save's rename ...
QList<QByteArray> undecodable_names_of(const QString& path);
// ... and made to name the saved file after it, each in one step.
void give_names_to(const QString& saved, const QList<QByteArray>& names);
