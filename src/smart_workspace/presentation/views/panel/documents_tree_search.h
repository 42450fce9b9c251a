#pragma once
// The search of the Documents section: a text filter over the tree's rows by their
// names. Closed folders are listed a few at a time so that a deep or slow case never
// holds the window; the filter applies once every folder it needs is listed. Listing a
// folder is the section's; the search only asks for it.
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <functional>

class DocumentsTreeWidget;
class QLineEdit;
class QTimer;
class QTreeWidgetItem;

class DocumentsTreeSearch : public QObject {
 public:
  static constexpr int DEBOUNCE_MS = 200;
  // Folders a search lists in one turn of the event loop.
  static constexpr int SLICE = 12;

  using FolderLister = std::function<void(QTreeWidgetItem*)>;
  // Runs a step as one build of the tree (its folders share their reads of the case).
  using AsOneBuild = std::function<void(const std::function<void()>&)>;

  // `opening_rows` is raised while the filter opens folders, so that the section does
  // not list them again.
  DocumentsTreeSearch(DocumentsTreeWidget* tree, QLineEdit* field, bool& opening_rows,
                      FolderLister list_folder, AsOneBuild as_one_build, QObject* parent);

  // Starts the filter for the field's text (what the debounce runs).
  void start();
  // Lists the next slice of folders; the filter applies after the last one.
  void slice();
  // Lists every folder the running search still needs and applies it at once.
  void finish();
  // Shows the rows whose names hold the needle, with the folders above them opened.
  void apply(const QString& needle);
  // The folders still to list are forgotten (the tree is built anew).
  void drop_queue() { queue_.clear(); }
  bool running() const { return !queue_.isEmpty(); }
  const QString& needle() const { return needle_; }
  QTimer* debounce_timer() const { return debounce_timer_; }
  QTimer* slice_timer() const { return slice_timer_; }

 private:
  DocumentsTreeWidget* tree_;
  QLineEdit* field_;
  bool& opening_rows_;
  FolderLister list_folder_;
  AsOneBuild as_one_build_;
  QTimer* debounce_timer_ = nullptr;  // of the search field
  QTimer* slice_timer_ = nullptr;     // lists the next folders of a search
  QList<QPersistentModelIndex> queue_;
  QString needle_;
};
