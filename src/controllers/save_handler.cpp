/*
 * Runs a save from choosing the target to reporting the result, and offers another place when the
 * first cannot be used. A target whose folder is gone is caught before writing, while a read-only
 * one shows up as an exception from the write; both lead to a Save As question and then to the
 * file dialog. The host does the writing and keeps the document state, and the prompter asks the
 * questions. The result is true only when the document was saved with no items left out.
 */
#include "controllers/save_handler.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

#include "core/ui/display_text.h"
#include "core/ui/error_texts.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/document_converter.h"

bool save_folder_gone(const QString& target) {
  // An empty target means no file has been chosen yet, which the file dialog settles, so it does
  // not count as a lost folder.
  if (target.isEmpty()) return false;
  // isDir follows links: a link to a folder that is gone reads as no folder.
  return !QFileInfo(QFileInfo(target).absolutePath()).isDir();
}

bool offer_save_as_for_gone_folder(QObject* parent, const std::function<QString(const QString&)>& t,
                                   const QString& target) {
  const auto tr = [&t](const char* key) { return t ? t(QString::fromUtf8(key)) : QString::fromUtf8(key); };
  const QString text = tr("Save folder gone text");
  // Taken from the translated sentence before the names go in, so a file name in another script
  // has no say in the direction.
  const Qt::LayoutDirection direction = ui_text::reading_direction(text);
  // Names keep their own order inside a right-to-left sentence.
  const auto name = [direction](const QString& value) {
    return direction == Qt::RightToLeft ? ui_text::isolate_name(value) : value;
  };
  const QFileInfo file(target);
  platform::MessageRequest request;
  request.parent = parent;
  request.icon = platform::MessageIcon::Warning;
  request.title = tr("Save folder gone title");
  request.text = ui_text::read_as(QString(text)
                                      .replace(QStringLiteral("{file}"), name(file.fileName()))
                                      .replace(QStringLiteral("{folder}"), name(file.absolutePath())),
                                  direction);
  request.custom_buttons = {{tr("Save As"), platform::ButtonRole::Accept}};
  request.buttons = unsigned(platform::StdButton::Cancel);
  request.escape_button = platform::StdButton::Cancel;
  // Index into custom_buttons, where Save As is the sole entry; the same 0 is what the return
  // below tests, so adding a button ahead of it means changing both.
  request.default_custom = 0;
  return platform::prompter().message(request).custom == 0;
}

bool offer_save_as_for_read_only(QObject* parent, const std::function<QString(const QString&)>& t,
                                 const ReadOnlyError& e) {
  const auto tr = [&t](const QString& key) { return t ? t(key) : key; };
  const QString text = ui_text::read_only_text(e, tr);
  platform::MessageRequest request;
  request.parent = parent;
  request.icon = platform::MessageIcon::Warning;
  request.title = tr(QStringLiteral("Read-only file title"));
  // The direction comes from the bare translated template, not from the finished text with its
  // details filled in.
  request.text =
      ui_text::read_as(text, ui_text::reading_direction(tr(QStringLiteral("Read-only file text"))));
  request.custom_buttons = {{tr(QStringLiteral("Save As")), platform::ButtonRole::Accept}};
  request.buttons = unsigned(platform::StdButton::Cancel);
  request.escape_button = platform::StdButton::Cancel;
  request.default_custom = 0;
  return platform::prompter().message(request).custom == 0;
}

bool run_save_pdf(SaveHost& host, std::optional<QString> file_path, bool as_new) {
  // An empty path is treated like no path: both fall back to the current file, which is itself
  // empty for a document never saved.
  QString target = file_path && !file_path->isEmpty() ? *file_path : host.current_file();
  // Skipped for Save As, where the user is about to pick a folder anyway.
  if (!target.isEmpty() && !as_new && save_folder_gone(target)) {
    if (!offer_save_as_for_gone_folder(
            host.dialog_parent(), [&host](const QString& key) { return host.t(key); }, target))
      return false;
    // The target still holds the lost path, so this flag is what forces the dialog below to
    // replace it.
    as_new = true;
  }
  if (target.isEmpty() || as_new) {
    const QString current = host.current_file();
    // Only the file name is kept from the current path; the folder comes from the host, so the
    // dialog does not start in a folder that may be gone.
    const QString proposed =
        current.isEmpty() ? QStringLiteral("document.pdf") : QFileInfo(current).fileName();
    platform::FileRequest request;
    request.parent = host.dialog_parent();
    request.caption = host.t("Save PDF");
    request.directory = QDir(host.default_work_folder()).filePath(proposed);
    request.filter = QStringLiteral("PDF Files (*.pdf)");
    target = platform::prompter().save_file(request);
  }
  // An empty answer from the dialog ends the save quietly, before anything is written.
  if (target.isEmpty()) return false;
  if (!host.confirm_replacing_target(target)) return false;
  try {
    // Compared before the save and the display update, so it refers to the file that was current
    // when writing began.
    const bool in_place = target == host.current_file();
    const SavedDocument result = host.save_document_to(target);
    const QString& saved = result.path;
    // Edits of a converted Word file stay what later opens of that Word file show.
    if (in_place) DocumentConverter::conversion_saved(saved);
    host.update_open_document_display(saved);
    host.add_to_recent_files(saved);
    // With two items left out, for example, the file is written and listed as recent, but the
    // changes are not cleared and the result is false, so the caller does not take the document as
    // fully saved.
    if (result.items_left_out <= 0) host.clear_document_changes();
    host.on_document_saved(saved);
    if (result.items_left_out > 0) {
      QString text = count_text([&host](const QString& key) { return host.t(key); },
                                QStringLiteral("Items not saved"), result.items_left_out);
      text.replace(QStringLiteral("{count}"), QString::number(result.items_left_out));
      platform::prompter().warning(host.dialog_parent(), host.t("Notice"), text);
      return false;
    }
    return true;
  } catch (const CancelledError&) {
    // Asked before the rename, the user kept the file on disk as it was.
    return false;
  } catch (const ReadOnlyError& e) {
    // Nothing was written: the document keeps its changes for another place.
    if (!offer_save_as_for_read_only(
            host.dialog_parent(), [&host](const QString& key) { return host.t(key); }, e))
      return false;
    // Passing no path with as_new set skips the folder check and goes straight to the dialog. Each
    // further round needs the user to accept Save As again, so cancelling either prompt ends the
    // recursion.
    return run_save_pdf(host, std::nullopt, true);
  } catch (const std::exception& e) {
    platform::prompter().critical(
        host.dialog_parent(), host.t("Error"),
        host.t("Unable to save file:") + QStringLiteral("\n") +
            ui_text::user_error_text(e, [&host](const QString& key) { return host.t(key); }));
    return false;
  }
}
