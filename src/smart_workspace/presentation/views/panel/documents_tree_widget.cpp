/*
 * Measures, drags, highlights and drops the rows of a tree whose items carry their kind, path and
 * labels in data roles. A drag starts in begin_drag_state, which saves the open folders before
 * only folder rows are left showing; each move over a folder goes to set_drop_highlight, and
 * finish_drag undoes labels, tints, hidden rows and folding. The saved paths, the highlighted
 * index and the folders-only flag are shared by these steps, so their order matters. A drop is
 * checked and then sent out as a signal. Rows under a folder come from the loader callback, after
 * which children must be read again.
 */
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QtMath>

#include "platform/guarded.h"

namespace {

constexpr auto FOLDER = "folder";
constexpr auto FILE_KIND = "file";
const QColor kFolderTint(44, 95, 138, 18);
const QColor kDropHighlight(30, 139, 60, 90);

// Parent first, then children, with childCount read again at each step, so fn may change the rows
// below an item but must not delete the item itself.
template <typename F>
void walk(QTreeWidgetItem* item, F&& fn) {
  if (!item) return;
  fn(item);
  for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), fn);
}

// The emoji the rows lead with: where one is in a text and how long it is.
std::pair<qsizetype, qsizetype> row_emoji(const QString& text) {
  // The first emoji of this list that occurs anywhere in the text wins, not the leftmost one.
  // Lengths are in UTF-16 units: the picture frame with its variation selector takes 3, the others
  // 2.
  static const QString kinds[] = {QString::fromUtf8("\U0001F5BC\uFE0F"), QString::fromUtf8("\U0001F4C4"),
                                  QString::fromUtf8("\U0001F4CE"), QString::fromUtf8("\U0001F4C1")};
  for (const QString& emoji : kinds) {
    const qsizetype at = text.indexOf(emoji);
    if (at >= 0) return {at, emoji.size()};
  }
  return {-1, 0};
}

struct LineSize {
  qreal ascent = 0;
  qreal descent = 0;
  qreal width = 0;
};

// Lays the text out as one line; the width of 1e6 is far beyond any label, so nothing wraps and
// naturalTextWidth is the full width of the text.
LineSize line_size(const QString& text, const QStyleOptionViewItem& option) {
  QTextLayout layout(text, option.font);
  QTextOption text_option;
  text_option.setWrapMode(QTextOption::ManualWrap);
  text_option.setTextDirection(option.direction);
  layout.setTextOption(text_option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  return {line.ascent(), line.descent(), line.naturalTextWidth()};
}

}  // namespace

// The width is worked out from the text of each row, while the height and the emoji's share of the
// width come from kept_, filled by the base class the first time a key is seen.
QSize DocumentsRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const auto [at, length] = row_emoji(opt.text);
  // Rows without an emoji, with a size of their own or with an icon go to the base class, as the
  // sum below knows only text and one emoji.
  if (at < 0 || index.data(Qt::SizeHintRole).isValid() || !opt.icon.isNull())
    return QStyledItemDelegate::sizeHint(option, index);
  const QString emoji = opt.text.mid(at, length);
  // A line is as high as the highest of its fonts above and below the baseline: the
  // text with a space for its emoji and the emoji alone decide the whole text's height.
  const QString bare = QString(opt.text).replace(at, length, QLatin1Char(' '));
  const LineSize line = line_size(bare, opt);
  // The key holds what can change the height: emoji, font, state, features, direction and the
  // line's ascent and descent. 17 significant digits keep two different doubles from sharing a
  // key.
  const QString key =
      emoji + QLatin1Char('|') + opt.font.key() + QLatin1Char('|') + QString::number(int(opt.state)) +
      QLatin1Char('|') + QString::number(int(opt.features)) + QLatin1Char('|') +
      QString::number(int(opt.direction)) + QLatin1Char('|') + QString::number(line.ascent, 'g', 17) +
      QLatin1Char('|') + QString::number(line.descent, 'g', 17);
  auto kept = kept_.constFind(key);
  if (kept == kept_.constEnd()) {
    ++emoji_texts_measured_;
    const QSize whole = QStyledItemDelegate::sizeHint(option, index);
    const qreal whole_width = line_size(opt.text, opt).width;
    // Say the whole text is 120.4 wide, the bare one 108.1 and the base hint 127: extra_width is
    // 12.3 and margin 127 - 121 = 6. A later row with a bare width of 60.2 then gets ceil(72.5) +
    // 6 = 79 without its emoji being laid out.
    kept = kept_.insert(key, {whole.height(), whole_width - line.width, whole.width() - qCeil(whole_width)});
  }
  return {qCeil(line.width + kept->extra_width) + kept->margin, kept->height};
}

