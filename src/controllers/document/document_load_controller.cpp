#include "controllers/document/document_load_controller.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "controllers/document/word_conversion.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/ui/error_texts.h"
#include "core/ui/modal_questions.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/paths.h"
#include "platform/private_temp_dir.h"
#include "platform/prompter.h"
#include "services/pdf/pdf_compression_service.h"
#include "utils/document_converter.h"

DocumentLoadController::DocumentLoadController(DocumentLoadHost* host, QObject* parent)
    : QObject(parent),
      can_read([](const QString& p) { return ::access(QFile::encodeName(p).constData(), R_OK) == 0; }),
      host_(host) {}

void DocumentLoadController::select_pdf() {
  platform::FileRequest request;
  request.parent = host_->window_widget();
  request.caption = host_->t(QStringLiteral("Select PDF File"));
  request.filter = host_->t(QStringLiteral("Documents")) + QStringLiteral(" (*.pdf *.docx *.doc);;") +
                   host_->t(QStringLiteral("All Files")) + QStringLiteral(" (*)");
  const QString chosen = platform::prompter().open_file(request);
  if (!chosen.isEmpty()) host_->open_document_via_opener(chosen);
}

QString DocumentLoadController::unshown_pages_text(const QList<int>& pages) const {
  QStringList numbers;
  for (int i : pages) numbers << QString::number(i + 1);
  return host_->t(QStringLiteral("Some pages could not be shown: {pages}"))
      .replace(QStringLiteral("{pages}"), numbers.join(QStringLiteral(", ")));
}

// The document opened, but some pages stay blank: say which, once. The
// notice comes after the questions the load queued (the document's case), and
// never over another open question; a document replaced meanwhile is not named.
void DocumentLoadController::report_unshown_pages(const PDFController& ctl) {
  const QList<int> pages = ctl.unshown_pages();
  if (pages.isEmpty()) return;
  const QString text = unshown_pages_text(pages);
  const QPointer<const PDFController> shown(&ctl);
  const quint64 serial = ctl.document_serial();
  modal_questions::run_when_answered(
      this, "LOAD",
      [this, shown, serial, text] {
        if (!shown || !shown->has_document() || shown->document_serial() != serial) return;
        platform::prompter().warning(host_->window_widget(), host_->t(QStringLiteral("Warning")), text);
      },
      question_retry_ms);
}

bool DocumentLoadController::is_cloud_failure(const std::exception& e) {
  if (dynamic_cast<const CloudFileNotAvailableError*>(&e)) return true;
  const QString text = error_text(e);
  if (text.startsWith(QLatin1String("CLOUD_ONLY"))) return true;
  const QString lower = text.toLower();
  return text.contains(QLatin1String("CLOUD_ONLY")) &&
         (lower.contains(QLatin1String("icloud")) || lower.contains(QLatin1String("not downloaded")));
}

QString DocumentLoadController::_convert_word_document(const QString& path) {
  return word_conversion::convert_in_background(host_->window_widget(), path,
                                                host_->t(QStringLiteral("Loading file...")),
                                                host_->t(QStringLiteral("Cancel")));
}

