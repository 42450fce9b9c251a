/*
 * Chooses the message for a caught exception by its dynamic type. user_error_text is the
 * dispatcher: the recognised types fill the placeholders of a translated template, and any other
 * error's own words go through reason_text. Names and paths are inserted as direction isolates, so
 * they keep their order inside a right-to-left sentence.
 */
#include "core/ui/error_texts.h"

#include <QFileInfo>

#include "core/settings/startup_args.h"
#include "core/ui/display_text.h"
#include "pdf/errors.h"
#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "utils/file_size.h"

namespace ui_text {

QString disk_full_text(const DiskFullError& e, const Translate& t) {
  // A negative figure means unknown, and both are needed for the long template: needed 5000 with
  // free -1 selects the short text, and the size replacements are skipped.
  const bool sizes = e.needed() >= 0 && e.free_bytes() >= 0;
  QString text = t(sizes ? QStringLiteral("Disk full text") : QStringLiteral("Disk full short text"));
  text.replace(QStringLiteral("{file}"), isolate_name(e.file()))
      .replace(QStringLiteral("{folder}"), isolate_name(e.folder()));
  if (sizes) {
    text.replace(QStringLiteral("{needed}"), ltr_island(utils::format_file_size(e.needed())))
        .replace(QStringLiteral("{free}"), ltr_island(utils::format_file_size(e.free_bytes())));
  }
  return text;
}

QString read_only_text(const ReadOnlyError& e, const Translate& t) {
  // The whole path of a read-only file; the name of one whose folder is. A
  // name that does not decode was opened through a link of the program's own
  // in the temporary folder: the user knows the file it leads to.
  QString path = QFileInfo(e.path()).absoluteFilePath();
  // Has to come before the QFileInfo below, so that the name and the folder shown are both those
  // of the link's target.
  if (in_readable_names_folder(path)) path = platform::resolve_link_target(path);
  const QFileInfo file(path);
  if (!e.folder())
    return t(QStringLiteral("Read-only file text"))
        .replace(QStringLiteral("{file}"), isolate_name(file.absoluteFilePath()));
  return t(QStringLiteral("Read-only folder text"))
      .replace(QStringLiteral("{file}"), isolate_name(file.fileName()))
      .replace(QStringLiteral("{folder}"), isolate_name(file.absolutePath()));
}

QString reason_text(const QString& reason, const Translate& t) {
  // The translated word "Error" serves as the probe for the interface's direction; unless it reads
  // right to left, the reason is returned untouched.
  if (reading_direction(t(QStringLiteral("Error"))) != Qt::RightToLeft) return reason;
  QStringList lines = reason.split(QLatin1Char('\n'));
  // Isolated line by line because a direction isolate does not reach past a paragraph break; blank
  // lines stay without marks.
  for (QString& line : lines)
    if (!line.trimmed().isEmpty()) line = isolate_name(line);
  return lines.join(QLatin1Char('\n'));
}

QString user_error_text(const std::exception& e, const Translate& t) {
  if (const auto* full = dynamic_cast<const DiskFullError*>(&e)) return disk_full_text(*full, t);
  if (const auto* read_only = dynamic_cast<const ReadOnlyError*>(&e)) return read_only_text(*read_only, t);
  if (const auto* changed = dynamic_cast<const pdf::SourceChangedError*>(&e))
    return t(QStringLiteral("File changed by another program lost text"))
        .replace(QStringLiteral("{file}"), isolate_name(QFileInfo(changed->path()).fileName()));
  return reason_text(error_text(e), t);
}

}  // namespace ui_text