DocumentsTreeWidget::DocumentsTreeWidget(QWidget* parent) : QTreeWidget(parent) {
  row_delegate_ = new DocumentsRowDelegate(this);
  setItemDelegate(row_delegate_);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAutoScroll(true);
  setAutoScrollMargin(56);
  // Scrolling by pixel makes the edge-scroll step a distance in pixels rather than a number of
  // rows.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  edge_scroll_timer = new QTimer(this);
  edge_scroll_timer->setInterval(EDGE_SCROLL_INTERVAL_MS);
  connect(edge_scroll_timer, &QTimer::timeout, this,
          [this] { platform::guarded("documents-tree-edge-scroll", [this] { edge_scroll_tick(); }); });
}

void DocumentsTreeWidget::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
      // The cache key does not name the style, so heights and margins kept from an old style would
      // go on being used. They are dropped before the base class handles the change.
      row_delegate_->forget();
      break;
    default:
      break;
  }
  QTreeWidget::changeEvent(event);
}

void DocumentsTreeWidget::set_drop_hint_prefix(const QString& prefix) {
  drop_hint_prefix_ = prefix.isEmpty() ? DEFAULT_DROP_HINT_PREFIX : prefix;
}

QString DocumentsTreeWidget::kind_of(const QTreeWidgetItem* item) {
  // A null item gives an empty kind, which matches no row kind; callers rely on this to pass the
  // result of itemAt or currentItem unchecked.
  return item ? item->data(0, DOC_ITEM_TYPE_ROLE).toString() : QString();
}

bool DocumentsTreeWidget::needs_loading(const QTreeWidgetItem* item) {
  if (!item) return false;
  // A folder with no children counts as not loaded, so one that is really empty is asked for again
  // each time.
  if (item->childCount() == 0) return true;
  return item->childCount() == 1 && kind_of(item->child(0)) == QLatin1String("placeholder");
}

void DocumentsTreeWidget::_load(QTreeWidgetItem* item) {
  if (folder_loader_) folder_loader_(item);
}

// ---------------------------------------------------------------- fold all

void DocumentsTreeWidget::expand_all_folders() {
  setUpdatesEnabled(false);
  // Opens folders from the top down. Loading comes before the loop over the children, so folders
  // that have only just been listed are opened too, down to the deepest level.
  std::function<void(QTreeWidgetItem*)> open = [&](QTreeWidgetItem* item) {
    if (kind_of(item) != QLatin1String(FOLDER)) return;
    item->setHidden(false);
    if (needs_loading(item)) _load(item);
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) open(item->child(i));
  };
  for (int i = 0; i < topLevelItemCount(); ++i) open(topLevelItem(i));
  setUpdatesEnabled(true);
}

void DocumentsTreeWidget::collapse_all_folders() {
  setUpdatesEnabled(false);
  for (int i = 0; i < topLevelItemCount(); ++i)
    walk(topLevelItem(i), [](QTreeWidgetItem* item) {
      if (kind_of(item) == QLatin1String(FOLDER) && item->isExpanded()) item->setExpanded(false);
    });
  setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- drag data

QMimeData* DocumentsTreeWidget::make_case_file_mime(const QString& path) {
  // The caller owns the returned object until it hands it on; startDrag gives it to the QDrag.
  auto* data = new QMimeData;
  data->setData(CASE_FILE_MIME, path.toUtf8());
  data->setUrls({QUrl::fromLocalFile(path)});
  data->setText(path);
  return data;
}

QString DocumentsTreeWidget::source_path_of(const QMimeData* data) {
  if (!data) return {};
  // The case-file format decides alone when present: even an empty payload is returned as it is,
  // without a look at the URLs.
  if (data->hasFormat(CASE_FILE_MIME)) {
    // Bytes that are not UTF-8 are dropped rather than turned into replacement marks.
    const QByteArray raw = data->data(CASE_FILE_MIME);
    QString text = QString::fromUtf8(raw);
    text.remove(QChar::ReplacementCharacter);
    return text;
  }
  if (data->hasUrls()) {
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) return urls.first().toLocalFile();
  }
  return {};
}

