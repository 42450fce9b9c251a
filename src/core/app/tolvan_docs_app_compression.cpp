// File > Compress PDF: writes a compressed copy of the open document's file to a
// path the user picks. The window keeps showing its document.
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "controllers/pdf_compression_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "workers/pdf_compression_worker.h"

namespace {

// brief.pdf -> brief_compressed.pdf in the same folder.
QString proposed_output(const QString& path) {
  const QFileInfo info(path);
  const QString suffix = info.suffix();
  // Only the last suffix is split off: "a.b.pdf" gives "a.b" and so "a.b_compressed.pdf", while
  // "brief" without a suffix gives "brief_compressed" with no trailing dot.
  const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
  return info.dir().filePath(stem + QStringLiteral("_compressed") +
                             (suffix.isEmpty() ? QString() : "." + suffix));
}

}  // namespace

void TolvanDocsApp::show_compress_pdf_dialog() {
  platform::guarded("COMPRESS", [this] {
    // Compression works from the file's path, not from the document held in memory, so a document
    // without a path is turned away here.
    const QString input = pane_->pdf_controller() ? pane_->pdf_controller()->current_file_path : QString();
    if (input.isEmpty()) {
      platform::prompter().information(this, t("Compress PDF"), t("Open a PDF document first."));
      return;
    }
    platform::FileRequest request;
    request.parent = this;
    request.caption = t("Compress PDF");
    request.directory = proposed_output(input);
    request.filter = QStringLiteral("PDF Files (*.pdf)");
    const QString output = platform::prompter().save_file(request);
    // An empty path means the user cancelled.
    if (output.isEmpty()) return;

    // Created on first use and then kept by the pane, so a later call meets the same controller
    // and can learn that a run is still going.
    if (!pane_->compression_controller())
      pane_->set_compression_controller(
          new PDFCompressionController(this, [this](const QString& key) { return t(key); }));
    try {
      pane_->compression_controller()->start_compression(input, output);
    } catch (const std::exception& e) {
      platform::log("COMPRESS", "start failed: " + error_text(e));
      // The case is told apart by the exact message text, so this literal must stay identical to
      // the one thrown. It then serves as the message itself, and the detail is left empty to
      // avoid showing it twice.
      const bool running = error_text(e) == QLatin1String("A compression operation is already running.");
      pane_->compression_controller()->show_failure(
          running ? QStringLiteral("A compression operation is already running.")
                  : compression_failure_key(e),
          running ? QString() : error_text(e));
    }
  });
}
