#pragma once
// The pages rail: a column of page cards beside the page view. It keeps no
// document state; the window rebuilds its cards after every change of the
// pages and carries out what the rail signals.
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/ui/look_protocol.h"
#include "views/thumbnail_rail.h"

class QDropEvent;
class QTimer;

// The rail's selection: a set of pages, the primary page keyboard steps start
// from, and the anchor of a Shift range. It does not know the page count.
class SelectionManager : public QObject {
  Q_OBJECT
 public:
  using PaintCallback = std::function<void(bool)>;
  using QObject::QObject;

  void select(int index, bool notify = true, bool additive = false, bool range_select = false,
              std::optional<bool> navigate = std::nullopt);
  void clear(bool notify = true);
  // Sets set, primary and anchor directly, painting the cards; emits nothing.
  void set_selection(const QList<int>& indices, int primary);
  void register_thumbnail(int index, PaintCallback callback);
  void unregister_thumbnail(int index);
  static std::optional<int> get_next_index(int current, int direction, int total);

  QList<int> selected_indices() const;
  std::optional<int> selected_index() const { return primary_; }
  std::optional<int> anchor() const { return anchor_; }

 signals:
  void selection_changed(int index, bool navigate);

 private:
  void paint(int index, bool selected);

  QSet<int> selected_;
  std::optional<int> primary_;
  std::optional<int> anchor_;
  QHash<int, PaintCallback> callbacks_;
};

class SidebarWidget;
class QDrag;
class QGraphicsLineItem;
class QMimeData;

// The rail's page drags: the drag data, where a drop inserts and how a drop
// becomes page moves.
class DragDropManager : public QObject {
  Q_OBJECT
 public:
  static inline const QString MIME_TYPE_PAGE_INDEX = QStringLiteral("application/x-page-index");

  explicit DragDropManager(SidebarWidget* container);

  // n, then n indices, as big-endian 32-bit integers.
  static QByteArray encode_pages(const QList<int>& pages);
  // The dragged pages, or nothing unless the data is exactly 4 + 4n bytes
  // with 1 <= n <= page_count and n distinct indices within the document.
  static std::optional<QList<int>> decode_pages(const QByteArray& data, int page_count);

  QDrag* start_drag(int page_index, const QPixmap& image);
  void finish_drag();
  void reset();

  static int calculate_insert_before_page(double y, const QList<std::pair<int, QRectF>>& cards,
                                          const QSet<int>& exclude, int page_count);
  static std::optional<int> compute_move_target(int from, int insert_before, int page_count);
  static std::pair<std::optional<int>, std::optional<int>> finalize_reorder(int from, int insert_before,
                                                                            int page_count);
  static QList<std::pair<int, int>> compute_batch_moves(int page_count, const QList<int>& dragged,
                                                        int insert_before);
  static int calculate_insertion_index(const QPointF& pos, const QList<QRectF>& cards_in_visual_order);
  static QPixmap stacked_preview(const QList<QPixmap>& images, int count, const QColor& accent);

  void update_insertion_indicator(int slot);
  void clear_insertion_indicator();
  const QList<int>& dragged_pages() const { return dragged_; }

 signals:
  void insertion_position_changed(int slot);

 private:
  SidebarWidget* container_;
  std::optional<int> pressed_;
  QList<int> dragged_;
  std::optional<int> slot_;
};

// One page card: the page's small render with its number under it.
class ThumbnailGraphicsItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr int THUMB_WIDTH = 112;
  static constexpr int CORNER_RADIUS = 8;
  static constexpr int LABEL_HEIGHT = 22;
  static constexpr int CARD_PAD = 3;

  ThumbnailGraphicsItem(int page_index, const QPixmap& pixmap, SidebarWidget* rail);
  // The card's extent for a picture, before any card is made of it.
  static QSizeF extent_for(const QPixmap& pixmap);

  int page_index;
  void setPixmap(const QPixmap& pixmap);
  const QPixmap& shown_pixmap() const { return shown_; }
  void update_scale(int width);
  void apply_theme_colors(const QColor& accent, const QColor& label, const QColor& surface);
  void set_selected(bool selected);
  void set_drag_source(bool drag_source);
  bool is_selected() const { return selected_; }
  bool is_hovered() const { return hovered_; }

  QRectF image_rect() const;
  QRectF label_rect() const;
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  SidebarWidget* rail_;
  QPixmap source_;
  QPixmap shown_;
  // The card still shows the blank picture it was made with, which the rail
  // hands to every card of that size.
  bool blank_ = true;
  bool selected_ = false;
  bool hovered_ = false;
  bool drag_source_ = false;
  QPointF press_pos_;
  QColor accent_{27, 74, 110};
  QColor label_{90, 106, 122};
  QColor surface_{255, 255, 255};
};

// The column the cards sit in; its keys go to the rail first.
class ThumbnailView : public QGraphicsView {
  Q_OBJECT
 public:
  ThumbnailView(QGraphicsScene* scene, SidebarWidget* rail);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SidebarWidget* rail_;
};

// Themeable: the window's theme change reaches the rail with its other widgets.
class SidebarWidget : public QWidget, public ThumbnailRail, public Themeable {
  Q_OBJECT
 public:
  static constexpr int TOP_PADDING = 10;
  static constexpr int THUMBNAIL_SPACING = 10;
  static constexpr int SIDE_MARGIN = 14;
  static constexpr int LAZY_LOAD_DELAY = 50;
  // Scene units above and below the visible part of the column within which
  // pages have cards (about 40 A4 cards); farther pages are only their places.
  static constexpr double NEAR_DISTANCE = 8000;
  // A drag this close to the column's top or bottom edge scrolls it by a step
  // every interval (tests take larger steps sooner).
  static constexpr int AUTOSCROLL_EDGE = 36;
  int autoscroll_step_px = 24;
  int autoscroll_interval_ms = 30;

