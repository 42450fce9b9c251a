/*
 * Identifies a document by the SHA-256 of its bytes and remembers where each digest was last seen.
 * build_identity() hashes the file through compute(), then adds a type taken from the file name's
 * suffix and a display name. The registry keys its entries by digest, so a renamed or moved file
 * with the same bytes updates its existing entry instead of adding one. Calculation keeps no state
 * between calls, while registry calls share one map behind a mutex and hand out copies.
 */
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/domain/document_kinds.h"

namespace sw {

const QString FINGERPRINT_ALGORITHM = QStringLiteral("sha256");

namespace {

// Reads are larger than the nominal chunk: fewer system calls on documents of
// hundreds of megabytes, memory still bounded.
constexpr size_t kReadBlock = 1 << 20;

// Closes the descriptor on every way out of compute(), including the throws in its read loop. A
// failed open leaves -1 here, which is skipped.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void throw_os_error(int err, const QString& path) {
  // The last two texts go into one arg() call, so a path containing something like "%2" is
  // inserted as it is and not taken for a placeholder.
  const QString text =
      QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), path);
  if (err == EACCES || err == EPERM) throw PermissionError(text);
  if (err == ENOENT) throw FileNotFoundError(QStringLiteral("Document not found: %1").arg(path));
  throw RuntimeError(text);
}

}  // namespace

QString to_text(DocumentType type) {
  return type == DocumentType::PDF ? QStringLiteral("pdf") : QStringLiteral("unknown");
}

DocumentFingerprint::DocumentFingerprint(QString value, QString algorithm, std::optional<UtcTime> computed_at)
    : value_(std::move(value)),
      algorithm_(std::move(algorithm)),
      computed_at_(computed_at ? *computed_at : utc_now()) {
  // Tests the member because the parameter has already been moved from.
  if (value_.isEmpty()) throw ValueError(QStringLiteral("Fingerprint value must not be empty."));
}

DocumentType FingerprintCalculator::detect_type(const QString& file_path) const {
  // Only the suffix decides; the file is not opened, so a missing path gets a type too.
  return PDF_EXTENSIONS().contains(file_suffix(file_path)) ? DocumentType::PDF : DocumentType::UNKNOWN;
}

DocumentFingerprint FingerprintCalculator::compute(const QString& file_path) const {
  const QByteArray native = QFile::encodeName(file_path);
  struct stat st {};
  // A folder can be opened read-only but not read, and opening a pipe could block, so anything but
  // a regular file stops here. stat() follows links, so a link to a regular file passes.
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
    throw FileNotFoundError(QStringLiteral("Document not found: %1").arg(file_path));

  FdCloser file{::open(native.constData(), O_RDONLY | O_CLOEXEC)};
  // The file can vanish or be refused after the stat() above, so the open has its own error path.
  if (file.fd < 0) throw_os_error(errno, file_path);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw RuntimeError(QStringLiteral("SHA-256 is not available"));

  std::vector<unsigned char> buffer(kReadBlock);
  while (true) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      throw_os_error(errno, file_path);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  // Two lowercase hex digits per byte: the 32-byte digest becomes 64 characters.
  const QString hex = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
  return DocumentFingerprint(hex, FINGERPRINT_ALGORITHM, utc_now());
}

DocumentIdentity FingerprintCalculator::build_identity(const QString& file_path) const {
  DocumentFingerprint fingerprint = compute(file_path);
  return DocumentIdentity(std::move(fingerprint), detect_type(file_path), QFileInfo(file_path).fileName(),
                          utc_now());
}

RegistryEntry FingerprintRegistry::register_identity(const DocumentIdentity& identity,
                                                     const QString& file_path) {
  // The path is resolved before the lock is taken, so file system work does not hold up other
  // threads.
  const QString resolved = platform::resolve_path(file_path);
  const UtcTime now = utc_now();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(identity.fingerprint_value());
  if (it == entries_.end()) {
    it = entries_.insert(identity.fingerprint_value(), RegistryEntry{identity, resolved, now});
  } else {
    // The stored identity stays untouched, so its display name and first-seen time remain those of
    // the first registration.
    it->last_known_path = resolved;
    it->last_seen_at = now;
  }
  return *it;
}

std::optional<RegistryEntry> FingerprintRegistry::get(const QString& digest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.constFind(digest);
  if (it == entries_.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> FingerprintRegistry::resolve_path(const QString& digest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.constFind(digest);
  if (it == entries_.constEnd()) return std::nullopt;
  return it->last_known_path;
}

std::optional<DocumentReference> FingerprintRegistry::to_reference(const QString& digest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.constFind(digest);
  if (it == entries_.constEnd()) return std::nullopt;
  return DocumentReference::from_identity(it->identity);
}

bool FingerprintRegistry::contains(const QString& digest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.contains(digest);
}

bool FingerprintRegistry::remove(const QString& digest) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.remove(digest) > 0;
}

}  // namespace sw
