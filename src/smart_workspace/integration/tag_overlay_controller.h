#pragma once
// The bound case's tags drawn as badges on the window's pages. Each badge can be
// dragged within its page and resized by its corner handle; every move and
// resize is written back to the case database. Badges never go into the PDF.
// Main thread only.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/shown_document.h"

class QGraphicsScene;

// What the overlay needs of the window's page view.
class TagOverlayHost {
 public:
  virtual ~TagOverlayHost() = default;
  // The laid-out pages' rectangles in scene units, in page order; empty when no
  // document is shown.
  virtual QList<QRectF> page_rects() const = 0;
  virtual QGraphicsScene* page_scene() const = 0;
  // The theme's primary colour; invalid when the window has no theme colours.
  virtual QColor primary_color() const = 0;
  // The PDF controller's render scale; 0 without one.
  virtual double render_scale() const = 0;
  // Scrolls the view to a page (0-based), animated when asked.
  virtual void scroll_to_page(int /*index*/, bool /*animate*/) {}
  // Makes a scene rectangle visible with margins (the view's ensure-visible).
  virtual void ensure_visible(const QRectF& /*rect*/, int /*x_margin*/, int /*y_margin*/) {}
};

// One tag's badge: a rounded label with a resize handle in its bottom-right corner.
class TagMarkerItem : public QGraphicsObject {
  Q_OBJECT
 public:
  using PositionCallback = std::function<void(const QPointF& scene_centre)>;
  using ScaleCallback = std::function<void(double scale)>;

  static constexpr int HANDLE_SIZE = 12;
  static constexpr double REFERENCE_RENDER_SCALE = 2.0;
  static constexpr double LOGICAL_FONT_SIZE = 9.0;
  static constexpr double DEFAULT_RENDER_SCALE = 4.0;
  // Item data slot holding the page rectangle the badge is kept on.
  static constexpr int PAGE_RECT_SLOT = 1;
  enum { Type = UserType + 61 };

  TagMarkerItem(const QString& tag_id, const QString& name, const QColor& primary_color = QColor("#2c5f8a"),
                double scale = 1.0, double render_scale = DEFAULT_RENDER_SCALE,
                PositionCallback on_position_changed = {}, ScaleCallback on_scale_changed = {},
                QGraphicsItem* parent = nullptr);

  // Clamped to 0.4..2.5; the top-left corner stays where it is.
  void apply_scale(double scale);

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QRectF rect() const { return rect_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  const QString& tag_id() const { return tag_id_; }
  const QString& name() const { return name_; }
  double scale_value() const { return scale_; }
  double base_width() const { return base_width_; }
  double base_height() const { return base_height_; }
  double handle_size() const { return handle_size_; }
  double horizontal_padding() const { return padding_x_; }
  double vertical_padding() const { return padding_y_; }
  QFont current_font() const { return font_; }
  bool is_dragging() const { return dragging_; }
  bool is_resizing() const { return resizing_; }
  // In the badge's own coordinates.
  bool is_near_handle(const QPointF& pos) const;
  // The page rectangle (data slot 1), or an empty rectangle.
  QRectF page_rect() const;

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  QString tag_id_;
  QString name_;
  QColor primary_;
  PositionCallback on_position_changed_;
  ScaleCallback on_scale_changed_;
  bool dragging_ = false;
  bool resizing_ = false;
  QPointF resize_start_;
  double resize_start_scale_ = 1.0;
  double base_font_size_ = LOGICAL_FONT_SIZE;
  double padding_x_ = 8.0;
  double padding_y_ = 4.0;
  double handle_size_ = HANDLE_SIZE;
  double base_width_ = 56.0;
  double base_height_ = 22.0;
  double scale_ = 1.0;
  QFont font_;
  QRectF rect_;
};

class TagOverlayController : public QObject {
  Q_OBJECT
 public:
  TagOverlayController(TagOverlayHost& host, std::shared_ptr<sw::WorkspaceService> service,
                       QObject* parent = nullptr);
  ~TagOverlayController() override;

  // The service of the window's current account; moves and resizes write through it.
  void rebind_service(std::shared_ptr<sw::WorkspaceService> service);
  const std::shared_ptr<sw::WorkspaceService>& service() const { return service_; }
  // The document whose pages carry the badges (null: its pages are as saved).
  void set_shown_document(const ShownDocument* shown) { shown_ = shown; }

  // Removes every badge and draws one per tag of a shown page.
  void sync_tags(const QList<sw::Tag>& tags);
  // Removes every badge from its scene and forgets them; badges the overlay had
  // forgotten that came back into the page scene (a case tab shown again brings
  // its parked items back) go too.
  void clear();
  // Forgets every badge without touching the scene: the window is about to clear it.
  void discard_markers();

  // Scrolls to the tag's page and shows its point (a tag on page 0 or below goes
  // to the first page).
  void reveal_tag(const sw::Tag& tag);
  // The page (1-based) a tag's page number stands for in the document shown, through
  // its page changes not saved yet; none when that page was deleted since the save.
  std::optional<int> shown_page_number(int page_number) const;

  // The live badge of a tag, or null.
  TagMarkerItem* marker(const QString& tag_id) const;
  // The ids of the badges still alive.
  QStringList marker_ids() const;

  // A badge was dropped (centre in scene units) / resized.
  void on_marker_moved(const QString& tag_id, int page_index, double x, double y);
  void on_marker_scaled(const QString& tag_id, double scale);

  // Relative point on a page rectangle to scene units, and back (clamped to 0..1).
  static QPointF relative_to_scene(const QRectF& page, double x, double y);
  static QPointF scene_to_relative(const QRectF& page, const QPointF& point);

 private:
  void _place(TagMarkerItem* item, const QRectF& page, double x, double y);
  // Where a page of the saved file (0-based) is shown now; none when it was deleted.
  std::optional<int> _shown_page_of_file_page(int index) const;

  TagOverlayHost& host_;
  const ShownDocument* shown_ = nullptr;
  std::shared_ptr<sw::WorkspaceService> service_;
  QHash<QString, QPointer<TagMarkerItem>> markers_;
};
