// Case service: construction, the case folder, the activity log, the cloud outbox
// and the digest cache every family uses.
#include "smart_workspace/application/workspace_service.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

// Ties the repositories over one local store into the case service: it locates case folders,
// fingerprints documents and queues changes for the cloud. Digests are cached by path and file
// state, and the cache and its counter share one mutex. The outbox methods return at once while
// sync is off. Before a case is queued, its folder decides whether it counts as a catalogue root,
// which is uploaded, or as nested, which is removed from the catalogue.
const QString PENDING_FINGERPRINT_PREFIX = QStringLiteral("pending:");
const QString CASE_CATALOG_ENTITY_PREFIX = QStringLiteral("case-catalog:");

// Builds the catalogue entry from the case's metadata and description markers. A case with neither
// a name nor a usable folder name yields nothing, and queue_case_catalog then queues nothing.
std::optional<CaseCatalogEntry> case_catalog_entry_of(const Workspace& workspace) {
  const auto folder = get_folder_path(workspace.metadata.description);
  QString name = workspace.metadata.name.trimmed();
  // cleanPath removes a trailing slash, after which fileName would be empty: "/cases/A12/" becomes
  // "/cases/A12" and gives "A12".
  if (name.isEmpty() && folder) name = QFileInfo(QDir::cleanPath(*folder)).fileName();
  if (name.isEmpty()) return std::nullopt;
  ClientIdentity identity;
  // An unreadable identity marker costs the entry only its file number and client name; the case
  // is still catalogued.
  try {
    if (const auto raw = get_client_identity_raw(workspace.metadata.description))
      identity = decode_client_identity_marker(*raw);
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC", QStringLiteral("Client identity of %1 unreadable: %2")
                                    .arg(workspace.workspace_id(), QString::fromUtf8(e.what())));
    identity = ClientIdentity();
  }
  CaseCatalogEntry entry;
  entry.workspace_id = workspace.workspace_id();
  entry.case_name = name;
  entry.case_folder_path = folder;
  if (const QString fingerprint = workspace.document_fingerprint().trimmed(); !fingerprint.isEmpty())
    entry.document_fingerprint = fingerprint;
  if (!identity.file_number.isEmpty()) entry.file_number = identity.file_number;
  if (!identity.client_name.isEmpty()) entry.client_name = identity.client_name;
  // Versions below 1 are raised to 1, so a stored 0 is sent as 1 and a stored 3 stays 3.
  entry.version = std::max(1, workspace.metadata.version);
  return entry;
}

// Stands in for a document digest and is told apart by its prefix alone: case "42" gets
// "pending:42".
QString pending_fingerprint(const QString& workspace_id) { return PENDING_FINGERPRINT_PREFIX + workspace_id; }
bool is_pending_fingerprint(const QString& fingerprint) {
  return fingerprint.startsWith(PENDING_FINGERPRINT_PREFIX);
}

QString MissingDocumentLocation::device_display_name() const {
  return DeviceInfo{device_id, device_label, device_platform}.display_name();
}

// A missing store or registry is replaced by a new one, while a missing cloud service stays null
// and turns sync off. The repositories are built from store_, so the class must declare store_
// before them, since members are initialised in declaration order.
WorkspaceService::WorkspaceService(WorkspaceServiceParts parts)
    : store_(parts.store ? *parts.store : LocalStore()),
      workspaces_(store_),
      documents_(store_),
      folder_links_(store_),
      tasks_(store_),
      deadlines_(store_),
      notes_(store_),
      tags_(store_),
      activities_(store_),
      paths_(store_),
      dismissals_(store_),
      registry_(parts.fingerprint_registry ? parts.fingerprint_registry
                                           : std::make_shared<FingerprintRegistry>()),
      cloud_(std::move(parts.cloud_sync_service)) {}

std::optional<DeviceInfo> WorkspaceService::describe_device(const std::optional<QString>& device_id) const {
  return DeviceDirectory(store_).describe(device_id);
}

// Prefers the folder marker in the description and falls back to the primary folder link. Either
// counts only if it resolves to an existing directory, so a marker for a vanished folder does not
// hide a working link.
std::optional<QString> WorkspaceService::get_case_folder_path(const QString& workspace_id) const {
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  if (const auto marker = get_folder_path(workspace->metadata.description)) {
    const auto resolved = resolve_existing_or_not(*marker);
    if (resolved && QFileInfo(*resolved).isDir()) return resolved;
  }
  for (const FolderLink& link : folder_links_.list_for_workspace(workspace_id)) {
    if (!link.is_primary) continue;
    const auto resolved = resolve_existing_or_not(link.folder_path);
    if (resolved && QFileInfo(*resolved).isDir()) return resolved;
    // Only the first primary link is tried, even if its folder is gone.
    break;
  }
  return std::nullopt;
}

Activity WorkspaceService::log_activity(const QString& workspace_id, ActivityType type,
                                        const QString& summary) const {
  return activities_.add(workspace_id, type, summary);
}

int WorkspaceService::digests_computed() const {
  std::lock_guard<std::mutex> lock(digest_mutex_);
  return digests_computed_;
}

