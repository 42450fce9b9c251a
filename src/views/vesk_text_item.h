#pragma once
// A piece of text placed on a page: moved, resized from its corner handle,
// sized with the wheel, edited in place and deleted from the keyboard. Its
// annotation record (item data slot 1) is what the re-layout and the save read.
#include <QGraphicsTextItem>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

#include "views/annotation_host.h"

class VeskTextItem : public QGraphicsTextItem {
  Q_OBJECT
 public:
  enum { Type = annotations::TextItemType };
  int type() const override { return Type; }

  static constexpr double HANDLE = 8.0;
  static constexpr double MIN_TEXT_WIDTH = 50.0;
  static constexpr double MIN_FONT_SIZE = 6.0;
  static constexpr double EDIT_WIDTH = 320.0;
  static constexpr double EDIT_WIDTH_MAX = 420.0;
  static constexpr qint64 FOCUS_OUT_GRACE_MS = 450;

  // Placeholder texts: the Hebrew, Arabic and English values of "Type here".
  static const QStringList& placeholder_texts();
  // Monotonic milliseconds; tests replace it.
  static std::function<qint64()> monotonic_ms;

  explicit VeskTextItem(const QString& text = {}, QGraphicsItem* parent = nullptr);

  // Right for Hebrew/Arabic first letters (U+0590..U+08FF), empty or placeholder text; else left.
  static Qt::Alignment alignment_for_text(const QString& text);
  // The width edit mode uses: an unset (negative) width or one above 420 becomes 320.
  static double edit_mode_width(double width);
  // Corner drag from the press: (width, point size).
  static std::pair<double, double> resized_by_drag(double start_width, double start_size, double dx,
                                                   double dy);
  // Wheel turn: new width (shift) or new point size.
  static double wheel_width(double width, double delta_y);
  static double wheel_font_size(double size, double delta_y);

  void apply_text_alignment(std::optional<QString> text = std::nullopt);
  void apply_alignment_from_value(int value);
  void sync_annotation_metadata(std::optional<QRectF> page_rect = std::nullopt);
  void start_editing();
  void stop_editing();
  bool is_editing() const { return _editing; }
  static bool should_delete_on_key(const QKeyEvent* event);
  bool delete_from_scene();

  QVariantMap annotation_record() const { return data(annotations::kRecordSlot).toMap(); }
  void merge_record(const QVariantMap& values);
  // The page rectangle given by the creator or the re-layout.
  std::optional<QRectF> page_rect;
  // The page holding the centre of the item's scene bounding rectangle, else page_rect.
  std::optional<QRectF> current_page_rect() const;
  Qt::Alignment last_alignment() const { return _last_alignment; }
  // The alignment as recorded (1 left, 2 right, 132 centre), without Qt's absolute flag.
  Qt::Alignment stored_alignment() const;
  bool is_resizing() const { return _resizing; }
  // While a new box is typed into, it widens to fit its longest line, up to the page's edge.
  void grow_with_text();

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  void on_contents_changed();
  void deferred_alignment_update();
  void check_focus_after_loss();
  QRectF handle_rect() const;
  bool is_placeholder_or_empty() const;
  void mark_changed();

  bool _editing = false;
  bool _over_handle = false;
  bool _resizing = false;
  bool _grows_with_text = false;
  QPointF _resize_start;
  double _start_width = 0;
  double _start_font_size = 0;
  qint64 _ignore_focus_out_until = 0;
  Qt::Alignment _last_alignment = Qt::AlignLeft;
  bool _update_scheduled = false;
  bool _alignment_guard = false;
};
