/*
 * Checks a path, works out its kind and hands it to one viewer; PDF and Word files share the last
 * step, the load into the window. Word files first pass through a conversion that waits for its
 * result, and the PDF it returns is then treated like one the user chose. Before either is loaded,
 * the window manager is asked whether the document is already open. Results are plain booleans: a
 * conversion error is shown here, while a cancel or a missing file ends quietly.
 */
#include "controllers/document/document_session_router.h"

#include <QDir>
#include <QFileInfo>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/document_kinds.h"
#include "views/dialogs/image_preview_dialog.h"

DocumentSessionRouter::DocumentSessionRouter(DocumentWindow* w, QObject* parent)
    : QObject(parent), window(w) {
  // Clearing this member does not disable conversion: convert_in_background falls back to the same
  // default when it is given an empty converter.
  convert_word = word_conversion::default_converter();
}

bool DocumentSessionRouter::open(const QString& file_path, bool in_place) {
  if (!window || file_path.isEmpty() || !QFileInfo(file_path).isFile()) return false;
  const QString kind = sw::classify_path(file_path).first;

  if (kind == QLatin1String("image")) {
    ImagePreviewDialog dialog(file_path, window->translator(), window->window_widget());
    platform::prompter().exec_dialog(&dialog);
    return true;
  }
  // A document already open here, in another window or parked in a tab is
  // brought forward instead of opened twice; nothing new opened here.
  if ((kind == QLatin1String("pdf") || kind == QLatin1String("word")) &&
      WindowManager::bring_document_forward(window->registry(), window, file_path))
    return false;
  if (kind == QLatin1String("pdf")) return open_pdf(file_path, in_place);
  if (kind == QLatin1String("word")) {
    QString converted;
    try {
      converted = word_conversion::convert_in_background(window->window_widget(), file_path,
                                                         window->t(QStringLiteral("Loading file...")),
                                                         window->t(QStringLiteral("Cancel")), convert_word);
    } catch (const CancelledError&) {
      return false;
    } catch (const std::exception& e) {
      platform::prompter().critical(window->window_widget(), window->t(QStringLiteral("Error")),
                                    error_text(e));
      return false;
    }
    return open_pdf(converted, in_place);
  }
  platform::prompter().information(window->window_widget(), window->t(QStringLiteral("Notice")),
                                   window->t(QStringLiteral("Doc unsupported open message")));
  return false;
}

bool DocumentSessionRouter::open_pdf(const QString& pdf_path, bool in_place) {
  // A file that vanished since it was chosen is not an error to report here.
  if (pdf_path.isEmpty() || !QFileInfo(pdf_path).isFile()) return false;
  if (!in_place) {
    window->load_pdf_here(pdf_path);
    return true;
  }
  // An in-place load is judged by its outcome: the controller is fetched only afterwards, and the
  // paths are compared made absolute and cleaned, so "/a/x/../b.pdf" matches "/a/b.pdf". Symbolic
  // links are not resolved.
  window->load_pdf_here(pdf_path, true);
  const PDFController* ctl = window->live_pdf_controller();
  return ctl && ctl->has_document() &&
         QDir::cleanPath(QFileInfo(ctl->current_file_path()).absoluteFilePath()) ==
             QDir::cleanPath(QFileInfo(pdf_path).absoluteFilePath());
}
