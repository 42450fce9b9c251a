// The Documents section's add menu and the right-click menu of its rows.
#include "smart_workspace/presentation/views/panel/documents_menus.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <utility>

#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/panel/panel_documents_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel_host.h"

namespace {

using Tree = DocumentsTreeWidget;

const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");
const QString kPlaceholder = QStringLiteral("placeholder");

}  // namespace

// std::exchange empties the member as it reads it, so one stored destination serves one addition
// and a second take returns none.
std::optional<QString> DocumentsMenus::take_add_destination() {
  return std::exchange(add_destination_, std::nullopt);
}

// Falls through from the most exact answer to the least: a folder row's stored path, a file row's
// parent folder, then the bound case's folder. A folder or file row whose path is empty, like a
// row of another kind, ends at the case's folder. None comes back without a host, a service or a
// bound case, or when the service throws.
std::optional<QString> DocumentsMenus::target_folder_of(QTreeWidgetItem* item) const {
  if (!item) item = section_.documents_tree->currentItem();
  const QString kind = Tree::kind_of(item);
  if (kind == kFolder) {
    const QString folder = item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
    if (!folder.isEmpty()) return folder;
  }
  if (kind == kFile) {
    const QString file = item->data(0, Tree::DOC_FILE_PATH_ROLE).toString();
    if (!file.isEmpty()) {
      // The parent is taken from the resolved path when there is one, else from the path as
      // stored. absolutePath() drops the file name, so /cases/a/x.pdf gives /cases/a.
      const auto full = sw::resolve_existing_or_not(QFileInfo(file).absoluteFilePath());
      return QFileInfo(full.value_or(file)).absolutePath();
    }
  }
  sw::WorkspaceService* service = section_.host_ ? section_.host_->case_service() : nullptr;
  if (!service || !section_.workspace_id_) return std::nullopt;
  try {
    return service->get_case_folder_path(*section_.workspace_id_);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void DocumentsMenus::_request_add(void (PanelDocumentsSection::*signal)(),
                                  const std::optional<QString>& destination) {
  // Stored before the signal goes out, because a directly connected slot runs inside the emit and
  // may take the destination there. Without a named destination the current row is looked up now,
  // when the entry is chosen, not when the menu was built. An untaken destination stays until the
  // next request replaces it.
  add_destination_ = destination ? destination : target_folder_of(nullptr);
  emit(section_.*signal)();
}

void DocumentsMenus::populate_add_menu(QMenu* menu, const std::optional<QString>& destination) {
  const std::pair<const char*, void (PanelDocumentsSection::*)()> entries[] = {
      {"WS add file to case", &PanelDocumentsSection::add_case_files_requested},
      {"WS add folder to case", &PanelDocumentsSection::index_case_folder_requested},
      {"WS create case folder", &PanelDocumentsSection::create_case_subfolder_requested},
  };
  for (const auto& [key, signal] : entries) {
    QAction* action = menu->addAction(section_.t(QString::fromLatin1(key)));
    // The lambda outlives this call, so it holds its own copy of the destination. signal = signal
    // makes a plain variable of the structured binding, which C++17 does not let a lambda capture
    // directly. With section_ as context object, the connection ends when the section is
    // destroyed.
    QObject::connect(action, &QAction::triggered, &section_, [this, signal = signal, destination] {
      platform::guarded("panel-documents-add-entry", [&] { _request_add(signal, destination); });
    });
  }
}

QMenu* DocumentsMenus::build_context_menu(const QPoint& position) {
  DocumentsTreeWidget* tree = section_.documents_tree;
  QTreeWidgetItem* item = tree->itemAt(position);
  // The row under the pointer becomes current first, so the menu and a later
  // target_folder_of(nullptr) speak of the same row. A click on an empty spot leaves the earlier
  // current row as it was.
  if (item) tree->setCurrentItem(item);
  const QString kind = Tree::kind_of(item);
  sw::WorkspaceService* service = section_.host_ ? section_.host_->case_service() : nullptr;
  auto* menu = new QMenu(&section_);
  auto add_submenu = [&](const std::optional<QString>& destination) {
    QMenu* sub = menu->addMenu(section_.t(QStringLiteral("WS add documents")));
    populate_add_menu(sub, destination);
  };
  if (!item || kind == kPlaceholder) {
    // On an empty spot this still follows the current row: with a file of /cases/a current, the
    // addition goes to /cases/a. A placeholder was made current above and is neither folder nor
    // file, so there the case's folder is used.
    add_submenu(target_folder_of(nullptr));
    QAction* reply = menu->addAction(section_.t(QStringLiteral("WS tool generate legal reply")));
    QObject::connect(reply, &QAction::triggered, &section_,
                     &PanelDocumentsSection::generate_legal_reply_requested);
    return menu;
  }
  if (kind == kFolder) {
    const QString folder = item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
    add_submenu(folder.isEmpty() ? target_folder_of(item) : std::optional<QString>(folder));
    QAction* expand = menu->addAction(section_.t(QStringLiteral("WS expand folder")));
    QObject::connect(expand, &QAction::triggered, &section_, [this, item] {
      platform::guarded("panel-documents-expand-entry", [&] {
        // Setting an open row to expanded again changes nothing in Qt, so its children are filled
        // directly; a closed row only has to be opened.
        if (item->isExpanded())
          section_._populate_folder_children(item, true);
        else
          item->setExpanded(true);
      });
    });
    bool deletable = false;
    if (!folder.isEmpty() && section_.workspace_id_ && service) {
      try {
        // The delete entry appears only on a clear yes from the service. A missing path, case or
        // service, or an exception, leaves it out.
        deletable = service->can_delete_case_folder(*section_.workspace_id_, folder);
      } catch (const std::exception&) {
        deletable = false;
      }
    }
    if (deletable) {
      QAction* remove = menu->addAction(section_.t(QStringLiteral("WS delete folder from case")));
      QObject::connect(remove, &QAction::triggered, &section_,
                       [this, folder] { emit section_.remove_folder_requested(folder); });
    }
    return menu;
  }
  const QString path = item->data(0, Tree::DOC_FILE_PATH_ROLE).toString();
  const QString digest = item->data(0, Qt::UserRole).toString();
  // 257 is Qt::UserRole + 1, the role next to the digest's.
  const QString logical = item->data(0, 257).toString();
  if (path.isEmpty() && digest.isEmpty()) {
    // The caller gets null and so has nothing to delete; without this the menu would stay with its
    // parent, the section, until that is destroyed.
    delete menu;
    return nullptr;
  }
  QAction* open = menu->addAction(section_.t(QStringLiteral("Open")));
  QObject::connect(open, &QAction::triggered, &section_, [this, item] {
    platform::guarded("panel-documents-open", [&] { section_._on_document_item_activated(item); });
  });
  add_submenu(target_folder_of(item));
  if (!logical.isEmpty() && !digest.isEmpty()) {
    QMenu* status = menu->addMenu(section_.t(QStringLiteral("Lifecycle set status")));
    for (const char* code : {"draft", "reviewed", "filed", "signed", "archived"}) {
      const QString value = QString::fromLatin1(code);
      // Only the label is capitalised, "draft" to "Draft"; the host receives the lower-case code.
      QAction* action = status->addAction(value.left(1).toUpper() + value.mid(1));
      QObject::connect(action, &QAction::triggered, &section_, [this, digest, value] {
        platform::guarded("panel-documents-lifecycle", [&] {
          if (section_.host_) section_.host_->set_case_document_lifecycle(digest, value);
        });
      });
    }
    QAction* history = menu->addAction(section_.t(QStringLiteral("Version history")));
    QObject::connect(history, &QAction::triggered, &section_, [this, digest] {
      platform::guarded("panel-documents-history", [&] {
        if (section_.host_) section_.host_->show_document_version_history(digest);
      });
    });
  }
  // A row inside a registered folder is in the case by its folder; only a loose file is
  // asked about, since that check reads the whole file for its digest.
  bool belongs = false;
  if (!path.isEmpty() && section_.workspace_id_ && service) {
    // A top-level row skips the folder test and goes to the service, since it has no folder row
    // above it.
    if (item->parent() && section_._inside_case_folders(path)) {
      belongs = true;
    } else {
      try {
        belongs = service->file_belongs_to_workspace(*section_.workspace_id_, path);
      } catch (const std::exception&) {
        belongs = false;
      }
    }
  }
  // A row with a digest but no path never gets here as belonging, so it offers no attach, rename
  // or delete. The entries copy path and digest, and so do not read the row again when chosen.
  if (belongs) {
    QAction* attach = menu->addAction(section_.t(QStringLiteral("WS attach to current")));
    QObject::connect(attach, &QAction::triggered, &section_,
                     [this, path] { emit section_.attach_to_current_document_requested(path); });
    QAction* rename = menu->addAction(section_.t(QStringLiteral("WS rename document")));
    QObject::connect(rename, &QAction::triggered, &section_,
                     [this, path, digest] { emit section_.rename_document_requested(path, digest); });
    QAction* remove = menu->addAction(section_.t(QStringLiteral("WS delete document from case")));
    QObject::connect(remove, &QAction::triggered, &section_,
                     [this, path, digest] { emit section_.remove_document_requested(path, digest); });
  }
  return menu;
}
