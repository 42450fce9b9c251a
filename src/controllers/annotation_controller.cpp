/*
 * Adds white covers and text items to the window's annotation scene, and formats or deletes the
 * selected text. The controller remembers the last cover used, and new text is placed on the cover
 * that resolve_white_cover() finds, or simply on top of the stack when there is none. Formatting
 * methods take their target from get_selected_text_item(), change it and mark the document as
 * changed. The window is used without a null check, while the text controller may be absent.
 */
#include "controllers/annotation_controller.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "controllers/text_controller.h"
#include "platform/format_rules.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

AnnotationController::AnnotationController(AnnotationWindow* window, TextController* texts, QObject* parent)
    : QObject(parent), window_(window), texts_(texts) {}

double AnnotationController::_next_annotation_z() const {
  return annotations::next_annotation_z(window_->annotation_scene());
}

// A cover that still exists but has moved to another scene, or was taken off the window's scene,
// does not count as remembered.
WhiteBoxItem* AnnotationController::remembered_cover() const {
  WhiteBoxItem* cover = _active_white_cover.data();
  if (!cover || cover->scene() != window_->annotation_scene()) return nullptr;
  return cover;
}

void AnnotationController::_remember_white_cover(WhiteBoxItem* cover) {
  if (cover) _active_white_cover = cover;
}

WhiteBoxItem* AnnotationController::_get_selected_white_box() const {
  QGraphicsScene* scene = window_->annotation_scene();
  if (!scene) return nullptr;
  // With several covers selected, whichever Qt lists first is taken; selectedItems() promises no
  // order.
  for (QGraphicsItem* item : scene->selectedItems()) {
    if (item->type() == WhiteBoxItem::Type) return static_cast<WhiteBoxItem*>(item);
  }
  QGraphicsItem* focus = scene->focusItem();
  if (focus && focus->type() == WhiteBoxItem::Type) return static_cast<WhiteBoxItem*>(focus);
  return nullptr;
}

// A selection without a cover leaves the memory alone, so after clicking a text or an empty spot
// the next text still goes to the last cover used.
void AnnotationController::on_scene_selection_changed_for_cover() {
  if (WhiteBoxItem* cover = _get_selected_white_box()) _remember_white_cover(cover);
}

// Tries the given cover, then the selected or focused one, then the remembered one. A given cover
// only has to be on some scene and is returned without being remembered;
// attach_text_to_cover_or_stack() does that itself.
WhiteBoxItem* AnnotationController::resolve_white_cover(WhiteBoxItem* cover) {
  if (cover && cover->scene()) return cover;
  if (WhiteBoxItem* selected = _get_selected_white_box()) {
    _remember_white_cover(selected);
    return selected;
  }
  if (WhiteBoxItem* remembered = remembered_cover()) return remembered;
  _active_white_cover.clear();
  return nullptr;
}

// The page switch has to come before the index is read, or the rectangle would belong to the page
// that was current earlier. With no pages or an index out of range, ok is false and the rectangle
// is null.
QRectF AnnotationController::current_page_rect(bool from_viewport, bool& ok) {
  if (from_viewport) window_->make_viewport_page_current();
  const QList<QRectF> rects = window_->annotation_page_rects();
  const int current = window_->current_page_index();
  ok = !rects.isEmpty() && current >= 0 && current < rects.size();
  return ok ? rects[current] : QRectF();
}

WhiteBoxItem* AnnotationController::add_white_box() {
  bool ok = false;
  const QRectF page = current_page_rect(true, ok);
  QGraphicsScene* scene = window_->annotation_scene();
  if (!ok || !scene) {
    window_->show_warning(window_->translate("Notice"), window_->translate("No active page"));
    return nullptr;
  }
  // Adding a cover never moves, resizes or restacks another one.
  struct Frozen {
    // A guarded pointer, so a cover deleted before the restoring loop reads as null and is skipped
    // there.
    QPointer<WhiteBoxItem> cover;
    QPointF pos;
    QRectF rect;
    double z;
  };
  QList<Frozen> frozen;
  QList<QRectF> existing;
  WhiteBoxItem* lowest = nullptr;
  for (QGraphicsItem* item : scene->items()) {
    if (item->type() != WhiteBoxItem::Type) continue;
    auto* cover = static_cast<WhiteBoxItem*>(item);
    frozen.append({cover, cover->pos(), cover->rect(), cover->zValue()});
    existing.append(cover->sceneBoundingRect());
    // The cover with the lowest z value is the anchor when none is remembered.
    if (!lowest || cover->zValue() < lowest->zValue()) lowest = cover;
    cover->clearFocus();
    cover->setSelected(false);
  }
  // Without a view the whole page counts as visible.
  QRectF visible = page;
  if (QGraphicsView* view = window_->annotation_view())
    visible = view->mapToScene(view->viewport()->rect()).boundingRect();
  std::optional<QRectF> anchor;
  if (WhiteBoxItem* remembered = remembered_cover())
    anchor = remembered->sceneBoundingRect();
  else if (lowest)
    anchor = lowest->sceneBoundingRect();
  const QPointF pos = place_new_cover(page, visible, QSizeF(COVER_WIDTH, COVER_HEIGHT), anchor, existing);
  auto* cover = new WhiteBoxItem(COVER_WIDTH, COVER_HEIGHT);
  cover->setPos(pos);
  // Taken before the cover joins the scene, so its own z value cannot influence the result.
  cover->setZValue(_next_annotation_z());
  scene->addItem(cover);
  // Puts every earlier cover back as recorded, whatever the steps above set off: it rejoins the
  // scene if it left, and gets its old position, size and z value. A cover that was hidden becomes
  // visible.
  for (const Frozen& f : frozen) {
    if (!f.cover) continue;
    if (!f.cover->scene()) scene->addItem(f.cover);
    f.cover->setPos(f.pos);
    f.cover->setRect(f.rect);
    f.cover->setZValue(f.z);
    f.cover->setVisible(true);
  }
  cover->setSelected(true);
  cover->setFocus(Qt::OtherFocusReason);
  _remember_white_cover(cover);
  window_->mark_document_changed();
  window_->pin_text_tools_bar();
  window_->show_status_message(window_->translate("✓ White box added"), 0);
  return cover;
}

