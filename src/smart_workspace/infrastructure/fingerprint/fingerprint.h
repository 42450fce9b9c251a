#pragma once
// Document identity by content: the SHA-256 digest of a file's bytes. Paths are
// convenience data kept apart (the in-memory registry here, the known-paths table
// in the database).
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

#include "smart_workspace/domain/ids.h"

namespace sw {

extern const QString FINGERPRINT_ALGORITHM;  // "sha256"
inline constexpr int FINGERPRINT_CHUNK_SIZE = 65536;

enum class DocumentType { PDF, UNKNOWN };
QString to_text(DocumentType type);  // "pdf", "unknown"

class DocumentFingerprint {
 public:
  // Throws ValueError("Fingerprint value must not be empty.") for an empty value.
  explicit DocumentFingerprint(QString value, QString algorithm = FINGERPRINT_ALGORITHM,
                               std::optional<UtcTime> computed_at = std::nullopt);
  const QString& value() const { return value_; }
  const QString& algorithm() const { return algorithm_; }
  const UtcTime& computed_at() const { return computed_at_; }

 private:
  QString value_;
  QString algorithm_;
  UtcTime computed_at_;
};

class DocumentIdentity {
 public:
  DocumentIdentity(DocumentFingerprint fingerprint, DocumentType document_type, QString display_name,
                   std::optional<UtcTime> first_seen_at = std::nullopt)
      : fingerprint_(std::move(fingerprint)),
        document_type_(document_type),
        display_name_(std::move(display_name)),
        first_seen_at_(first_seen_at ? *first_seen_at : utc_now()) {}
  const DocumentFingerprint& fingerprint() const { return fingerprint_; }
  DocumentType document_type() const { return document_type_; }
  const QString& display_name() const { return display_name_; }
  const UtcTime& first_seen_at() const { return first_seen_at_; }
  const QString& fingerprint_value() const { return fingerprint_.value(); }

 private:
  DocumentFingerprint fingerprint_;
  DocumentType document_type_;
  QString display_name_;
  UtcTime first_seen_at_;
};

struct DocumentReference {
  QString fingerprint_value;
  DocumentType document_type = DocumentType::UNKNOWN;
  QString display_name;
  static DocumentReference from_identity(const DocumentIdentity& identity) {
    return {identity.fingerprint_value(), identity.document_type(), identity.display_name()};
  }
};

struct RegistryEntry {
  DocumentIdentity identity;
  QString last_known_path;  // absolute, links resolved
  UtcTime last_seen_at = utc_now();
};

// Stateless; any thread.
class FingerprintCalculator {
 public:
  DocumentType detect_type(const QString& file_path) const;
  // Digest of the file's current bytes. A path that is not a regular file throws
  // FileNotFoundError("Document not found: {path}"); a read error throws the
  // system's error (PermissionError or RuntimeError), never a partial digest.
  DocumentFingerprint compute(const QString& file_path) const;
  DocumentIdentity build_identity(const QString& file_path) const;
};

// Digest -> last known place, in memory, one per case service. Every operation holds
// the lock for its whole length (the folder-sync job uses it from a pool thread).
class FingerprintRegistry {
 public:
  // Keeps the identity registered first; takes the new path and time.
  RegistryEntry register_identity(const DocumentIdentity& identity, const QString& file_path);
  std::optional<RegistryEntry> get(const QString& digest) const;
  std::optional<QString> resolve_path(const QString& digest) const;
  std::optional<DocumentReference> to_reference(const QString& digest) const;
  bool contains(const QString& digest) const;
  bool remove(const QString& digest);

 private:
  mutable std::mutex mutex_;
  QHash<QString, RegistryEntry> entries_;
};

}  // namespace sw
