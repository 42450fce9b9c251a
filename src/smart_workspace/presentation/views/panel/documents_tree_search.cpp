/*
 * Filters a document tree by the text of a search field, first listing folders that have not been
 * loaded so that their files can match too. A change of text starts the debounce timer, start()
 * queues the folder rows, slice() lists a limited number per turn of the event loop, and apply()
 * hides or shows rows once the queue is empty. The queue holds persistent indexes because listing
 * can add or remove rows between turns.
 */
#include "smart_workspace/presentation/views/panel/documents_tree_search.h"

#include <QLineEdit>
#include <QTimer>
#include <utility>

#include "platform/guarded.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"

namespace {

using Tree = DocumentsTreeWidget;

const QString kFolder = QStringLiteral("folder");
const QString kPlaceholder = QStringLiteral("placeholder");

}  // namespace

DocumentsTreeSearch::DocumentsTreeSearch(DocumentsTreeWidget* tree, QLineEdit* field, bool& opening_rows,
                                         FolderLister list_folder, AsOneBuild as_one_build, QObject* parent)
    : QObject(parent),
      tree_(tree),
      field_(field),
      opening_rows_(opening_rows),
      list_folder_(std::move(list_folder)),
      as_one_build_(std::move(as_one_build)) {
  debounce_timer_ = new QTimer(this);
  debounce_timer_->setSingleShot(true);
  debounce_timer_->setInterval(DEBOUNCE_MS);
  slice_timer_ = new QTimer(this);
  slice_timer_->setSingleShot(true);
  slice_timer_->setInterval(0);
  // Starting a running timer restarts it, so the search waits for a pause in typing.
  connect(field_, &QLineEdit::textChanged, debounce_timer_, qOverload<>(&QTimer::start));
  connect(debounce_timer_, &QTimer::timeout, this,
          [this] { platform::guarded("panel-documents-search", [this] { start(); }); });
  connect(slice_timer_, &QTimer::timeout, this,
          [this] { platform::guarded("panel-documents-search-slice", [this] { slice(); }); });
}

void DocumentsTreeSearch::start() {
  debounce_timer_->stop();
  needle_ = field_->text().trimmed().toLower();
  queue_.clear();
  slice_timer_->stop();
  // An empty field shows the rows again without reading any folder; rows a search opened stay
  // open.
  if (needle_.isEmpty()) {
    apply(QString());
    return;
  }
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    Tree::walk_rows(tree_->topLevelItem(i), [this](QTreeWidgetItem* item) {
      if (Tree::kind_of(item) == kFolder && item->data(0, Qt::UserRole + 10).toString().isEmpty())
        queue_ << QPersistentModelIndex(tree_->index_of(item));
    });
  slice();
}

void DocumentsTreeSearch::slice() {
  as_one_build_([this] {
    int listed = 0;
    // Only folders that need loading count towards the limit; loaded ones just pass on their
    // subfolders.
    while (!queue_.isEmpty() && listed < SLICE) {
      const QPersistentModelIndex index = queue_.takeFirst();
      QTreeWidgetItem* item = index.isValid() ? tree_->item_at_index(index) : nullptr;
      if (!item) continue;
      if (Tree::needs_loading(item)) {
        list_folder_(item);
        ++listed;
        // Listing may have changed the rows around it: the row is taken again by its index.
        item = index.isValid() ? tree_->item_at_index(index) : nullptr;
        if (!item) continue;
      }
      for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (Tree::kind_of(child) == kFolder && child->data(0, Qt::UserRole + 10).toString().isEmpty())
          queue_ << QPersistentModelIndex(tree_->index_of(child));
      }
    }
  });
  if (!queue_.isEmpty()) {
    slice_timer_->start();
    return;
  }
  apply(needle_);
}

void DocumentsTreeSearch::finish() {
  // A pending search is started at once, then the remaining slices run without the event loop, so
  // the filter is applied on return.
  if (debounce_timer_->isActive()) start();
  while (!queue_.isEmpty()) slice();
  slice_timer_->stop();
}

void DocumentsTreeSearch::apply(const QString& needle) {
  opening_rows_ = true;
  tree_->setUpdatesEnabled(false);
  std::function<bool(QTreeWidgetItem*)> filter = [&](QTreeWidgetItem* item) -> bool {
    const QString kind = Tree::kind_of(item);
    if (kind == kPlaceholder) {
      item->setHidden(true);
      return false;
    }
    bool child_visible = false;
    // The recursive call stands left of ||, otherwise the first match would leave later siblings
    // unfiltered.
    for (int i = 0; i < item->childCount(); ++i) child_visible = filter(item->child(i)) || child_visible;
    QString label = item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString();
    if (label.isEmpty()) label = item->text(0);
    // A folder matching by its own name does not reveal its children: "brief" shows Briefs but
    // hides a.pdf inside it. The needle must already be lower case.
    const bool visible = needle.isEmpty() || child_visible || label.toLower().contains(needle);
    item->setHidden(!visible);
    if (visible && child_visible && !needle.isEmpty() && kind == kFolder && !item->isExpanded()) {
      item->setExpanded(true);
    }
    return visible;
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) filter(tree_->topLevelItem(i));
  tree_->setUpdatesEnabled(true);
  opening_rows_ = false;
}
