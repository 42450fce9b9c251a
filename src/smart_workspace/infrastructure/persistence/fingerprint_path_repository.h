#pragma once
// `fingerprint_paths`: where a file of each content was last seen, and on which machine.
#include <QHash>
#include <QStringList>
#include <optional>

#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct PathLocation {
  QString fingerprint;
  QString last_known_path;
  QString display_name;
  std::optional<QString> device_id;
  std::optional<QString> device_label;
  std::optional<QString> device_platform;
};

class FingerprintPathRepository {
 public:
  explicit FingerprintPathRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}

  // Records the resolved path with this machine's device values (and remembers the
  // device). A path that cannot be resolved throws RuntimeError before anything is written.
  void upsert(const DocumentIdentity& identity, const QString& file_path) const;
  std::optional<QString> get_path(const QString& fingerprint) const;
  // The known paths of many digests in one read (digests without a row are left out).
  QHash<QString, QString> get_paths(const QStringList& fingerprints) const;
  std::optional<PathLocation> get_location(const QString& fingerprint) const;
  // The digest seen last at the path as given or in its resolved form.
  std::optional<QString> get_fingerprint_for_path(const QString& path) const;

  // Every path a file of each digest was seen at (`document_paths`), by path; a file
  // equal to another keeps its own path here while the known path stays one.
  QHash<QString, QStringList> all_paths(const QStringList& fingerprints) const;
  // Records a further file of the digest without making it the known path.
  void record_copy(const QString& fingerprint, const QString& file_path) const;
  // The content last seen at the path, known path or further file.
  std::optional<QString> fingerprint_seen_at(const QString& path) const;
  // Every digest whose known path or further file is one of these paths, as written.
  QStringList fingerprints_at(const QStringList& paths) const;
  // Every digest whose known path or further file lies directly in this folder (not in
  // a folder inside it), as written.
  QStringList fingerprints_in(const QString& folder) const;
  // The path holds no file of any recorded content any more.
  void forget_path(const QString& file_path) const;

 private:
  LocalStore store_;
};

}  // namespace sw
