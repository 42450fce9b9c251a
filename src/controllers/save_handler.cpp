#include "controllers/save_handler.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

#include "core/ui/error_texts.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/document_converter.h"

bool run_save_pdf(SaveHost& host, std::optional<QString> file_path, bool as_new) {
  QString target = file_path && !file_path->isEmpty() ? *file_path : host.current_file();
  if (target.isEmpty() || as_new) {
    const QString current = host.current_file();
    const QString proposed =
        current.isEmpty() ? QStringLiteral("document.pdf") : QFileInfo(current).fileName();
    platform::FileRequest request;
    request.parent = host.dialog_parent();
    request.caption = host.t("Save PDF");
    request.directory = QDir(host.default_work_folder()).filePath(proposed);
    request.filter = QStringLiteral("PDF Files (*.pdf)");
    target = platform::prompter().save_file(request);
  }
  if (target.isEmpty()) return false;
  if (!host.confirm_replacing_target(target)) return false;
  try {
    const bool in_place = target == host.current_file();
    const SavedDocument result = host.save_document_to(target);
    const QString& saved = result.path;
    // Edits of a converted Word file stay what later opens of that Word file show.
    if (in_place) DocumentConverter::conversion_saved(saved);
    host.set_current_file(saved);
    host.update_open_document_display(saved);
    host.add_to_recent_files(saved);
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
  } catch (const std::exception& e) {
    platform::prompter().critical(
        host.dialog_parent(), host.t("Error"),
        host.t("Unable to save file:") + QStringLiteral("\n") +
            ui_text::user_error_text(e, [&host](const QString& key) { return host.t(key); }));
    return false;
  }
}
