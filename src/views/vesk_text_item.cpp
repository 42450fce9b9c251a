/*
 * A text box on a page that rests as a movable item and turns into an editor. start_editing opens
 * it on a double click or Enter; Escape or a lasting loss of focus ends in stop_editing. While it
 * is edited, a document change queues one update for the next event-loop turn, which sets the
 * alignment, widens the box and records the text. The record, kept in the item's data slot, holds
 * text, font size, width, alignment and position, and editing, sizing and moving all merge into
 * it.
 */
#include "views/vesk_text_item.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const QColor kEditFrame("#1b6ca8");
const QColor kEditFill(27, 108, 168, 28);
const QColor kSelectFrame("#8a96a3");
const QColor kSelectFill(138, 150, 163, 22);
const QColor kHandleGrey(160, 160, 164);
// Record key: the box's width is its own (edited, grown or sized), kept when editing starts again.
const QString kOwnWidth = QStringLiteral("own_width");

// Milliseconds since the first call; start_editing and check_focus_after_loss only compare
// readings with each other, so the zero point does not matter.
qint64 default_monotonic_ms() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

std::function<qint64()> VeskTextItem::monotonic_ms = default_monotonic_ms;

const QStringList& VeskTextItem::placeholder_texts() {
  static const QStringList texts{QStringLiteral("הקלד כאן"), QStringLiteral("اكتب هنا"),
                                 QStringLiteral("Type here")};
  return texts;
}

VeskTextItem::VeskTextItem(const QString& text, QGraphicsItem* parent) : QGraphicsTextItem(text, parent) {
  setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
  setAcceptHoverEvents(true);
  setTextInteractionFlags(Qt::NoTextInteraction);
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  connect(document(), &QTextDocument::contentsChanged, this, &VeskTextItem::on_contents_changed);
}

// The first character decides: U+0590 to U+08FF, which holds the Hebrew and Arabic blocks, goes
// right. A text starting with 12 goes left even when Hebrew follows, as 1 is U+0031. Empty text
// and placeholders go right, the English placeholder included.
Qt::Alignment VeskTextItem::alignment_for_text(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || placeholder_texts().contains(trimmed)) return Qt::AlignRight;
  const char32_t first = trimmed.toUcs4().value(0);
  return (first >= 0x0590 && first <= 0x08FF) ? Qt::AlignRight : Qt::AlignLeft;
}

// A negative width means none is set; that and a width over the limit fall back to EDIT_WIDTH.
double VeskTextItem::edit_mode_width(double width) {
  return (width < 0 || width > EDIT_WIDTH_MAX) ? EDIT_WIDTH : width;
}

// Ten units down add one point: from width 200 and size 12, a drag of 40, 30 gives 240 and 15, as
// long as the minimums lie below that.
std::pair<double, double> VeskTextItem::resized_by_drag(double start_width, double start_size, double dx,
                                                        double dy) {
  return {std::max(MIN_TEXT_WIDTH, start_width + dx), std::max(MIN_FONT_SIZE, start_size + dy / 10.0)};
}

double VeskTextItem::wheel_width(double width, double delta_y) {
  return delta_y > 0 ? width + 20 : std::max(MIN_TEXT_WIDTH, width - 20);
}

double VeskTextItem::wheel_font_size(double size, double delta_y) {
  return delta_y > 0 ? size + 1 : std::max(MIN_FONT_SIZE, size - 1);
}

void VeskTextItem::apply_text_alignment(std::optional<QString> text) {
  if (_alignment_guard) return;
  const Qt::Alignment alignment = alignment_for_text(text ? *text : toPlainText());
  // Both must agree: the document's alignment can differ from the last one applied here.
  if (alignment == _last_alignment && stored_alignment() == alignment) return;
  apply_alignment_from_value(int(alignment));
}

void VeskTextItem::apply_alignment_from_value(int value) {
  if (_alignment_guard) return;
  // The format changes below fire contentsChanged; the guard keeps on_contents_changed from
  // queuing an update for them.
  _alignment_guard = true;
  const auto alignment = Qt::Alignment(value) & ~Qt::AlignAbsolute;
  _last_alignment = alignment;
  // Left and right are meant on the page: without AlignAbsolute Qt mirrors
  // them in a right-to-left paragraph, so Hebrew "right" would sit on the left.
  Qt::Alignment visual = alignment;
  if (alignment & (Qt::AlignLeft | Qt::AlignRight)) visual |= Qt::AlignAbsolute;
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(visual);
  document()->setDefaultTextOption(option);
  // The default option covers the document, the merged format the paragraph at the cursor or the
  // selected ones.
  QTextCursor cursor = textCursor();
  QTextBlockFormat format;
  format.setAlignment(visual);
  cursor.mergeBlockFormat(format);
  _alignment_guard = false;
}