namespace {

// Describes a file's state by size, modification time in nanoseconds and inode, so a rewrite or
// replacement normally changes the key. A time of 5 s and 20 ns becomes 5000000020. Missing paths
// and directories give nothing.
std::optional<std::tuple<qint64, qint64, quint64>> stat_key(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const qint64 mtime_ns = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return std::make_tuple(static_cast<qint64>(st.st_size), mtime_ns, static_cast<quint64>(st.st_ino));
}

}  // namespace

// Hashes the resolved file unless its current state is already cached; name and type come from the
// path as given. The lock is released during hashing, so a large file does not hold up other
// callers, though two threads may both hash the same file.
DocumentIdentity WorkspaceService::identity_for(const QString& file_path) {
  const auto resolved = resolve_existing_or_not(file_path);
  const auto before = resolved ? stat_key(*resolved) : std::nullopt;
  if (!before) throw FileNotFoundError(QStringLiteral("Document not found: %1").arg(file_path));
  const DigestKey key{*resolved, std::get<0>(*before), std::get<1>(*before), std::get<2>(*before)};
  const QString name = QFileInfo(file_path).fileName();
  {
    std::lock_guard<std::mutex> lock(digest_mutex_);
    const auto it = digest_cache_.constFind(key);
    if (it != digest_cache_.constEnd())
      return DocumentIdentity(DocumentFingerprint(*it), calculator_.detect_type(file_path), name);
  }
  DocumentFingerprint fingerprint = calculator_.compute(*resolved);
  const QString digest = fingerprint.value();
  // A file that changed while it was read is not remembered under the old stamp.
  const auto after = stat_key(*resolved);
  std::lock_guard<std::mutex> lock(digest_mutex_);
  // Counts finished computations, including those whose result is not cached.
  ++digests_computed_;
  if (after && *after == *before) digest_cache_.insert(key, digest);
  return DocumentIdentity(std::move(fingerprint), calculator_.detect_type(file_path), name);
}

void WorkspaceService::record_path(const DocumentIdentity& identity, const QString& file_path) {
  registry_->register_identity(identity, file_path);
  paths_.upsert(identity, file_path);
}

// --- cloud outbox ---

bool WorkspaceService::sync_enabled() const { return cloud_ && cloud_->is_enabled(); }

// A deadline whose case cannot be loaded is still queued, with case name and folder unset.
void WorkspaceService::sync_deadline(const Deadline& deadline) {
  if (!sync_enabled()) return;
  const auto workspace = workspaces_.get(deadline.workspace_id);
  std::optional<QString> name;
  std::optional<QString> folder;
  if (workspace) {
    name = workspace->metadata.name;
    folder = get_folder_path(workspace->metadata.description);
  }
  cloud_->queue_deadline_upsert(deadline, name, folder);
}

void WorkspaceService::queue_deadline_delete(const QString& deadline_id) {
  if (!sync_enabled()) return;
  cloud_->queue_deadline_delete(deadline_id);
}

// Skips the pseudo cases, then queues a delete for a nested case or an upsert for a root. After an
// upsert, cases linked below the root are pruned from the catalogue.
void WorkspaceService::queue_case_catalog(const QString& workspace_id) {
  if (!sync_enabled()) return;
  const QString id = workspace_id.trimmed();
  if (id.isEmpty() || is_prepare_legal_reply_workspace(id)) return;
  const auto workspace = workspaces_.get(id);
  if (!workspace || is_remind_later_workspace(id, workspace->metadata.name)) return;
  if (!_is_catalog_case_root(id)) {
    _queue_nested_case_catalog_delete(id);
    return;
  }
  const auto entry = case_catalog_entry_of(*workspace);
  if (!entry) return;
  cloud_->queue_case_upsert(*entry);
  _prune_nested_case_catalog_under(id);
}

// A case without a folder, or whose folder has its own case marker, is a root. Otherwise the
// shallowest linked case containing the folder decides: with /c/A linked to case 1 and /c/A/sub to
// case 2, case 2 is nested.
bool WorkspaceService::_is_catalog_case_root(const QString& workspace_id) const {
  const auto folder = get_case_folder_path(workspace_id);
  if (!folder) return true;
  if (has_case_marker(*folder)) return true;
  const auto owner = folder_links_.find_shallowest_workspace_containing_path(*folder);
  return !owner || *owner == workspace_id;
}

void WorkspaceService::_queue_nested_case_catalog_delete(const QString& workspace_id) {
  if (!sync_enabled()) return;
  try {
    // Catalogue entries share the deadline delete queue, and the prefix keeps their ids apart from
    // deadline ids.
    cloud_->queue_deadline_delete(CASE_CATALOG_ENTITY_PREFIX + workspace_id);
  } catch (const std::exception&) {
    // The catalogue catches up at the next full sync.
  }
}

// Goes through all folder links and queues a delete for other cases strictly below the root's
// folder. A subfolder with its own case marker is kept, matching the test in
// _is_catalog_case_root.
void WorkspaceService::_prune_nested_case_catalog_under(const QString& root_workspace_id) {
  const auto root = get_case_folder_path(root_workspace_id);
  if (!root) return;
  for (const FolderLink& link : folder_links_.list_all()) {
    if (link.workspace_id == root_workspace_id) continue;
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (!folder || *folder == *root || !folder_contains(*root, *folder)) continue;
    if (has_case_marker(*folder)) continue;
    _queue_nested_case_catalog_delete(link.workspace_id);
  }
}

}  // namespace sw
