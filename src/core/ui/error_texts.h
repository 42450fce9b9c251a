#pragma once
// What went wrong, as the user is told it: a full disk in the interface's
// language, with the file, the folder and how much; any other error in the
// words it carries.
#include <QString>
#include <exception>
#include <functional>

class DiskFullError;
class ReadOnlyError;

namespace ui_text {

using Translate = std::function<QString(const QString&)>;

// "Not enough space to save {file} in {folder}: it needs about {needed}, and
// {free} is free", each part that is known, in the language of t.
QString disk_full_text(const DiskFullError& e, const Translate& t);

// That the file (or its folder) at the user's own path is read-only and the
// document keeps its changes for Save As, in the language of t.
QString read_only_text(const ReadOnlyError& e, const Translate& t);

// An error's own words (English, a path in them) inside a message in the
// language of t: in a right-to-left one each line keeps its own order, so a
// path's leading "/" stays at its start rather than at the line's far end.
QString reason_text(const QString& reason, const Translate& t);

// disk_full_text for a DiskFullError; read_only_text for a ReadOnlyError; for a document whose file changed
// under its reads (pdf::SourceChangedError), that its unsaved changes cannot
// be kept; reason_text of error_text for any other.
QString user_error_text(const std::exception& e, const Translate& t);

}  // namespace ui_text