// Works in scene coordinates and leaves the text selected and in editing mode when a cover is
// found. Without a cover only the z value changes, and the text keeps the position its creator
// gave it.
void AnnotationController::attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover) {
  if (!text) return;
  // Position is relative to a parent item, so a text still attached to one would land in the wrong
  // place when given scene coordinates below.
  if (text->parentItem()) text->setParentItem(nullptr);
  cover = resolve_white_cover(cover);
  if (!cover) {
    text->setZValue(_next_annotation_z());
    return;
  }
  cover->setVisible(true);
  // One above its cover, so that the cover does not hide the text.
  text->setZValue(cover->zValue() + 1);
  // The width is the cover's less an inset on each side, but at least 80, so on a very narrow
  // cover the text runs past the edge.
  text->setTextWidth(std::max(80.0, cover->rect().width() - 2 * COVER_TEXT_INSET));
  text->setPos(cover->scenePos() + QPointF(COVER_TEXT_INSET, COVER_TEXT_INSET));
  cover->link_text_item(text);
  _remember_white_cover(cover);
  cover->setSelected(true);
  text->start_editing();
  text->setSelected(true);
  cover->update();
  if (text->scene()) text->scene()->update();
}

VeskTextItem* AnnotationController::add_custom_text() {
  bool ok = false;
  const QRectF page = current_page_rect(true, ok);
  if (!ok || !texts_) return nullptr;
  // Looked up before the text exists, because adding an item may change the selection or focus
  // this reads.
  WhiteBoxItem* cover = resolve_white_cover();
  VeskTextItem* item = texts_->add_custom_text(window_->annotation_scene(), page);
  attach_text_to_cover_or_stack(item, cover);
  window_->pin_text_tools_bar();
  window_->show_status_message(QStringLiteral("✨ ") + window_->translate("✓ Custom text added"), 2000);
  return item;
}

VeskTextItem* AnnotationController::add_predefined_text(const QString& text) {
  bool ok = false;
  // Unlike add_custom_text(), this stays on the current page and does not switch to the one in
  // view.
  const QRectF page = current_page_rect(false, ok);
  if (!ok) {
    window_->show_warning(window_->translate("Notice"), window_->translate("No active page"));
    return nullptr;
  }
  if (!texts_) return nullptr;
  WhiteBoxItem* cover = resolve_white_cover();
  VeskTextItem* item = texts_->add_predefined_text(window_->annotation_scene(), page, text);
  if (!item) return nullptr;
  attach_text_to_cover_or_stack(item, cover);
  // Reached only once an item was created, so a failed insertion does not enter the recent list.
  texts_->save_recent_text(text);
  window_->show_status_message(window_->translate("✓ Text added:") + QStringLiteral(" ") + text, 0);
  return item;
}

VeskTextItem* AnnotationController::get_selected_text_item() const {
  QGraphicsScene* scene = window_->annotation_scene();
  if (!scene) return nullptr;
  // Focus wins over selection, the reverse of the cover lookup, so the text holding the cursor is
  // the one that gets formatted.
  QGraphicsItem* focus = scene->focusItem();
  if (focus && focus->type() == VeskTextItem::Type) return static_cast<VeskTextItem*>(focus);
  for (QGraphicsItem* item : scene->selectedItems()) {
    if (item->type() == VeskTextItem::Type) return static_cast<VeskTextItem*>(item);
  }
  return nullptr;
}

bool AnnotationController::text_bar_should_show(bool has_document, bool has_text_item, bool pinned) {
  return has_document && (has_text_item || pinned);
}

