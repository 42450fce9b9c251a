/*
 * Answers the tag overlay's questions about pages, scene, colour and scale by asking the document
 * pane each time, and keeps no copy of its own. make_window_tag_overlay ties the two together: the
 * overlay owns the host, the host refers to the pane, and the pane is given the overlay so it can
 * discard the markers. The pane must therefore outlive the overlay.
 */
#include "core/app/window/tag_overlay_host.h"

#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/app/window/document_pane.h"
#include "views/vesk_graphics_view.h"

QList<QRectF> WindowTagOverlayHost::page_rects() const {
  // One rectangle per page item in the pane's order, so an index here is the same index in
  // page_items.
  QList<QRectF> rects;
  rects.reserve(pane_.page_items.size());
  for (const PageItem& page : pane_.page_items) rects.append(page.rect);
  return rects;
}

QGraphicsScene* WindowTagOverlayHost::page_scene() const { return pane_.scene(); }

QColor WindowTagOverlayHost::primary_color() const {
  return pane_.theme_color(QStringLiteral("primary"), QColor());
}

double WindowTagOverlayHost::render_scale() const {
  const PDFController* controller = pane_.pdf_controller();
  // 0.0 stands for "no controller", so callers must not divide by it unchecked.
  return controller ? controller->max_render_scale() : 0.0;
}

void WindowTagOverlayHost::scroll_to_page(int index, bool animate) {
  if (PageViewController* pages = pane_.page_view_controller()) pages->scroll_to_page(index, animate, true);
}

void WindowTagOverlayHost::ensure_visible(const QRectF& rect, int x_margin, int y_margin) {
  if (VeskGraphicsView* view = pane_.view()) view->ensureVisible(rect, x_margin, y_margin);
}

namespace {

// The overlay that owns its window host.
class WindowTagOverlay : public TagOverlayController {
 public:
  // The base is built before host_, so *host is still valid when it is passed. Moving the
  // unique_ptr afterwards leaves the host at the same address. On destruction host_ goes before
  // the base, whose destructor must not call the host.
  WindowTagOverlay(std::unique_ptr<WindowTagOverlayHost> host, std::shared_ptr<sw::WorkspaceService> service,
                   QObject* parent)
      : TagOverlayController(*host, std::move(service), parent), host_(std::move(host)) {}

 private:
  std::unique_ptr<WindowTagOverlayHost> host_;
};

}  // namespace

TagOverlayController* make_window_tag_overlay(DocumentPane& pane,
                                              std::shared_ptr<sw::WorkspaceService> service,
                                              QObject* parent) {
  auto* overlay =
      new WindowTagOverlay(std::make_unique<WindowTagOverlayHost>(pane), std::move(service), parent);
  overlay->set_shown_document(&pane.shown_document());
  pane.set_tag_overlay(overlay);
  return overlay;
}

// The pane's side of the badges lives here with the rest of the window's tag wiring.
void DocumentPane::set_tag_overlay(TagOverlayController* overlay) { tag_overlay_ = overlay; }
TagOverlayController* DocumentPane::tag_overlay() const { return tag_overlay_; }

void DocumentPane::discard_tag_markers() {
  if (tag_overlay_) tag_overlay_->discard_markers();
}

// Does not call the overlay directly: it raises the pane's layout signal, so whatever else is
// connected to that signal runs too.
void DocumentPane::sync_tag_overlays_from_snapshot() { emit events_.pages_laid_out(); }