Qt::Alignment VeskTextItem::stored_alignment() const {
  return document()->defaultTextOption().alignment() & ~Qt::AlignAbsolute;
}

// Overwrites the given keys and keeps the others, so callers can pass just what changed.
void VeskTextItem::merge_record(const QVariantMap& values) {
  QVariantMap record = annotation_record();
  for (auto it = values.begin(); it != values.end(); ++it) record.insert(it.key(), it.value());
  setData(annotations::kRecordSlot, record);
}

// The page under the item's centre; with no host or no page there, the stored page_rect is used.
std::optional<QRectF> VeskTextItem::current_page_rect() const {
  if (auto* host = AnnotationHost::for_scene(scene())) {
    const QList<QRectF> rects = host->annotation_page_rects();
    if (auto i = annotations::page_containing(rects, sceneBoundingRect().center())) return rects[*i];
  }
  return page_rect;
}

// A given rectangle wins over the lookup. For a page from x 100 with width 400, x 200 is recorded
// as rel_x 0.25; the fractions are not clamped. Without a page the position keys keep their
// earlier values.
void VeskTextItem::sync_annotation_metadata(std::optional<QRectF> page_rect) {
  QVariantMap values;
  values["text"] = toPlainText();
  values["font_size"] = font().pointSizeF();
  values["text_width"] = textWidth();
  values["alignment"] = int(stored_alignment());
  const std::optional<QRectF> rect = page_rect ? page_rect : current_page_rect();
  if (rect) {
    const double w = std::max(1.0, rect->width());
    const double h = std::max(1.0, rect->height());
    values["x"] = pos().x();
    values["y"] = pos().y();
    values["page_width"] = w;
    values["page_height"] = h;
    values["rel_x"] = (pos().x() - rect->left()) / w;
    values["rel_y"] = (pos().y() - rect->top()) / h;
  }
  merge_record(values);
}

bool VeskTextItem::is_placeholder_or_empty() const {
  const QString trimmed = toPlainText().trimmed();
  return trimmed.isEmpty() || placeholder_texts().contains(trimmed);
}

void VeskTextItem::start_editing() {
  // Read before _editing is set: further down it tells a restart from a fresh start.
  const bool already_editing = _editing;
  _editing = true;
  // Focus lost before this moment is taken back by check_focus_after_loss instead of ending the
  // edit.
  _ignore_focus_out_until = monotonic_ms() + FOCUS_OUT_GRACE_MS;
  setTextInteractionFlags(Qt::TextEditorInteraction);
  setSelected(true);
  setCursor(Qt::IBeamCursor);
  const bool placeholder = placeholder_texts().contains(toPlainText().trimmed());
  // A placeholder's fitted width says nothing about the text about to be typed:
  // it counts as unset, else a new text would wrap after every word.
  const double w = placeholder ? -1.0 : textWidth();
  // A new text box widens with its text up to the page's edge before it wraps.
  // Editing started again on a box that is growing (its creator does so once
  // the placeholder is gone, a double-click does so too) keeps it growing.
  const bool keeps_growing = already_editing && _grows_with_text;
  // A box edited before, grown with its text or sized by the user keeps its
  // width: edited again it keeps its lines where they were.
  const bool own_width = !placeholder && w > 0 && annotation_record().value(kOwnWidth).toBool();
  // An unset or too wide box gets EDIT_WIDTH, while a box still growing or one with its own width
  // stays as it is, even over EDIT_WIDTH_MAX.
  if (!keeps_growing && !own_width && (w < 0 || w > EDIT_WIDTH_MAX)) setTextWidth(edit_mode_width(w));
  _grows_with_text = placeholder || keeps_growing || (own_width && _grows_with_text);
  setFocus(Qt::OtherFocusReason);
  QTextCursor cursor(document());
  if (placeholder) {
    setPlainText(QString());
    cursor = QTextCursor(document());
    cursor.movePosition(QTextCursor::Start);
  } else {
    cursor.movePosition(QTextCursor::End);
  }
  setTextCursor(cursor);
  apply_text_alignment();
  update();
}

void VeskTextItem::stop_editing() {
  if (!_editing) return;
  _editing = false;
  setTextInteractionFlags(Qt::NoTextInteraction);
  setCursor(Qt::OpenHandCursor);
  // Marked for real text only; the next start_editing then leaves the width alone.
  if (!is_placeholder_or_empty()) merge_record({{kOwnWidth, true}});
  sync_annotation_metadata();
  update();
}

// Escape counts here for an empty box being edited; at rest keyPressEvent handles Escape before it
// asks this.
bool VeskTextItem::should_delete_on_key(const QKeyEvent* event) {
  const int key = event->key();
  return key == Qt::Key_Delete || key == Qt::Key_Backspace || key == Qt::Key_Escape;
}

