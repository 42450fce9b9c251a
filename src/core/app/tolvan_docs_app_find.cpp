// Find in the open document: the dialog searches the window's current
// document; the chosen match's page is shown with its hits highlighted.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <memory>

#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "dialogs/pdf_find_dialog.h"
#include "pdf/document.h"
#include "views/vesk_graphics_view.h"

void TolvanDocsApp::show_pdf_find_dialog() {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) {
    platform::prompter().information(this, t("Find in PDF"), t("Find in PDF no document"));
    return;
  }
  // Bound again at every opening: the window's controller may have been swapped.
  // Pages whose text cannot be read are skipped and named once in the results.
  QPointer<PDFController> controller(pane_->pdf_controller());
  auto skipped = std::make_shared<QList<int>>();
  auto search = [controller, skipped](const QString& query) {
    skipped->clear();
    if (!controller || !controller->doc) return QList<pdf_text::PdfTextMatch>{};
    return pdf_text::search_pdf_document(controller->doc.get(), query, skipped.get());
  };
  if (!_pdf_find_dialog) {
    _pdf_find_dialog = new PdfFindDialog(translator(), search, this);
    connect(_pdf_find_dialog, &QDialog::accepted, this, &TolvanDocsApp::_apply_pdf_find_match);
  } else {
    _pdf_find_dialog->_search_fn = search;
  }
  _pdf_find_dialog->_unreadable_pages_fn = [skipped] { return *skipped; };
  _pdf_find_dialog->show();
  _pdf_find_dialog->raise();
  _pdf_find_dialog->activateWindow();
}

void TolvanDocsApp::_apply_pdf_find_match() {
  if (!_pdf_find_dialog || !_pdf_find_dialog->selected_match || !pane_->pdf_controller()) return;
  const pdf_text::PdfTextMatch match = *_pdf_find_dialog->selected_match;
  if (match.page_index < 0 || match.page_index >= pane_->page_items.size()) return;
  pane_->page_view_controller()->scroll_to_page(match.page_index, false);
  _clear_pdf_find_highlights();
  const QRectF page = pane_->page_items[match.page_index].rect;
  const QSizeF size = pane_->pdf_controller()->page_size(match.page_index);
  const double sx = page.width() / std::max(1.0, size.width());
  const double sy = page.height() / std::max(1.0, size.height());
  for (const QRectF& hit : match.rects) {
    const QRectF r(page.left() + hit.left() * sx, page.top() + hit.top() * sy,
                   std::max(4.0, hit.width() * sx), std::max(4.0, hit.height() * sy));
    auto* item = pane_->scene()->addRect(r, Qt::NoPen, QColor(255, 235, 59, 140));
    item->setZValue(25);
    _find_highlight_items.append(item);
  }
  if (!_find_highlight_items.isEmpty() && pane_->view())
    pane_->view()->centerOn(_find_highlight_items.front()->rect().topLeft());
}

void TolvanDocsApp::_clear_pdf_find_highlights() {
  // The scene may have been cleared since (its items deleted): only items it
  // still holds are touched.
  const QList<QGraphicsItem*> present = pane_->scene() ? pane_->scene()->items() : QList<QGraphicsItem*>{};
  for (QGraphicsRectItem* item : std::as_const(_find_highlight_items)) {
    if (present.contains(item)) {
      pane_->scene()->removeItem(item);
      delete item;
    }
  }
  _find_highlight_items.clear();
}