  explicit SidebarWidget(QWidget* parent = nullptr);
  ~SidebarWidget() override;

  SelectionManager* selection_manager = nullptr;
  DragDropManager* drag_manager = nullptr;
  ThumbnailView* thumbnail_view = nullptr;

  // ThumbnailRail
  void clear_thumbnails() override { clear_all(); }
  void add_thumbnail(int page_index, const QPixmap& pixmap) override;
  void add_thumbnails(const QList<std::pair<QPixmap, int>>& runs) override;
  void resize_thumbnails(const QList<std::pair<int, QPixmap>>& blanks) override;
  void update_thumbnail(int page_index, const QPixmap& pixmap) override;
  void highlight_thumbnail(int page_index) override;
  void set_selected_pages(const QList<int>& pages, std::optional<int> primary) override;
  QList<int> selected_indices() const override { return selection_manager->selected_indices(); }
  std::optional<int> selected_index() const override { return selection_manager->selected_index(); }
  QList<int> visible_thumbnail_indices() const override;

  void remove_thumbnail(int page_index);
  void clear_all();
  void apply_theme(const ThemeColors& colors) override;

  // The page's card, or null when the page has none (no such page, or far from view).
  ThumbnailGraphicsItem* card(int page_index) const;
  // The pages the rail holds, with or without cards.
  int card_count() const { return placed_; }
  // The cards that exist as scene items.
  int live_card_count() const { return int(cards_.size()); }
  double running_position() const { return running_y_; }
  QColor accent_color() const { return accent_; }

  // The rail's keyboard; true when the key was used.
  bool handle_key(QKeyEvent* event);
  void relayout();
  void update_scene_rect();
  // Gives the pages near the visible part of the column their cards and takes
  // them (and their drawn pictures) from the others.
  void keep_cards_near_view();
  void schedule_repaint(int page_index);
  // The cards sorted by their place in the column, with their scene rectangles.
  QList<std::pair<int, QRectF>> cards_in_visual_order() const;
  // Where an insert-before value puts the insertion line.
  int visual_slot(int insert_before) const;
  void show_insertion_line(int slot);

  // Drags over the column (the viewport's events come here).
  bool eventFilter(QObject* watched, QEvent* event) override;
  void column_drag_move(QDropEvent* event);
  void column_drop(QDropEvent* event);
  void column_drag_leave();
  bool autoscrolling() const;

 signals:
  void page_selected(int index);
  void page_deleted(int index);
  void pages_deleted(const QList<int>& indices);
  void pages_reordered(int from_index, int to_index);
  void pages_reordered_batch(const QList<std::pair<int, int>>& moves);
  void files_dropped(const QStringList& paths, int insert_index);
  // Local files of a drop that cannot become pages (a text file, ...).
  void files_refused(const QStringList& paths);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A page of the rail: its place. Two words a page, written once for every
  // page of a long document as it opens: the card's extent is its blank's,
  // and the cards of the pages near the view are kept apart (cards_).
  struct Slot {
    double y = 0;
    int blank = -1;  // the picture the page was added with, in blanks_; -1: no such page
    bool placed() const { return blank >= 0; }
  };
  // The card's extent (invalid for no page).
  QSizeF extent(const Slot& slot) const {
    return slot.placed() ? blank_extents_[size_t(slot.blank)] : QSizeF();
  }
  ThumbnailGraphicsItem* card_of(int page_index) const {
    const auto it = cards_.find(page_index);
    return it == cards_.end() ? nullptr : it->second;
  }
  void on_selection_changed(int index, bool navigate);
  double card_x(double width) const;
  QRectF slot_rect(const Slot& slot) const;
  QRectF near_band() const;
  void make_card(int page_index, const Slot& slot);
  void drop_card(int page_index);
  Slot* slot_at(int page_index);
  const Slot* slot_at(int page_index) const;
  int blank_id(const QPixmap& pixmap);
  void place_slot(int page_index, int blank, QSizeF size);
  // The pages whose places reach into the scene's rows top..bottom (slots
  // lie in page order, each below the one before).
  std::pair<int, int> pages_between(double top, double bottom) const;
  void show_drop_slot();
  void autoscroll_step();

  QGraphicsScene* scene_ = nullptr;
  std::vector<Slot> slots_;  // by page; the last one placed
  int placed_ = 0;
  std::map<int, ThumbnailGraphicsItem*> cards_;  // the pages that have cards, by page
  QList<QPixmap> blanks_;
  std::vector<QSizeF> blank_extents_;  // each blank's card extent
  QHash<qint64, int> blank_ids_;
  // The pages' own pictures, kept while they have cards.
  QHash<int, QPixmap> drawn_;
  double running_y_ = 0;
  QSet<int> pending_repaints_;
  QRectF extent_;  // of the cards laid out
  QTimer* repaint_timer_ = nullptr;
  QColor accent_{0x1b, 0x4a, 0x6e};
  QColor label_{0x5a, 0x6a, 0x7a};
  QColor surface_{0xff, 0xff, 0xff};
  QColor background_{0xf6, 0xf7, 0xf9};
  int last_width_ = -1;
  QGraphicsLineItem* insertion_line_ = nullptr;
  QTimer* autoscroll_timer_ = nullptr;
  int autoscroll_step_ = 0;
  QPoint drag_at_;  // the drag's last place over the column, in viewport pixels
  bool drag_excludes_ = false;
};
