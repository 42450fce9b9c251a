// The Documents tree brought to freshly built rows, changing only the rows that differ.
#include "smart_workspace/presentation/views/panel/documents_tree_update.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileInfoList>
#include <QMultiHash>
#include <QSet>
#include <QSignalBlocker>
#include <utility>

#include "smart_workspace/presentation/views/panel/documents_row_texts.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"

namespace {

using Tree = DocumentsTreeWidget;

const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");
const QString kPlaceholder = QStringLiteral("placeholder");

// What a row stands for: its kind and its path.
QString row_key(const QTreeWidgetItem* item) {
  const QString kind = Tree::kind_of(item);
  if (kind == kFolder) return kind + QLatin1Char(':') + item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  if (kind == kFile) return kind + QLatin1Char(':') + item->data(0, Tree::DOC_FILE_PATH_ROLE).toString();
  return kind;
}

}  // namespace

QString DocumentsTreeUpdate::file_stamp(const QFileInfo& info) {
  return QString::number(info.size()) + QLatin1Char(':') +
         QString::number(info.lastModified().toMSecsSinceEpoch());
}

DocumentsTreeUpdate::DocumentsTreeUpdate(DocumentsTreeWidget* tree, const DocumentsRowTexts& texts,
                                         std::optional<QHash<QString, QString>> links, FolderRows folder_rows,
                                         FolderLoader load_folder)
    : tree_(tree),
      texts_(texts),
      links_(std::move(links)),
      folder_rows_(std::move(folder_rows)),
      load_folder_(std::move(load_folder)) {}

void DocumentsTreeUpdate::merge_rows(QTreeWidgetItem* parent, const QList<QTreeWidgetItem*>& fresh) {
  auto count = [&] { return parent ? parent->childCount() : tree_->topLevelItemCount(); };
  auto at = [&](int i) { return parent ? parent->child(i) : tree_->topLevelItem(i); };
  auto index_of = [&](QTreeWidgetItem* item) {
    return parent ? parent->indexOfChild(item) : tree_->indexOfTopLevelItem(item);
  };
  auto take = [&](int i) { return parent ? parent->takeChild(i) : tree_->takeTopLevelItem(i); };
  auto insert = [&](int i, QTreeWidgetItem* item) {
    if (parent)
      parent->insertChild(i, item);
    else
      tree_->insertTopLevelItem(i, item);
  };

  QMultiHash<QString, QTreeWidgetItem*> shown;
  for (int i = count() - 1; i >= 0; --i) shown.insert(row_key(at(i)), at(i));
  QList<QTreeWidgetItem*> kept;
  kept.reserve(fresh.size());
  QSet<QTreeWidgetItem*> staying;
  for (QTreeWidgetItem* row : fresh) {
    QTreeWidgetItem* match = nullptr;
    const auto found = shown.find(row_key(row));
    if (found != shown.end()) {
      match = found.value();
      shown.erase(found);
      staying.insert(match);
    }
    kept << match;
  }
  for (int i = count() - 1; i >= 0; --i)
    if (!staying.contains(at(i))) delete at(i);

  for (int i = 0; i < fresh.size(); ++i) {
    QTreeWidgetItem* row = kept[i];
    if (!row) {
      insert(i, fresh[i]);
      continue;
    }
    if (at(i) != row) {
      // Moving a row closes it and its folders in the view: they are opened again as they were.
      QList<QTreeWidgetItem*> open;
      Tree::walk_rows(row, [&open](QTreeWidgetItem* item) {
        if (item->isExpanded()) open << item;
      });
      const bool current = tree_->currentItem() == row;
      insert(i, take(index_of(row)));
      const QSignalBlocker block(tree_);
      for (QTreeWidgetItem* item : std::as_const(open)) item->setExpanded(true);
      if (current) tree_->setCurrentItem(row);
    }
    merge_row(row, fresh[i]);
  }
}