QObject* DocumentLoadController::load_pdf_file(const QString& given_path, bool force_in_place) {
  QWidget* window = host_->window_widget();
  platform::Prompter& prompter = platform::prompter();
  QString path = given_path;

  if (DocumentConverter::is_word_document(path)) {
    try {
      path = _convert_word_document(path);
    } catch (const CancelledError&) {
      return nullptr;
    } catch (const std::exception& e) {
      prompter.critical(window, host_->t(QStringLiteral("Conversion Error")),
                        ui_text::user_error_text(e, [this](const QString& key) { return host_->t(key); }));
      return nullptr;
    }
  }
  if (QFileInfo(path).isRelative()) path = platform::resource_path(path);

  if (!QFileInfo(path).isFile()) {
    prompter.critical(window, host_->t(QStringLiteral("Error")),
                      host_->t(QStringLiteral("File does not exist")));
    return nullptr;
  }
  if (!can_read(path)) {
    prompter.critical(window, host_->t(QStringLiteral("Error")),
                      host_->t(QStringLiteral("Unable to read file")));
    return nullptr;
  }

  const auto refuse = [&](const QString& message) {
    prompter.critical(
        window, host_->t(QStringLiteral("Error")),
        host_->t(QStringLiteral("An error occurred while loading the file:")) + QLatin1Char('\n') + message);
  };
  // An empty file cannot be a document: refused here, before a window is made for it.
  if (QFileInfo(path).size() == 0) {
    refuse(host_->t(QStringLiteral("Invalid or empty PDF file")));
    return nullptr;
  }
  // What a save of this file, or a compression into its folder, killed half-way left beside it.
  platform::remove_stale_temporaries(path);
  platform::remove_stale_temp_dirs({QString::fromLatin1(PDFCompressionService::TEMP_PREFIX)},
                                   QFileInfo(path).absolutePath());

  PDFController* ctl = host_->pdf_controller();
  const bool in_place = force_in_place || host_->force_pdf_in_place();
  if (!in_place && host_->has_window_manager() && ctl && ctl->has_document())
    return host_->open_document_in_new_window(path);

  if (!host_->prepare_open_document()) return nullptr;

  // The file's first page starts being drawn while the busy dialog comes up.
  if (ctl) {
    if (PageViewController* pages = host_->page_view()) {
      pages->cancel_progressive_pdf_load();
      pages->share_view_size();
    }
    ctl->begin_open(path);
  }

  QProgressDialog busy(host_->t(QStringLiteral("Loading file...")), host_->t(QStringLiteral("Cancel")), 0, 0,
                       window);
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(0);
  busy.setAutoClose(false);
  busy.setAutoReset(false);
  busy.show();
  QCoreApplication::processEvents();
  // The file is opened off the window's thread: the window paints meanwhile.
  if (PDFController* opening = host_->pdf_controller()) opening->wait_for_early_open();

  ctl = host_->pdf_controller();
  bool opened = false;
  // The document's tab and the case's bar come on the next turn and push the
  // pages down: the window is painted once they are there, so the first page
  // is first seen where it stays.
  const QPointer<QWidget> held = window && window->updatesEnabled() ? window : nullptr;
  if (held) held->setUpdatesEnabled(false);
  const auto release_paints = [held] {
    if (!held) return;
    held->setUpdatesEnabled(true);
    // The paint asked for while they were held was spent then, and Qt asks
    // for none again for a window it still counts as waiting for one: without
    // this the window showed its first page only at its next change.
    held->repaint();
  };
  try {
    PageViewController* pages = host_->page_view();
    if (pages) {
      pages->cancel_progressive_pdf_load();
      pages->share_view_size();
    }
    if (!ctl) throw RuntimeError(QStringLiteral("PDF failed to load"));
    ctl->load_pdf(path);
    opened = true;
    ctl->set_scene(host_->page_scene());
    if (!ctl->has_document()) throw RuntimeError(QStringLiteral("PDF failed to load"));
    host_->show_page_view();
    if (pages) {
      pages->update_thumbnails();
      pages->display_all_pages();
    }
    // Laid out while the first pages were drawn: they are waited for now.
    ctl->settle_first_rasters();
    if (pages) pages->start_progressive_pdf_load();
    host_->update_open_document_display();
    QTimer::singleShot(0, this, [this, path] {
      platform::guarded("LOAD", [&] { host_->session_bridge_document_opened(path); });
    });
    host_->update_splitter_sizes();
    host_->update_context_bar();
    QTimer::singleShot(0, this, [this, path] {
      platform::guarded("LOAD", [&] { host_->case_tabs_register_open_document(path); });
    });
    QTimer::singleShot(0, this, release_paints);
    // The recent list's settings write waits on the disk: it comes once the
    // first page has been painted.
    QTimer::singleShot(0, this, [this, path] {
      platform::guarded("RECENT", [&] { host_->add_to_recent_files(path); });
    });
  } catch (const std::exception& e) {
    // The engine's own messages stay as they are; the ones the interface knows are translated.
    const QString message = is_cloud_failure(e) ? host_->t(QStringLiteral("PDF cloud download required"))
                                                : host_->t(error_text(e));
    // No document half-open: a file that failed to open leaves the document
    // that was shown; a failure after the new one opened closes it.
    PDFController* now = host_->pdf_controller();
    PageViewController* pages = host_->page_view();
    if (!opened && now && now->has_document()) {
      if (pages) pages->start_progressive_pdf_load();
    } else {
      if (now) now->close();
      if (pages) pages->clear_pages();
    }
    release_paints();
    busy.close();
    refuse(message);
    return nullptr;
  }
  busy.close();
  if (ctl && ctl->has_document()) report_unshown_pages(*ctl);
  return nullptr;
}
