#pragma once
// The texts of the Documents section's rows: a file's with its kind or the active
// marker, a folder's with its counts of folders and files (or that it cannot be read),
// and names kept in their own order in a right-to-left language. Folder rows are made
// and relabelled from what their folder holds on disk now.
#include <QFileInfoList>
#include <QString>

#include "smart_workspace/domain/translator.h"

class QTreeWidgetItem;
class QWidget;

class DocumentsRowTexts {
 public:
  // The mark a folder row that cannot be listed carries (at Qt::UserRole + 10); search passes it by.
  static constexpr const char* UNREADABLE = "unreadable";

  explicit DocumentsRowTexts(sw::Translator translator);

  // The tree whose direction decides how a folder's counts are kept together.
  void set_direction_of(const QWidget* tree) { direction_of_ = tree; }
  QString t(const QString& key) const;
  // A file, folder or case name as rows and status lines show it: in a right-to-left
  // language or tree in its own order ("החלטה 12.03.2026.pdf").
  QString shown_name(const QString& name) const;
  QString file_row(const QString& kind, const QString& label, bool active) const;
  QString folder_row(const QString& label, bool open, int folders, int files) const;
  // A closed folder row with its counts, and a placeholder child when it holds anything.
  QTreeWidgetItem* make_folder_row(const QString& path, const QString& label) const;
  void relabel_folder(QTreeWidgetItem* item, bool open) const;
  // The same from the folder's entries read already (`ok` false: it could not be read).
  // A row whose text holds is left untouched: the view measures each row set again.
  void relabel_folder(QTreeWidgetItem* item, bool open, const QFileInfoList& entries, bool ok) const;

  // Direct entries of a folder that the tree shows: no hidden names, folders, and files
  // the case takes in. `ok` is false when the folder cannot be listed.
  static QFileInfoList visible_entries(const QString& folder, bool* ok);
  // The same, counted: the folders the rows have read from disk so far.
  QFileInfoList entries_of(const QString& folder, bool* ok) const;
  int folders_read() const { return folders_read_; }

 private:
  sw::Translator translator_;
  const QWidget* direction_of_ = nullptr;
  mutable int folders_read_ = 0;
};
