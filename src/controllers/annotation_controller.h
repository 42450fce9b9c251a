#pragma once
// The window's page annotations: white covers and the remembered cover that
// new text goes onto, the stacking of new annotations, placing quick and custom
// texts, the text tools bar's state and its formatting and delete operations.
// The document pane implements AnnotationWindow; tests drive it with a small fake.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "views/annotation_host.h"

class TextController;
class VeskTextItem;
class WhiteBoxItem;

class AnnotationWindow : public AnnotationHost {
 public:
  virtual QGraphicsScene* annotation_scene() const = 0;
  virtual QGraphicsView* annotation_view() const = 0;
  // Makes the page under the viewport centre current (when the view can tell).
  virtual void make_viewport_page_current() {}
  virtual int current_page_index() const = 0;
  virtual void show_status_message(const QString& /*text*/, int /*ms*/ = 0) {}
  virtual void show_warning(const QString& /*title*/, const QString& /*text*/) {}
  // Pins the text tools bar and shows it with fresh texts.
  virtual void pin_text_tools_bar() {}
  // Refreshes the text tools bar's visibility.
  virtual void update_text_format_visibility() {}
};

class AnnotationController : public QObject {
  Q_OBJECT
 public:
  static constexpr double COVER_WIDTH = 320.0;
  static constexpr double COVER_HEIGHT = 72.0;
  static constexpr double COVER_TEXT_INSET = 10.0;

  AnnotationController(AnnotationWindow* window, TextController* texts, QObject* parent = nullptr);

  // ---- covers ----
  WhiteBoxItem* add_white_box();
  void on_scene_selection_changed_for_cover();
  WhiteBoxItem* resolve_white_cover(WhiteBoxItem* cover = nullptr);
  WhiteBoxItem* remembered_cover() const;
  void attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover);

  // ---- texts ----
  VeskTextItem* add_custom_text();
  VeskTextItem* add_predefined_text(const QString& text);

  // ---- the text tools bar ----
  VeskTextItem* get_selected_text_item() const;
  // Whether the bar shows: a document is open and a text is selected or the bar is pinned.
  static bool text_bar_should_show(bool has_document, bool has_text_item, bool pinned);
  enum class ToggleResult { NeedDocument, Hide, Show };
  // The Text button; updates pinned.
  static ToggleResult toggle_text_bar(bool has_document, bool visible, bool& pinned, bool has_text_item);
  bool toggle_selected_text_bold();
  bool toggle_selected_text_underline();
  bool increase_selected_text_size();
  bool decrease_selected_text_size();
  bool change_selected_text_font(const QString& family);
  bool delete_selected_text_item();
  // Removes the selected text items (not those being edited, unless forced).
  static bool delete_selected_text_items(QGraphicsScene* scene, AnnotationWindow* window, bool force = false);

 private:
  void _remember_white_cover(WhiteBoxItem* cover);
  WhiteBoxItem* _get_selected_white_box() const;
  double _next_annotation_z() const;
  QRectF current_page_rect(bool from_viewport, bool& ok);
  AnnotationWindow* window_;
  TextController* texts_;
  QPointer<WhiteBoxItem> _active_white_cover;
};