QString DocumentsTreeWidget::drag_label_text(const QString& label) {
  // 42 characters stay whole; 43 become 39 and the ellipsis, 40 in all.
  if (label.size() > 42) return label.left(39) + QChar(0x2026);
  return label;
}

QPixmap DocumentsTreeWidget::_make_drag_pixmap(const QTreeWidgetItem* item) const {
  // The bare label is preferred, then the row's shown text, then a fixed word, so the pixmap is
  // never blank for want of a label.
  QString text = item ? item->data(0, DOC_BARE_LABEL_ROLE).toString() : QString();
  if (text.isEmpty() && item) text = item->text(0);
  if (text.isEmpty()) text = QStringLiteral("file");
  text = drag_label_text(text);
  QPixmap pixmap(220, 36);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(1, 1, 218, 34), 8, 8);
  painter.fillPath(path, QColor(44, 95, 138, 220));
  painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
  painter.drawPath(path);
  painter.setPen(QColor(QStringLiteral("#ffffff")));
  painter.drawText(QRect(12, 0, 220 - 24, 36), Qt::AlignVCenter | Qt::AlignLeft, text);
  return pixmap;
}

// ---------------------------------------------------------------- drag from the tree

QSet<QString> DocumentsTreeWidget::_open_folder_paths() const {
  QSet<QString> paths;
  for (int i = 0; i < topLevelItemCount(); ++i)
    walk(topLevelItem(i), [&](QTreeWidgetItem* item) {
      if (kind_of(item) == QLatin1String(FOLDER) && item->isExpanded())
        paths.insert(item->data(0, DOC_FOLDER_PATH_ROLE).toString());
    });
  return paths;
}

bool DocumentsTreeWidget::begin_drag_state() {
  QTreeWidgetItem* item = currentItem();
  if (kind_of(item) != QLatin1String(FILE_KIND)) return false;
  if (item->data(0, DOC_FILE_PATH_ROLE).toString().isEmpty()) return false;
  // Must come before enter_folders_only_drag_mode, which closes the top folders; taken later, the
  // set would lack them.
  saved_expanded_ = _open_folder_paths();
  drag_active_ = true;
  emit drag_state_changed(true);
  enter_folders_only_drag_mode();
  return true;
}

void DocumentsTreeWidget::startDrag(Qt::DropActions) {
  QTreeWidgetItem* item = currentItem();
  if (!begin_drag_state()) return;
  const QString path = item->data(0, DOC_FILE_PATH_ROLE).toString();
  auto* drag = new QDrag(this);
  drag->setMimeData(make_case_file_mime(path));
  drag->setPixmap(_make_drag_pixmap(item));
  drag->setHotSpot(QPoint(16, 18));
  // Blocks in a nested event loop until the drag ends. A drop on this same tree is handled inside
  // it, so the move request goes out before finish_drag restores the rows.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  finish_drag();
}

void DocumentsTreeWidget::finish_drag() {
  edge_scroll_timer->stop();
  scroll_direction_ = 0;
  // Done while folders_only_ is still set, so the row gets the folder tint back first; leaving the
  // mode below then removes the tint from all folders.
  _clear_drop_highlight();
  const bool was_active = drag_active_;
  drag_active_ = false;
  exit_folders_only_drag_mode();
  // Sent only if a drag was really active, so calling finish_drag again does not report a second
  // end.
  if (was_active) emit drag_state_changed(false);
  if (!saved_expanded_.isEmpty()) {
    // The member is emptied before the restore starts, so the loader callbacks run by it already
    // find no saved state.
    const QSet<QString> paths = saved_expanded_;
    saved_expanded_.clear();
    _restore_expanded_paths(paths);
  }
}

