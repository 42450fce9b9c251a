#pragma once
// Folders bound to cases (`workspace_folder_links`) and the containment questions
// the case service asks of them.
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct FolderLink {
  QString link_id;
  QString workspace_id;
  QString folder_path;  // exactly as given (the case service passes resolved absolute paths)
  bool is_primary = false;
  UtcTime added_at = utc_now();
  std::optional<QString> label;
  std::optional<UtcTime> last_indexed_at;
};

class FolderLinkRepository {
 public:
  explicit FolderLinkRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  const LocalStore& store() const { return store_; }

  // A non-primary link; a path the case already links only takes the new
  // last_indexed_at (and the label when one is passed).
  FolderLink add_folder(const QString& workspace_id, const QString& folder_path,
                        const std::optional<QString>& label = std::nullopt) const;
  FolderLink upsert_primary(const QString& workspace_id, const QString& folder_path,
                            const std::optional<QString>& label = std::nullopt) const;
  // Every link, folder_path ascending.
  QList<FolderLink> list_all() const;
  // Exact text match, any case.
  std::optional<FolderLink> find_by_path(const QString& folder_path) const;
  // Primary first, then oldest first.
  QList<FolderLink> list_for_workspace(const QString& workspace_id) const;
  // The case of the deepest (or shallowest) linked folder that is the path or one of its
  // ancestors, comparing whole resolved components.
  std::optional<QString> find_workspace_containing_path(const QString& path) const;
  std::optional<QString> find_shallowest_workspace_containing_path(const QString& path) const;
  std::optional<QString> find_workspace_containing_file(const QString& file_path) const {
    return find_workspace_containing_path(file_path);
  }
  bool file_is_under_workspace_folders(const QString& workspace_id, const QString& file_path) const;

 private:
  LocalStore store_;
};

// Resolved absolute form of a path (links followed, "." and ".." collapsed); absent
// when it cannot be resolved (a loop of symbolic links).
std::optional<QString> resolve_existing_or_not(const QString& path);
// resolve_existing_or_not and "is a file" over many paths (a case's files): the folder
// part of each path is resolved and listed once, and each name is looked up in that
// listing; a link, a name of unknown type or a folder that cannot be listed is
// looked at on its own. A stat per file held the window for a case of thousands.
class PathResolver {
 public:
  virtual ~PathResolver() = default;
  std::optional<QString> resolve(const QString& path);
  // QFileInfo(path).isFile(): a regular file, or a link to one.
  bool is_file(const QString& path);

 protected:
  // The names of a folder with their dirent types; false when it cannot be listed.
  virtual bool list_folder(const QByteArray& folder, QHash<QByteArray, unsigned char>& types) const;

 private:
  struct Folder {
    QString resolved;
    bool listed = false;
    QHash<QByteArray, unsigned char> types;
  };
  // The folder part of an absolute path with a plain last name, or nothing.
  const Folder* folder_of(const QString& path, QString& name);
  QHash<QString, Folder> folders_;
};
// Whether `folder` is `path` or one of its ancestors (both resolved, whole components).
bool folder_contains(const QString& folder, const QString& path);

}  // namespace sw

Q_DECLARE_TYPEINFO(sw::FolderLink, Q_RELOCATABLE_TYPE);
