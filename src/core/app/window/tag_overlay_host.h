#pragma once
// The window's side of the tag badges: the page rectangles, scene and view of
// the window's document pane, and the theme's primary colour.
#include "smart_workspace/integration/tag_overlay_controller.h"

class DocumentPane;

class WindowTagOverlayHost : public TagOverlayHost {
 public:
  explicit WindowTagOverlayHost(DocumentPane& pane) : pane_(pane) {}

  QList<QRectF> page_rects() const override;
  QGraphicsScene* page_scene() const override;
  QColor primary_color() const override;
  double render_scale() const override;
  void scroll_to_page(int index, bool animate) override;
  void ensure_visible(const QRectF& rect, int x_margin, int y_margin) override;

 private:
  DocumentPane& pane_;
};

// Builds the window's tag overlay on its pane and the case service, and has the
// pane drop the badges before it clears its scene. The host lives as long as
// the overlay (it is owned by it).
TagOverlayController* make_window_tag_overlay(DocumentPane& pane,
                                              std::shared_ptr<sw::WorkspaceService> service, QObject* parent);
