#include "controllers/document/document_session_router.h"

#include <QDir>
#include <QFileInfo>

#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "dialogs/image_preview_dialog.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/document_kinds.h"

DocumentSessionRouter::DocumentSessionRouter(TolvanDocsApp* w, QObject* parent) : QObject(parent), window(w) {
  convert_word = word_conversion::default_converter();
}

bool DocumentSessionRouter::open(const QString& file_path, bool in_place) {
  if (!window || file_path.isEmpty() || !QFileInfo(file_path).isFile()) return false;
  const QString kind = sw::classify_path(file_path).first;

  if (kind == QLatin1String("image")) {
    ImagePreviewDialog dialog(file_path, window->translator(), window);
    platform::prompter().exec_dialog(&dialog);
    return true;
  }
  // A document already open here, in another window or parked in a tab is
  // brought forward instead of opened twice; nothing new opened here.
  if ((kind == QLatin1String("pdf") || kind == QLatin1String("word")) &&
      WindowManager::bring_document_forward(window->window_manager, window, file_path))
    return false;
  if (kind == QLatin1String("pdf")) return open_pdf(file_path, in_place);
  if (kind == QLatin1String("word")) {
    QString converted;
    try {
      converted = word_conversion::convert_in_background(window, file_path,
                                                         window->t(QStringLiteral("Loading file...")),
                                                         window->t(QStringLiteral("Cancel")), convert_word);
    } catch (const CancelledError&) {
      return false;
    } catch (const std::exception& e) {
      platform::prompter().critical(window, window->t(QStringLiteral("Error")), error_text(e));
      return false;
    }
    return open_pdf(converted, in_place);
  }
  platform::prompter().information(window, window->t(QStringLiteral("Notice")),
                                   window->t(QStringLiteral("Doc unsupported open message")));
  return false;
}

bool DocumentSessionRouter::open_pdf(const QString& pdf_path, bool in_place) {
  // A file that vanished since it was chosen is not an error to report here.
  if (pdf_path.isEmpty() || !QFileInfo(pdf_path).isFile()) return false;
  if (!in_place) {
    window->load_pdf_file(pdf_path);
    return true;
  }
  window->load_pdf_file(pdf_path, true);
  const PDFController* ctl = window->document_pane()->pdf_controller();
  return ctl && ctl->doc &&
         QDir::cleanPath(QFileInfo(ctl->current_file_path).absoluteFilePath()) ==
             QDir::cleanPath(QFileInfo(pdf_path).absoluteFilePath());
}