// Hides only a pinned bar with no text item keeping it open. If it shows merely because a text is
// selected, the first click pins it and it stays; once the text is deselected, the next click
// unpins and hides it.
AnnotationController::ToggleResult AnnotationController::toggle_text_bar(bool has_document, bool visible,
                                                                         bool& pinned, bool has_text_item) {
  if (!has_document) return ToggleResult::NeedDocument;
  if (visible && pinned && !has_text_item) {
    pinned = false;
    return ToggleResult::Hide;
  }
  pinned = true;
  return ToggleResult::Show;
}

bool AnnotationController::toggle_selected_text_bold() {
  VeskTextItem* item = get_selected_text_item();
  if (!item) return false;
  const bool bold = !item->font().bold();
  QFont f = item->font();
  f.setBold(bold);
  // Has to follow setBold(), which sets the weight itself and would replace ExtraBold with Bold.
  // bold() is true for ExtraBold too, so the next toggle goes back to Normal.
  f.setWeight(bold ? QFont::ExtraBold : QFont::Normal);
  item->setFont(f);
  QTextCursor cursor(item->document());
  // Formats stored on the characters override the item's font, so the weight is merged over the
  // whole document. Merging sets only the weight and leaves colours and other properties as they
  // are.
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setFontWeight(bold ? QFont::ExtraBold : QFont::Normal);
  cursor.mergeCharFormat(format);
  item->merge_record({{"bold", bold}});
  item->update();
  window_->mark_document_changed();
  return true;
}

bool AnnotationController::toggle_selected_text_underline() {
  VeskTextItem* item = get_selected_text_item();
  if (!item) return false;
  QFont f = item->font();
  f.setUnderline(!f.underline());
  item->setFont(f);
  // The font was already flipped above, so this records the new state.
  item->merge_record({{"underline", f.underline()}});
  item->update();
  window_->mark_document_changed();
  return true;
}

bool AnnotationController::increase_selected_text_size() {
  VeskTextItem* item = get_selected_text_item();
  if (!item) return false;
  QFont f = item->font();
  // Rounds before adding, with halves going to the even number: 11.5 and 12.5 both become 12 and
  // then 14. The lower bound keeps the size positive, as Qt requires.
  f.setPointSizeF(std::max(1.0, platform::round_half_even(f.pointSizeF()) + 2));
  item->setFont(f);
  window_->mark_document_changed();
  return true;
}

bool AnnotationController::decrease_selected_text_size() {
  VeskTextItem* item = get_selected_text_item();
  if (!item) return false;
  QFont f = item->font();
  // Stops at 6, so 7 becomes 6 rather than 5, and a text already smaller than 6 grows to 6.
  f.setPointSizeF(std::max(6.0, platform::round_half_even(f.pointSizeF()) - 2));
  item->setFont(f);
  window_->mark_document_changed();
  return true;
}

bool AnnotationController::change_selected_text_font(const QString& family) {
  VeskTextItem* item = get_selected_text_item();
  if (!item) return false;
  QFont f = item->font();
  f.setFamily(family);
  item->setFont(f);
  item->document()->setDefaultFont(f);
  item->merge_record({{"font_name", family}});
  item->update();
  window_->mark_document_changed();
  return true;
}

// Uses only its arguments, and window may be null, in which case nothing is marked as changed.
// Without force, a text being edited is left in place. Returns whether at least one item was
// removed.
bool AnnotationController::delete_selected_text_items(QGraphicsScene* scene, AnnotationWindow* window,
                                                      bool force) {
  if (!scene) return false;
  bool removed = false;
  auto remove = [&](VeskTextItem* text) {
    if (text->is_editing()) {
      if (!force) return;
      text->stop_editing();
    }
    // The call stands on the left on purpose: the other way round, short-circuiting would skip
    // every deletion after the first success.
    removed = text->delete_from_scene() || removed;
  };
  for (QGraphicsItem* item : scene->selectedItems()) {
    if (item->type() == VeskTextItem::Type) remove(static_cast<VeskTextItem*>(item));
  }
  // The focused text is tried only when the selection removed nothing, so a text that merely has
  // focus survives when selected ones are deleted.
  if (!removed) {
    QGraphicsItem* focus = scene->focusItem();
    if (focus && focus->type() == VeskTextItem::Type) remove(static_cast<VeskTextItem*>(focus));
  }
  if (removed && window) {
    window->mark_document_changed();
    window->update_text_format_visibility();
  }
  return removed;
}

bool AnnotationController::delete_selected_text_item() {
  VeskTextItem* item = get_selected_text_item();
  if (!item) {
    window_->show_status_message(window_->translate("Text delete none selected"), 0);
    return false;
  }
  if (item->is_editing()) item->stop_editing();
  if (delete_selected_text_items(window_->annotation_scene(), window_, true)) {
    window_->show_status_message(window_->translate("Text deleted"), 0);
    return true;
  }
  // Fallback for when neither selection nor focus led to a deletion, which can happen if ending
  // the edit changed them. It uses the item found at the start.
  if (texts_ && texts_->delete_text_item(item, window_->annotation_scene())) {
    window_->mark_document_changed();
    window_->update_text_format_visibility();
    window_->show_status_message(window_->translate("Text deleted"), 0);
    return true;
  }
  return false;
}
