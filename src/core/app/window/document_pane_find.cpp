// Find in the open document: the dialog searches the pane's current document
// off the window's thread; the chosen match's page is shown with its hits
// highlighted.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <memory>

#include "controllers/pdf_controller.h"
#include "core/app/window/document_pane.h"
#include "pdf/document.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/dialogs/pdf_find_dialog.h"
#include "views/vesk_graphics_view.h"

// Runs a text search from the find dialog and paints the chosen hit on its page. The dialog, built
// on first use and then kept, calls back into start_find, which hands the document's find source
// to a worker. The worker's events are queued to the pane's thread, each carrying the id of its
// search. Accepting the dialog leads to apply_pdf_find_match, which scrolls to the page, scales
// the hit rectangles into the scene and replaces the former highlights. discard_find_dialog
// cancels the search and drops both dialog and highlights.
void DocumentPane::show_pdf_find_dialog() {
  QWidget* parent = host_.pane_window();
  if (!pdf_controller_ || !pdf_controller_->has_document()) {
    platform::prompter().information(parent, t("Find in PDF"), t("Find in PDF no document"));
    return;
  }
  if (!pdf_find_dialog_) {
    pdf_find_dialog_ =
        new PdfFindDialog([](const QString& key) { return translation_manager.translate(key); }, {}, parent);
    connect(pdf_find_dialog_, &QDialog::accepted, this, &DocumentPane::apply_pdf_find_match);
    pdf_find_dialog_->start_search_fn = [this](quint64 id, const QString& query) { start_find(id, query); };
    pdf_find_dialog_->cancel_search_fn = [this] {
      // The worker is made by the first search, so a cancel before that has nothing to stop.
      if (find_worker_) find_worker_->cancel();
    };
  }
  pdf_find_dialog_->show();
  pdf_find_dialog_->raise();
  pdf_find_dialog_->activateWindow();
}

void DocumentPane::start_find(quint64 id, const QString& query) {
  // The pane's current document at the time of the search: its controller may
  // have been swapped since the dialog was opened.
  pdf_text::PdfFindWorker::Source source;
  if (pdf_controller_) source = pdf_controller_->find_source();
  if (!find_worker_) find_worker_ = std::make_unique<pdf_text::PdfFindWorker>();
  // The answers come on the worker's thread and go to the dialog on this one.
  const auto to_dialog = [this](std::function<void(PdfFindDialog*)> call) {
    // With the pane as context, Qt drops the queued call if the pane is destroyed first. The
    // dialog pointer is read only when the call runs, not when it is queued.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
          if (pdf_find_dialog_) platform::guarded("FIND", [&] { call(pdf_find_dialog_); });
        },
        Qt::QueuedConnection);
  };
  pdf_text::PdfFindWorker::Events events;
  events.match = [to_dialog, id](const pdf_text::PdfTextMatch& m) {
    to_dialog([id, m](PdfFindDialog* d) { d->add_match(id, m); });
  };
  events.unreadable = [to_dialog, id](int page) {
    to_dialog([id, page](PdfFindDialog* d) { d->add_unreadable_page(id, page); });
  };
  events.progress = [to_dialog, id](int done, int pages) {
    to_dialog([id, done, pages](PdfFindDialog* d) { d->set_search_progress(id, done, pages); });
  };
  events.finished = [to_dialog, id](bool) { to_dialog([id](PdfFindDialog* d) { d->search_finished(id); }); };
  find_worker_->start(std::move(source), query, std::move(events));
}

void DocumentPane::discard_find_dialog() {
  if (find_worker_) find_worker_->cancel();
  clear_find_highlights();
  // The member is cleared before the dialog goes, so answers still queued no longer reach it and
  // the next show builds a new one.
  if (QPointer<PdfFindDialog> dialog = pdf_find_dialog_) {
    pdf_find_dialog_.clear();
    dialog->hide();
    dialog->deleteLater();
  }
}

PdfFindDialog* DocumentPane::find_dialog() const { return pdf_find_dialog_.data(); }

void DocumentPane::apply_pdf_find_match() {
  if (!pdf_find_dialog_ || !pdf_find_dialog_->selected_match || !pdf_controller_) return;
  const pdf_text::PdfTextMatch match = *pdf_find_dialog_->selected_match;
  // The match dates from the search; pages may have gone since, so its index is checked against
  // the present column.
  if (match.page_index < 0 || match.page_index >= page_items.size()) return;
  page_view_controller_->scroll_to_page(match.page_index, false);
  clear_find_highlights();
  const QRectF page = page_items[match.page_index].rect;
  const QSizeF size = pdf_controller_->page_size(match.page_index);
  // Page units to scene units: a page 600 wide drawn 900 wide gives 1.5, so a hit at 100 lands 150
  // from the page's left edge. The floor of 1.0 prevents a division by zero.
  const double sx = page.width() / std::max(1.0, size.width());
  const double sy = page.height() / std::max(1.0, size.height());
  for (const QRectF& hit : match.rects) {
    // Tiny hits grow to 4 scene units so they can still be seen.
    const QRectF r(page.left() + hit.left() * sx, page.top() + hit.top() * sy,
                   std::max(4.0, hit.width() * sx), std::max(4.0, hit.height() * sy));
    auto* item = scene_->addRect(r, Qt::NoPen, QColor(255, 235, 59, 140));
    item->setZValue(25);
    find_highlight_items_.append(item);
  }
  if (!find_highlight_items_.isEmpty() && view_)
    view_->centerOn(find_highlight_items_.front()->rect().topLeft());
}

void DocumentPane::clear_find_highlights() {
  // The scene may have been cleared since (its items deleted): only items it
  // still holds are touched.
  const QList<QGraphicsItem*> present = scene_ ? scene_->items() : QList<QGraphicsItem*>{};
  for (QGraphicsRectItem* item : std::as_const(find_highlight_items_)) {
    // Only addresses are compared, so a pointer to a deleted item is not followed.
    if (present.contains(item)) {
      scene_->removeItem(item);
      delete item;
    }
  }
  find_highlight_items_.clear();
}