void DocumentsTreeWidget::_restore_expanded_paths(const QSet<QString>& paths) {
  if (paths.isEmpty()) return;
  setUpdatesEnabled(false);
  std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
    if (kind_of(item) != QLatin1String(FOLDER)) return;
    if (paths.contains(item->data(0, DOC_FOLDER_PATH_ROLE).toString())) {
      // Loaded even if it has rows already. The children are visited only afterwards, through
      // child(i), since the loader may have replaced them.
      _load(item);
      item->setExpanded(true);
    } else {
      item->setExpanded(false);
    }
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
  };
  for (int i = 0; i < topLevelItemCount(); ++i) visit(topLevelItem(i));
  setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- folders-only view

void DocumentsTreeWidget::_tint_folder(QTreeWidgetItem* item, bool on) {
  // An empty brush takes the row's own background away, so the view paints it as usual.
  item->setBackground(0, on ? QBrush(kFolderTint) : QBrush());
  QFont font = item->font(0);
  font.setBold(on);
  item->setFont(0, font);
}

void DocumentsTreeWidget::enter_folders_only_drag_mode() {
  folders_only_ = true;
  setUpdatesEnabled(false);
  QTreeWidgetItem* first_folder = nullptr;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = topLevelItem(i);
    if (kind_of(top) != QLatin1String(FOLDER)) {
      // Files at the top level are hidden here; those inside folders are hidden by the walk below,
      // so they stay out of sight when a folder is opened during the drag.
      top->setHidden(true);
      continue;
    }
    if (!first_folder) first_folder = top;
    top->setExpanded(false);
    _tint_folder(top, true);
    for (int c = 0; c < top->childCount(); ++c)
      walk(top->child(c),
           [](QTreeWidgetItem* item) { item->setHidden(kind_of(item) != QLatin1String(FOLDER)); });
  }
  setUpdatesEnabled(true);
  if (first_folder) scrollToItem(first_folder, QAbstractItemView::PositionAtTop);
}

void DocumentsTreeWidget::exit_folders_only_drag_mode() {
  folders_only_ = false;
  for (int i = 0; i < topLevelItemCount(); ++i)
    walk(topLevelItem(i), [this](QTreeWidgetItem* item) {
      // Shows every row again except placeholders, whatever hid it.
      item->setHidden(kind_of(item) == QLatin1String("placeholder"));
      if (kind_of(item) != QLatin1String(FOLDER)) return;
      _tint_folder(item, false);
      // A label still stashed by a highlight is put back here, and the role emptied so that it is
      // not restored twice.
      const QString kept = item->data(0, DOC_DROP_HINT_ROLE).toString();
      if (!kept.isEmpty()) {
        item->setText(0, kept);
        item->setData(0, DOC_DROP_HINT_ROLE, QString());
      }
    });
}

// ---------------------------------------------------------------- drop target highlight

void DocumentsTreeWidget::set_drop_highlight(QTreeWidgetItem* item) {
  // Drag moves arrive in quick succession over the same row; without this return each one would
  // restore, relabel and reopen the folder.
  if (item && item == highlighted()) return;
  _clear_drop_highlight();
  if (kind_of(item) != QLatin1String(FOLDER)) return;
  // The shown label is stashed only if none is, so a text that already has the hint prefix cannot
  // replace the real one.
  if (item->data(0, DOC_DROP_HINT_ROLE).toString().isEmpty())
    item->setData(0, DOC_DROP_HINT_ROLE, item->text(0));
  QString label = item->data(0, DOC_BARE_LABEL_ROLE).toString();
  if (label.isEmpty()) label = item->data(0, DOC_DROP_HINT_ROLE).toString();
  item->setText(0, drop_hint_prefix_ + label);
  item->setBackground(0, QBrush(kDropHighlight));
  highlighted_ = QPersistentModelIndex(indexFromItem(item));
  // Outside a drag's folders-only view the highlight changes the row's looks but opens nothing.
  if (!folders_only_) return;
  if (needs_loading(item)) _load(item);
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    if (kind_of(child) == QLatin1String(FOLDER)) {
      child->setHidden(false);
      // Subfolders are shown closed, so the pointer opens the tree one level at a time.
      child->setExpanded(false);
      _tint_folder(child, true);
    } else {
      child->setHidden(true);
    }
  }
}

