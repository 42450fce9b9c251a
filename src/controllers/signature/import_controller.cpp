/*
 * Turns a source the user picks, or a path handed in, into a library signature and the pixmap made
 * from it. The two interactive entries ask for a source, obtain a file and pass it to store();
 * add_signature_from_file already has its path and goes straight to store(). Two of the three
 * entries then share one last step that places the pixmap on the page, while
 * select_image_for_library only returns a path and leaves the page alone. An empty source, path or
 * optional means the user cancelled and ends the flow without a message. Failures end in a
 * warning, or in an exception from the library entry.
 */
#include "controllers/signature/import_controller.h"

#include <QFile>
#include <QFileInfo>

#include "controllers/annotation_controller.h"
#include "controllers/signature/placement_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/signature/signature_window.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "views/dialogs/camera_capture_dialog.h"
#include "views/dialogs/draw_signature_dialog.h"
#include "views/dialogs/signature_source_dialog.h"

SignatureImportController::SignatureImportController(SignatureWindow& window,
                                                     SignaturePlacementController& placement, QObject* parent)
    : QObject(parent), w_(window), placement_(placement) {}

QString SignatureImportController::t(const QString& key) const { return w_.t(key); }

QString SignatureImportController::_choose_signature_source() {
  // A hook that is set replaces the dialog completely. What it returns goes through the same
  // checks as the dialog's answer, so an empty string is a cancel.
  if (choose_source) return choose_source();
  SignatureSourceDialog dialog(w_.dialog_parent(), [this](const QString& k) { return t(k); });
  if (platform::prompter().exec_dialog(&dialog) != 1) return {};
  return dialog.selected_source;
}

QString SignatureImportController::_pick_signature_file() {
  platform::FileRequest request;
  request.parent = w_.dialog_parent();
  request.caption = t(QStringLiteral("Select Signature Image"));
  request.directory = w_.default_work_folder();
  request.filter = t(QStringLiteral("Image Files")) + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp)");
  return platform::prompter().open_file(request);
}

std::optional<ObtainedSignature> SignatureImportController::_capture_from_camera() {
  if (capture_from_camera) return capture_from_camera();
  CameraCaptureDialog dialog(w_.dialog_parent(), [this](const QString& k) { return t(k); });
  // An accepted dialog without a captured file counts as a cancel too, so the dialog path never
  // yields an optional with an empty path.
  if (platform::prompter().exec_dialog(&dialog) != 1 || dialog.captured_path.isEmpty()) return std::nullopt;
  return ObtainedSignature{dialog.captured_path, dialog.signature_name.trimmed(), false, true};
}

std::optional<ObtainedSignature> SignatureImportController::_capture_from_drawing() {
  if (capture_from_drawing) return capture_from_drawing();
  DrawSignatureDialog dialog(w_.dialog_parent(), [this](const QString& k) { return t(k); });
  if (platform::prompter().exec_dialog(&dialog) != 1 || dialog.captured_path.isEmpty()) return std::nullopt;
  return ObtainedSignature{dialog.captured_path, {}, false, true};
}

std::optional<ObtainedSignature> SignatureImportController::_obtain_signature_path(const QString& source) {
  if (source == QLatin1String(SignatureSourceDialog::SOURCE_CAMERA)) return _capture_from_camera();
  if (source == QLatin1String(SignatureSourceDialog::SOURCE_DRAW)) return _capture_from_drawing();
  if (source == QLatin1String(SignatureSourceDialog::SOURCE_FILE)) {
    const QString path = _pick_signature_file();
    if (path.isEmpty()) return std::nullopt;
    return ObtainedSignature{path, {}, true, false};
  }
  // A source that matches none of the three constants ends like a cancel.
  return std::nullopt;
}

