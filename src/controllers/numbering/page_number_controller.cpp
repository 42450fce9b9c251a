/*
 * Runs a numbering request from the open-document check through the dialog and the stamping to the
 * follow-up in the window. The stamping decides the outcome: if it throws, the error is shown and
 * none of the later steps run. Once it has succeeded, the document is marked changed before the
 * pages are refreshed, and trouble in the usage events or the refresh no longer stops the request.
 */
#include "controllers/numbering/page_number_controller.h"

#include <QDebug>
#include <QProgressDialog>
#include <memory>

#include "controllers/pdf_controller.h"
#include "core/account/usage_events.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "utils/page_numbering.h"

PageNumberController::PageNumberController(PageNumberHost* host) : host_(host) {}

PageNumberDialog* PageNumberController::create_dialog(QWidget* parent, int font_size) const {
  const PageNumberHost* host = host_;
  return new PageNumberDialog(parent, font_size, [host](const QString& key) { return host->translate(key); });
}

// An empty half falls back to top or right before normalizing: vertical "bottom" with no
// horizontal gives "bottom right", and two empty halves give "top right".
QString PageNumberController::position_of(const PageNumberResults& r) {
  const QString vertical = r.vertical.isEmpty() ? QStringLiteral("top") : r.vertical;
  const QString horizontal = r.horizontal.isEmpty() ? QStringLiteral("right") : r.horizontal;
  return page_numbering::normalize_position(vertical + QLatin1Char(' ') + horizontal);
}

// Marking the document changed and refreshing the view are left to the caller.
std::optional<PageNumberResults> PageNumberController::apply_page_numbering(
    PageNumberDialog* dialog, PDFController* pdf_controller, const std::function<void(int, int)>& progress) {
  const auto results = safe_get_page_number_results(dialog);
  if (!results || !pdf_controller) return std::nullopt;
  pdf_controller->add_page_numbers(position_of(*results), results->font_size, results->format_index,
                                   results->start_number, progress);
  return results;
}

void PageNumberController::apply_to_all() {
  PDFController* pdf_controller = host_->current_pdf_controller();
  QWidget* parent = host_->dialog_parent();
  if (!pdf_controller || !pdf_controller->has_document() || !pdf_controller->document()->is_open()) {
    platform::prompter().warning(parent, host_->translate("Notice"),
                                 host_->translate("You must open a PDF file first"));
    return;
  }
  std::unique_ptr<PageNumberDialog> dialog(create_dialog(parent, host_->stored_font_size()));
  // 1 is QDialog::Accepted; any other result leaves the document and the stored font size alone.
  if (platform::prompter().exec_dialog(dialog.get()) != 1) return;

  std::optional<PageNumberResults> results;
  // A long document shows how far the numbering is; its window is repainted
  // between pages and takes no input until the numbering is done.
  std::unique_ptr<QProgressDialog> progress;
  // Built on the first report, because the page total is not known here earlier. The null cancel
  // text leaves out the Cancel button, and automatic closing is off so the dialog stays until it
  // is reset below. For a modal dialog, setValue also processes events, which is what repaints the
  // window.
  const auto report = [&](int done, int total) {
    if (!progress) {
      progress = std::make_unique<QProgressDialog>(host_->translate("Adding page numbers..."), QString(), 0,
                                                   total, parent);
      progress->setWindowModality(Qt::WindowModal);
      progress->setMinimumDuration(progress_delay_ms);
      progress->setAutoClose(false);
      progress->setValue(0);
    }
    progress->setValue(done);
  };
  try {
    results = apply_page_numbering(dialog.get(), pdf_controller, report);
    progress.reset();
  } catch (const std::exception& e) {
    // Taken down first so the progress dialog does not stay up behind the error message.
    progress.reset();
    // The copy that failed is dropped; the document stays as it was.
    platform::log("NUMBERING", "failed: " + error_text(e));
    platform::prompter().critical(
        parent, host_->translate("Error"),
        host_->translate("Page numbers could not be added.") + "\n\n" + error_text(e));
    return;
  }
  // The choice could not be read, so nothing was stamped and the document must not be marked
  // changed.
  if (!results) return;

  try {
    usage_events::track("numbering_finalized", {{"feature", "numbering"}});
    usage_events::track("feature_used", {{"feature", "numbering"}});
  } catch (...) {
  }
  // Set ahead of the refresh, so the new numbers count as unsaved changes even when drawing them
  // fails.
  pdf_controller->set_changed(true);
  try {
    host_->refresh_pages();
  } catch (const std::exception& e) {
    platform::log("NUMBERING", "refresh failed: " + error_text(e));
  }
  host_->store_font_size(results->font_size);
  host_->show_success(host_->translate("✓ Numbering added"));
}