bool VeskTextItem::delete_from_scene() {
  QGraphicsScene* s = scene();
  if (!s) return false;
  // removeItem ends the scene's ownership, so the item has to delete itself.
  s->removeItem(this);
  // Deleted on the next turn so that every QPointer to it forgets it.
  deleteLater();
  return true;
}

void VeskTextItem::on_contents_changed() {
  // Never touches the document here: the alignment follows on the next turn.
  if (!_editing || _alignment_guard || _update_scheduled) return;
  _update_scheduled = true;
  QPointer<VeskTextItem> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->deferred_alignment_update();
  });
}

void VeskTextItem::deferred_alignment_update() {
  // Cleared first, so a change made from here on can queue the next update.
  _update_scheduled = false;
  if (!_editing) return;
  apply_text_alignment();
  // After the alignment, because grow_with_text reads it to choose the side that moves.
  if (_grows_with_text) grow_with_text();
  merge_record({{"text", toPlainText()}, {"alignment", int(stored_alignment())}});
}

void VeskTextItem::grow_with_text() {
  const std::optional<QRectF> page = current_page_rect();
  if (!page) return;
  // A copy is laid out without wrapping to learn the natural width, leaving the edited document's
  // layout alone.
  std::unique_ptr<QTextDocument> probe(document()->clone());
  probe->setTextWidth(-1);
  const double natural = std::ceil(probe->size().width()) + 1;
  const double width = textWidth();
  if (natural <= width) return;
  // Right-aligned (right-to-left) text keeps its right edge and grows to the left.
  const bool from_right = stored_alignment() & Qt::AlignRight;
  const double scale = std::max(1e-6, sceneTransform().m11());
  // Page and position are in scene units, widths in item units. At scale 2, right-aligned at x 300
  // with width 50 and the page's left at 100: room = (300 + 100 - 100) / 2 = 150. A natural width
  // of 200 is cut to 150, and setPos moves x by (150 - 50) * 2 = 200 to 100, the page's edge.
  const double room =
      (from_right ? pos().x() + width * scale - page->left() : page->right() - pos().x()) / scale;
  const double grown = std::min(natural, room);
  if (grown <= width) return;
  if (from_right) setPos(pos().x() - (grown - width) * scale, pos().y());
  setTextWidth(grown);
  merge_record({{kOwnWidth, true}});
  // A re-layout while the text is still typed places it from its record.
  sync_annotation_metadata();
}

QRectF VeskTextItem::handle_rect() const {
  const QRectF b = boundingRect();
  return QRectF(b.right() - HANDLE, b.bottom() - HANDLE, HANDLE, HANDLE);
}

void VeskTextItem::mark_changed() {
  if (auto* host = AnnotationHost::for_scene(scene())) host->mark_document_changed();
}

void VeskTextItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  setSelected(true);
  // Checked before _editing, so the handle also works during an edit.
  if (handle_rect().contains(event->pos())) {
    _resizing = true;
    _resize_start = event->pos();
    // With no width set, the drag starts from the width the box is drawn at.
    const double w = textWidth() < 0 ? boundingRect().width() : textWidth();
    _start_width = std::max(MIN_TEXT_WIDTH, w);
    _start_font_size = std::max(MIN_FONT_SIZE, font().pointSizeF());
    event->accept();
    return;
  }
  if (!_editing) {
    setCursor(Qt::ClosedHandCursor);
    setFocus(Qt::MouseFocusReason);
  }
  QGraphicsTextItem::mousePressEvent(event);
}

void VeskTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (_resizing) {
    // Measured from the press, not from the last move, so dragging back returns to the start
    // values.
    const QPointF d = event->pos() - _resize_start;
    const auto [w, size] = resized_by_drag(_start_width, _start_font_size, d.x(), d.y());
    // From now on the user's width holds and typing no longer widens the box.
    _grows_with_text = false;
    setTextWidth(w);
    merge_record({{kOwnWidth, true}});
    QFont f = font();
    f.setPointSizeF(size);
    setFont(f);
    sync_annotation_metadata();
    update();
    event->accept();
    return;
  }
  if (!_editing) setCursor(Qt::ClosedHandCursor);
  QGraphicsTextItem::mouseMoveEvent(event);
}

void VeskTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  setSelected(true);
  if (_resizing) {
    _resizing = false;
    event->accept();
  } else {
    if (!_editing) setCursor(Qt::OpenHandCursor);
    QGraphicsTextItem::mouseReleaseEvent(event);
  }
  sync_annotation_metadata();
  mark_changed();
}

void VeskTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  // Editing is switched on first so that Qt's handler acts on an editable text.
  start_editing();
  QGraphicsTextItem::mouseDoubleClickEvent(event);
}

void VeskTextItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  setCursor(Qt::OpenHandCursor);
  QGraphicsTextItem::hoverEnterEvent(event);
}

void VeskTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  _over_handle = handle_rect().contains(event->pos());
  if (_over_handle)
    setCursor(Qt::SizeFDiagCursor);
  else if (_editing)
    setCursor(Qt::IBeamCursor);
  else
    setCursor(Qt::OpenHandCursor);
  QGraphicsTextItem::hoverMoveEvent(event);
}

void VeskTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  _over_handle = false;
  unsetCursor();
  QGraphicsTextItem::hoverLeaveEvent(event);
}

// Takes the wheel only when selected; Shift sets the width and ends the growing, otherwise the
// font size changes.
void VeskTextItem::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (!isSelected()) {
    event->ignore();
    return;
  }
  const double dy = event->orientation() == Qt::Vertical ? event->delta() : 0.0;
  if (event->modifiers() & Qt::ShiftModifier) {
    const double w = textWidth() < 0 ? boundingRect().width() : textWidth();
    _grows_with_text = false;
    setTextWidth(wheel_width(w, dy));
    merge_record({{kOwnWidth, true}});
  } else {
    QFont f = font();
    f.setPointSizeF(wheel_font_size(f.pointSizeF(), dy));
    setFont(f);
    if (textWidth() < 0) document()->adjustSize();
  }
  sync_annotation_metadata();
  update();
  event->accept();
}

void VeskTextItem::keyPressEvent(QKeyEvent* event) {
  if (_editing) {
    // Comes before the editor: on an empty box these keys remove it, while on real text Delete and
    // Backspace edit and Escape ends the edit below.
    if (should_delete_on_key(event) && is_placeholder_or_empty()) {
      event->accept();
      delete_from_scene();
      return;
    }
    if (event->key() == Qt::Key_Escape) {
      // The focus loss queues a check while _editing is still true; stop_editing then clears it,
      // so that check does nothing.
      clearFocus();
      stop_editing();
      event->accept();
      return;
    }
    QGraphicsTextItem::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    start_editing();
    event->accept();
    return;
  }
  // Escape is the key for cancelling or deselecting: outside edit mode it lets
  // the text go, never removes it.
  if (event->key() == Qt::Key_Escape) {
    setSelected(false);
    clearFocus();
    event->accept();
    return;
  }
  if (should_delete_on_key(event)) {
    event->accept();
    delete_from_scene();
    return;
  }
  QGraphicsTextItem::keyPressEvent(event);
}

// ItemFlagsChange comes before the flags are stored, and the value returned is the one Qt stores.
QVariant VeskTextItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // Qt drops the focus flag with the text interaction; a resting text keeps it,
  // so a click gives it the keys (Enter to edit, Escape, Delete).
  if (change == ItemFlagsChange) return QVariant(value.toUInt() | quint32(ItemIsFocusable));
  return QGraphicsTextItem::itemChange(change, value);
}

void VeskTextItem::focusOutEvent(QFocusEvent* event) {
  QGraphicsTextItem::focusOutEvent(event);
  if (!_editing) return;
  QPointer<VeskTextItem> self(this);
  // Waits a turn so that the check sees where the focus has settled.
  QTimer::singleShot(0, this, [self] {
    if (self) self->check_focus_after_loss();
  });
}

// Within the grace period focus is taken back; after it, the edit ends unless the item has the
// focus again.
void VeskTextItem::check_focus_after_loss() {
  if (!_editing) return;
  if (monotonic_ms() < _ignore_focus_out_until) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (hasFocus()) return;
  stop_editing();
}

void VeskTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  QStyleOptionGraphicsItem opt(*option);
  // Without these states Qt draws no frame of its own; the ones below take its place.
  opt.state &= ~QStyle::State_Selected;
  opt.state &= ~QStyle::State_HasFocus;
  const QRectF frame = boundingRect().adjusted(-3, -3, 3, 3);
  if (_editing) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(kEditFrame, 2.2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(kEditFill);
    painter->drawRoundedRect(frame, 6, 6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kEditFrame);
    painter->drawRect(QRectF(frame.left() + 8, frame.top() + 2, frame.width() - 16, 3));
    painter->restore();
  } else if (isSelected()) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(kSelectFrame, 1.4, Qt::DashLine);
    painter->setPen(pen);
    painter->setBrush(kSelectFill);
    painter->drawRoundedRect(frame, 5, 5);
    painter->restore();
  }
  QGraphicsTextItem::paint(painter, &opt, widget);
  if (isSelected() || _editing) painter->fillRect(handle_rect(), _editing ? kEditFrame : kHandleGrey);
}