void DocumentsTreeWidget::_clear_drop_highlight() {
  QTreeWidgetItem* item = highlighted();
  // The index is reset after the item is fetched; if the row has been removed meanwhile, the index
  // is invalid, the item null and there is nothing to restore.
  highlighted_ = QPersistentModelIndex();
  if (!item) return;
  item->setBackground(0, folders_only_ ? QBrush(kFolderTint) : QBrush());
  const QString kept = item->data(0, DOC_DROP_HINT_ROLE).toString();
  if (!kept.isEmpty()) item->setText(0, kept);
  item->setData(0, DOC_DROP_HINT_ROLE, QString());
}

// ---------------------------------------------------------------- edge scrolling

void DocumentsTreeWidget::update_edge_scroll(const QPoint& pos) {
  const int height = viewport()->height();
  // With a viewport 400 high, y from 0 to 47 scrolls up, 48 to 352 not at all and 353 onwards
  // down.
  if (pos.y() < EDGE_SCROLL_MARGIN)
    scroll_direction_ = -1;
  else if (pos.y() > height - EDGE_SCROLL_MARGIN)
    scroll_direction_ = 1;
  else
    scroll_direction_ = 0;
  if (scroll_direction_ == 0)
    edge_scroll_timer->stop();
  else if (!edge_scroll_timer->isActive())
    edge_scroll_timer->start();
}

void DocumentsTreeWidget::edge_scroll_tick() {
  // drag_active_ is set only by begin_drag_state, so for a drag from elsewhere the tick stops the
  // timer instead of scrolling.
  if (!drag_active_ || scroll_direction_ == 0) {
    edge_scroll_timer->stop();
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  // The scroll bar keeps the value within its range, so no check is needed at the top or bottom.
  bar->setValue(bar->value() + scroll_direction_ * EDGE_SCROLL_STEP);
}

// ---------------------------------------------------------------- drops

bool DocumentsTreeWidget::_accepts(const QMimeData* data) const {
  // Looks at the formats only; whether the path may be used is decided at the drop.
  return data && (data->hasFormat(CASE_FILE_MIME) || data->hasUrls());
}

void DocumentsTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!_accepts(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void DocumentsTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!_accepts(event->mimeData())) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Runs before the row is looked up, so scrolling also works over empty space and between
  // folders.
  update_edge_scroll(pos);
  QTreeWidgetItem* item = itemAt(pos);
  if (kind_of(item) == QLatin1String(FOLDER)) {
    set_drop_highlight(item);
    event->setDropAction(Qt::MoveAction);
  } else {
    _clear_drop_highlight();
    event->setDropAction(Qt::IgnoreAction);
  }
  event->accept();
}

void DocumentsTreeWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  edge_scroll_timer->stop();
  scroll_direction_ = 0;
  _clear_drop_highlight();
  event->accept();
}

void DocumentsTreeWidget::dropEvent(QDropEvent* event) {
  edge_scroll_timer->stop();
  scroll_direction_ = 0;
  // The base class is not called here, so QTreeWidget does not move any row itself.
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  const QMimeData* data = event->mimeData();
  QString source = source_path_of(data);
  // The case-file format names a row of this case; anything else is a file from outside,
  // which must at least exist as a file before anyone is asked about moving it.
  if (!source.isEmpty()) {
    const bool from_case = data->hasFormat(CASE_FILE_MIME);
    // Without a source check a case path passes as it is. A refused source is emptied, which leads
    // to the same rejection below as a drop without a path.
    if (from_case ? (source_check_ && !source_check_(source)) : !QFileInfo(source).isFile()) source.clear();
  }
  _clear_drop_highlight();
  const QString folder =
      kind_of(item) == QLatin1String(FOLDER) ? item->data(0, DOC_FOLDER_PATH_ROLE).toString() : QString();
  // An empty folder path covers a drop on a file, on empty space or on a folder row that carries
  // no path.
  const bool destination_ok = !folder.isEmpty() && (!destination_check_ || destination_check_(folder));
  if (source.isEmpty() || !destination_ok) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  emit move_file_to_folder_requested(source, folder);
}