void DocumentsTreeUpdate::merge_row(QTreeWidgetItem* row, QTreeWidgetItem* fresh) {
  static const int roles[] = {Qt::DisplayRole,
                              Tree::DOC_ITEM_TYPE_ROLE,
                              Tree::DOC_FILE_PATH_ROLE,
                              Tree::DOC_FOLDER_PATH_ROLE,
                              Tree::DOC_BARE_LABEL_ROLE,
                              Tree::DOC_DROP_HINT_ROLE,
                              MIME_KIND_ROLE,
                              FILE_STAMP_ROLE,
                              Qt::UserRole,
                              257,
                              Qt::UserRole + 10};
  const bool open_folder = Tree::kind_of(row) == kFolder && row->isExpanded();
  for (const int role : roles) {
    // An open folder's label and mark are its own (its counts read once, below): set
    // from the closed row first, each would be measured twice.
    if (open_folder && (role == Qt::DisplayRole || role == Qt::UserRole + 10)) continue;
    const QVariant value = fresh->data(0, role);
    if (row->data(0, role) != value) row->setData(0, role, value);
  }
  if (open_folder) {
    // A folder gone keeps the fresh row's label, as before it was read apart.
    if (!update_open_folder(row) && row->text(0) != fresh->text(0)) row->setText(0, fresh->text(0));
  } else if (Tree::kind_of(row) == kFolder && !same_children(row, fresh)) {
    // A closed folder is loaded when opened, as in a tree built anew.
    qDeleteAll(row->takeChildren());
    row->addChildren(fresh->takeChildren());
  }
  delete fresh;
}

bool DocumentsTreeUpdate::same_children(const QTreeWidgetItem* row, const QTreeWidgetItem* fresh) {
  // A closed folder's placeholder kept as it is: taking and putting rows makes the view
  // lay itself out again.
  if (row->childCount() != fresh->childCount() || row->childCount() > 1) return false;
  if (row->childCount() == 0) return true;
  const QTreeWidgetItem* mine = row->child(0);
  return Tree::kind_of(mine) == kPlaceholder && Tree::kind_of(fresh->child(0)) == kPlaceholder &&
         mine->childCount() == 0;
}

bool DocumentsTreeUpdate::update_open_folder(QTreeWidgetItem* row) {
  const QString path = row->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  bool ok = false;
  // Read once: what it holds tells whether its rows hold and gives its counts.
  const QFileInfoList entries = links_ ? texts_.entries_of(path, &ok) : QFileInfoList();
  if (ok && folder_rows_current(row, entries)) {
    // Its folders are looked at as a listing would have made them; an open one is read
    // once, as this one.
    for (int i = 0; i < row->childCount(); ++i) {
      QTreeWidgetItem* child = row->child(i);
      if (Tree::kind_of(child) != kFolder) continue;
      if (child->isExpanded())
        update_open_folder(child);
      else
        merge_row(child, texts_.make_folder_row(child->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString(),
                                                child->data(0, Tree::DOC_BARE_LABEL_ROLE).toString()));
    }
    texts_.relabel_folder(row, true, entries, ok);
    return true;
  }
  // Listed again; its rows that stay are kept.
  ok = false;
  const bool here = QFileInfo(path).isDir();
  const QList<QTreeWidgetItem*> rows = here ? folder_rows_(path, &ok) : QList<QTreeWidgetItem*>();
  if (ok) {
    merge_rows(row, rows);
    texts_.relabel_folder(row, true);
  } else {
    load_folder_(row);
  }
  return here;
}

bool DocumentsTreeUpdate::folder_rows_current(const QTreeWidgetItem* folder,
                                              const QFileInfoList& entries) const {
  if (!links_) return false;
  if (entries.size() != folder->childCount()) return false;
  QHash<QString, const QFileInfo*> on_disk;
  on_disk.reserve(entries.size());
  for (const QFileInfo& info : entries) on_disk.insert(info.fileName(), &info);
  for (int i = 0; i < folder->childCount(); ++i) {
    const QTreeWidgetItem* row = folder->child(i);
    const QString kind = Tree::kind_of(row);
    const auto entry = on_disk.constFind(row->data(0, Tree::DOC_BARE_LABEL_ROLE).toString());
    if (entry == on_disk.constEnd() || (kind != kFolder && kind != kFile) ||
        (*entry)->isDir() != (kind == kFolder))
      return false;
    if (kind == kFolder) continue;
    if (row->data(0, FILE_STAMP_ROLE).toString() != file_stamp(**entry)) return false;
    // New bytes, a link dropped or made, another document: the row's link is not the case's.
    const auto link = links_->constFind(row->data(0, Qt::UserRole).toString());
    if (link == links_->constEnd() || *link != row->data(0, 257).toString()) return false;
  }
  return true;
}
