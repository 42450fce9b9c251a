#pragma once
// The Documents section's menus: the add menu (a file, a folder, a new sub-folder) with
// the folder the addition goes to, and the right-click menu of a row (open, add, expand,
// lifecycle status, version history, attach, rename, delete). It keeps the destination
// the last add request named until the controller's file operations take it; every
// choice leaves as one of the section's signals.
#include <QString>
#include <optional>

class PanelDocumentsSection;
class QMenu;
class QPoint;
class QTreeWidgetItem;

class DocumentsMenus {
 public:
  explicit DocumentsMenus(PanelDocumentsSection& section) : section_(section) {}

  // The folder the last add request named (none: the case's folder), once.
  std::optional<QString> take_add_destination();
  // The folder an addition from the row goes to (the current row when null): a folder
  // row's own, a file row's folder, else the case's folder.
  std::optional<QString> target_folder_of(QTreeWidgetItem* item) const;
  void populate_add_menu(QMenu* menu, const std::optional<QString>& destination);
  // The right-click menu at a position of the tree's viewport; the caller shows and
  // deletes it. None on a row that names no file.
  QMenu* build_context_menu(const QPoint& position);

 private:
  void _request_add(void (PanelDocumentsSection::*signal)(), const std::optional<QString>& destination);

  PanelDocumentsSection& section_;
  std::optional<QString> add_destination_;
};
