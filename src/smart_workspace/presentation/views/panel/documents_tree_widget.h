#pragma once
// The tree of the panel's Documents section. A file row can be dragged onto a folder
// row; while a drag runs only folder rows show, the folder under the pointer is
// highlighted and the view scrolls near its edges. A drop is reported as a move
// request and never moves anything itself. Loading a folder's rows is the owner's.
#include <QColor>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>

class QMimeData;
class QTimer;

// Measures the tree's rows. A row's emoji (a file's kind, a folder) is laid out once for
// each font, direction and state and the height kept: the view measures every row at each
// layout, and in Qt 6.4 each layout of a colour emoji decodes its picture again. The rest
// of the text is laid out as it is, and the height is what the whole text has.
class DocumentsRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Heights are measured again (a new font or style).
  void forget() const { kept_.clear(); }
  // Texts with an emoji measured whole so far.
  int emoji_texts_measured() const { return emoji_texts_measured_; }

 private:
  struct Kept {
    int height = 0;
    // The emoji's width less a space's, and what the row adds to its text's width.
    qreal extra_width = 0;
    int margin = 0;
  };
  mutable QHash<QString, Kept> kept_;
  mutable int emoji_texts_measured_ = 0;
};

class DocumentsTreeWidget : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int DOC_ITEM_TYPE_ROLE = 259;
  static constexpr int DOC_FILE_PATH_ROLE = 260;
  static constexpr int DOC_FOLDER_PATH_ROLE = 261;
  static constexpr int DOC_BARE_LABEL_ROLE = 262;
  static constexpr int DOC_DROP_HINT_ROLE = 263;
  static constexpr int EDGE_SCROLL_INTERVAL_MS = 30;
  static constexpr int EDGE_SCROLL_MARGIN = 48;
  static constexpr int EDGE_SCROLL_STEP = 28;
  static inline const QString CASE_FILE_MIME = QStringLiteral("application/x-tolvan-case-file");
  static inline const QString DEFAULT_DROP_HINT_PREFIX = QString::fromUtf8("\u2B07  ");

  explicit DocumentsTreeWidget(QWidget* parent = nullptr);

  using FolderLoader = std::function<void(QTreeWidgetItem*)>;
  using PathCheck = std::function<bool(const QString&)>;
  void set_folder_populate(FolderLoader loader) { folder_loader_ = std::move(loader); }
  // Which dragged source paths and destination folders a drop may name; without a
  // check every local path is taken.
  void set_drop_source_check(PathCheck check) { source_check_ = std::move(check); }
  void set_drop_destination_check(PathCheck check) { destination_check_ = std::move(check); }
  void set_drop_hint_prefix(const QString& prefix);
  const QString& drop_hint_prefix() const { return drop_hint_prefix_; }

  void expand_all_folders();
  void collapse_all_folders();
  void enter_folders_only_drag_mode();
  void exit_folders_only_drag_mode();

  static bool needs_loading(const QTreeWidgetItem* item);
  static QString kind_of(const QTreeWidgetItem* item);
  // Calls fn on item and on every row under it, depth first.
  template <typename F>
  static void walk_rows(QTreeWidgetItem* item, F&& fn) {
    if (!item) return;
    fn(item);
    for (int i = 0; i < item->childCount(); ++i) walk_rows(item->child(i), fn);
  }

  // The three formats a drag of a file row carries: the case-file format, a file URL
  // and plain text, all naming the same path.
  static QMimeData* make_case_file_mime(const QString& path);
  // The source path a drop names: the case-file payload when the drag carries that
  // format, else the first URL when it is a local file; empty otherwise.
  static QString source_path_of(const QMimeData* data);
  // A label cut to 39 characters and "…" when longer than 42.
  static QString drag_label_text(const QString& label);

  // Drag steps, reachable by tests (a real drag runs a nested event loop).
  bool begin_drag_state();  // false when the current row cannot be dragged
  void finish_drag();
  void set_drop_highlight(QTreeWidgetItem* item);
  void update_edge_scroll(const QPoint& viewport_pos);
  void edge_scroll_tick();

  bool drag_active() const { return drag_active_; }
  bool folders_only() const { return folders_only_; }
  int scroll_direction() const { return scroll_direction_; }
  QTreeWidgetItem* highlighted() const {
    return highlighted_.isValid() ? itemFromIndex(highlighted_) : nullptr;
  }
  const QSet<QString>& saved_expanded() const { return saved_expanded_; }
  QTimer* edge_scroll_timer = nullptr;

  QModelIndex index_of(const QTreeWidgetItem* item) const { return indexFromItem(item); }
  const DocumentsRowDelegate* row_delegate() const { return row_delegate_; }
  QTreeWidgetItem* item_at_index(const QModelIndex& index) const { return itemFromIndex(index); }

 signals:
  void move_file_to_folder_requested(const QString& source_path, const QString& destination_folder);
  void drag_state_changed(bool active);

 protected:
  void changeEvent(QEvent* event) override;
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void _restore_expanded_paths(const QSet<QString>& paths);
  void _clear_drop_highlight();
  QPixmap _make_drag_pixmap(const QTreeWidgetItem* item) const;
  void _load(QTreeWidgetItem* item);
  void _tint_folder(QTreeWidgetItem* item, bool on);
  QSet<QString> _open_folder_paths() const;
  bool _accepts(const QMimeData* data) const;

  DocumentsRowDelegate* row_delegate_ = nullptr;
  FolderLoader folder_loader_;
  PathCheck source_check_;
  PathCheck destination_check_;
  QString drop_hint_prefix_ = DEFAULT_DROP_HINT_PREFIX;
  bool drag_active_ = false;
  bool folders_only_ = false;
  QPersistentModelIndex highlighted_;  // survives rows removed under it
  QSet<QString> saved_expanded_;
  int scroll_direction_ = 0;
};
