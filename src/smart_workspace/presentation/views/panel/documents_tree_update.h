#pragma once
// An update of the Documents tree to freshly built rows that changes only the rows that
// differ: rows that stay keep their place in the view, their opened folders and the
// selection. An open folder is read once and listed again only when its rows no longer
// show it as it is on disk and in the case; the open folders in it are looked at the
// same way. A row whose text holds is not set again.
#include <QFileInfoList>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DocumentsRowTexts;
class DocumentsTreeWidget;
class QTreeWidgetItem;

class DocumentsTreeUpdate {
 public:
  static constexpr int MIME_KIND_ROLE = 264;
  // A file row's size and time of change on disk when its folder was listed.
  static constexpr int FILE_STAMP_ROLE = 265;
  // What a file row is listed with: its size and time of change on disk.
  static QString file_stamp(const QFileInfo& info);

  // The rows of a folder's entries; `ok` false when it cannot be listed.
  using FolderRows = std::function<QList<QTreeWidgetItem*>(const QString& path, bool* ok)>;
  // Loads a folder row's children anew (one that can no longer be listed too).
  using FolderLoader = std::function<void(QTreeWidgetItem*)>;

  // links: the case's links now, digest to logical document (empty: none), by which an
  // open folder whose rows still hold is left as it is; none: every open folder is
  // listed again.
  DocumentsTreeUpdate(DocumentsTreeWidget* tree, const DocumentsRowTexts& texts,
                      std::optional<QHash<QString, QString>> links, FolderRows folder_rows,
                      FolderLoader load_folder);

  // Puts `fresh` (owned from here on) in place of the children of `parent` (the top
  // level when null), keeping the rows that stay and changing what differs in them.
  void merge_rows(QTreeWidgetItem* parent, const QList<QTreeWidgetItem*>& fresh);

 private:
  void merge_row(QTreeWidgetItem* row, QTreeWidgetItem* fresh);
  // An open folder listed again, its rows that stay kept; one whose rows still show it
  // is not, but the open folders in it are looked at the same way.
  // False when the folder is gone.
  bool update_open_folder(QTreeWidgetItem* row);
  // The rows of an open folder show it as it is: the same entries on disk, each file as
  // large and as old as when listed and still linked to the case as its row says.
  bool folder_rows_current(const QTreeWidgetItem* folder, const QFileInfoList& entries) const;
  // A closed folder row holds what a fresh one would: none, or its one placeholder.
  static bool same_children(const QTreeWidgetItem* row, const QTreeWidgetItem* fresh);

  DocumentsTreeWidget* tree_;
  const DocumentsRowTexts& texts_;
  std::optional<QHash<QString, QString>> links_;
  FolderRows folder_rows_;
  FolderLoader load_folder_;
};