QPixmap SignatureImportController::store(const ObtainedSignature& obtained, QString* error) {
  SignatureController* library = w_.library();
  QPixmap pixmap;
  if (library) {
    pixmap = library->process_and_load_signature(obtained.path, 300, obtained.display_name).first;
    // Without a library the pixmap is null and *error stays untouched, so a caller must expect a
    // null pixmap with an empty reason.
    if (pixmap.isNull() && error) *error = library->last_error();
  }
  // Runs after a failed import as well, so a rejected capture is not left in the temporary folder.
  if (obtained.temporary) QFile::remove(obtained.path);
  return pixmap;
}

void SignatureImportController::select_image() {
  const QString source = _choose_signature_source();
  if (source.isEmpty()) return;
  const std::optional<ObtainedSignature> obtained = _obtain_signature_path(source);
  if (!obtained || obtained->path.isEmpty()) return;
  // Only a file from the picker is remembered; a captured one is temporary and store() removes it.
  if (obtained->from_picker) w_.remember_image_path(obtained->path);
  QString error;
  const QPixmap pixmap = store(*obtained, &error);
  // A null pixmap without a reason passes this test on purpose of the shared step:
  // _apply_signature_pixmap then gives the general warning, so the user sees one message in either
  // case.
  if (pixmap.isNull() && !error.isEmpty()) {
    platform::prompter().warning(w_.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Failed to save signature:")) + QLatin1Char(' ') + error);
    return;
  }
  _apply_signature_pixmap(pixmap, t(QStringLiteral("✓ Signature added to current page")));
}

QString SignatureImportController::select_image_for_library() {
  const QString source = _choose_signature_source();
  if (source.isEmpty()) return {};
  const std::optional<ObtainedSignature> obtained = _obtain_signature_path(source);
  if (!obtained || obtained->path.isEmpty()) return {};
  if (obtained->from_picker) w_.remember_image_path(obtained->path);
  QString error;
  const QPixmap pixmap = store(*obtained, &error);
  // Here a null pixmap throws with or without a reason, because the caller needs a stored path and
  // has no later step that would report the failure.
  if (pixmap.isNull())
    throw RuntimeError(error.isEmpty() ? t(QStringLiteral("Failed to process signature image")) : error);
  SignatureController* library = w_.library();
  const QStringList all = library ? library->get_all_signatures() : QStringList();
  return all.isEmpty() ? obtained->path : all.first();
}

void SignatureImportController::add_signature_from_file(const QString& path) {
  if (path.isEmpty()) return;
  if (!QFileInfo(path).isFile()) {
    platform::prompter().warning(w_.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Signature file not found")));
    return;
  }
  QString error;
  // Both flags are false, so the caller's file is neither remembered as a picked image nor
  // deleted. That matters because the path may be a file of the library itself.
  const QPixmap pixmap = store(ObtainedSignature{path, {}, false, false}, &error);
  if (pixmap.isNull() && !error.isEmpty()) {
    platform::prompter().warning(w_.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Failed to save signature:")) + QLatin1Char(' ') + error);
    return;
  }
  // A library file is stored under a digest name; the user knows it by its own name.
  SignatureController* library = w_.library();
  const QString name = library && library->is_inside_signatures_dir(path)
                           ? library->get_signature_display_name(path)
                           : QFileInfo(path).fileName();
  _apply_signature_pixmap(pixmap, t(QStringLiteral("✓ Signature added:")) + QLatin1Char(' ') + name);
}

// Returns false before anything has changed when the pixmap is null. The message is shown only
// after the placing step and the menu hook have run.
bool SignatureImportController::_apply_signature_pixmap(const QPixmap& pixmap, const QString& message) {
  if (pixmap.isNull()) {
    platform::prompter().warning(w_.dialog_parent(), t(QStringLiteral("Warning")),
                                 t(QStringLiteral("Failed to process signature image")));
    return false;
  }
  w_.set_original_signature_pixmap(pixmap);
  placement_.add_signature_to_current_page(pixmap);
  // The hook rebuilds the signatures menu, which can delete the card whose click led here; the
  // card therefore defers its click.
  if (on_library_changed) on_library_changed();
  w_.annotations().show_status_message(message, 3000);
  return true;
}
