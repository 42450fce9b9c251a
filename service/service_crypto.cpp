/*
 * Gathers the service's cryptographic helpers on top of OpenSSL: random bytes, strict base64url,
 * SHA-256 digests, salted PBKDF2 password hashes, a secret kept on disk and HMAC-signed tokens.
 * Password hashes and tokens are plain text whose binary parts go through the same base64url pair,
 * so both inherit its one-spelling rule. Malformed stored hashes and tokens yield false or
 * nullopt, while OpenSSL failures, bad arguments and secret file errors throw. The signer holds
 * its secret for its lifetime and needs no other state.
 */
#include "service/service_crypto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace tolvan_service {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
constexpr int kSecretBytes = 32;
// Bounds for a stored iteration count, so a damaged row can't stall the service.
constexpr int kMinIterations = 1;
constexpr int kMaxIterations = 10000000;

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
  QByteArray out(kDigestBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), kDigestBytes,
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw RuntimeError("PBKDF2 failed");
  return out;
}

// Succeeds only for a file of exactly kSecretBytes. Asking for one byte more exposes a longer
// file: it yields 33 bytes and fails, where a read of 32 would look valid. On a size mismatch, out
// still holds what was read.
bool read_exact(const QString& path, QByteArray& out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  out = f.read(kSecretBytes + 1);
  return out.size() == kSecretBytes;
}

}  // namespace

QByteArray random_bytes(int count) {
  QByteArray out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
    throw RuntimeError("No random bytes");
  return out;
}

QString random_hex(int bytes) { return QString::fromLatin1(random_bytes(bytes).toHex()); }

QString base64url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts only the spelling that base64url() produces. For example, "AA" and "AB" both carry the
// single byte 0, but that byte encodes back to "AA", so "AB" is refused. Empty text is valid and
// gives an empty array, so callers check lengths themselves.
std::optional<QByteArray> from_base64url(const QByteArray& text) {
  const auto opts = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
  auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // Reject the other spellings of the same bytes (stray bits in the last character, padding).
  if (decoded.decoded.toBase64(opts) != text) return std::nullopt;
  return decoded.decoded;
}

QString sha256_hex(const QByteArray& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), md, &len, EVP_sha256(), nullptr) != 1)
    throw RuntimeError("SHA-256 failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(len)).toHex());
}

QString hash_password(const QString& password, int iterations) {
  if (iterations < kMinIterations || iterations > kMaxIterations) throw ValueError("Bad iteration count");
  const QByteArray salt = random_bytes(kSaltBytes);
  const QByteArray digest = pbkdf2(password.toUtf8(), salt, iterations);
  // The base64url alphabet has no '$', so verify_password can split on it and get four parts. The
  // 16-byte salt takes 22 characters and the 32-byte digest 43.
  return QStringLiteral("pbkdf2_sha256$%1$%2$%3").arg(iterations).arg(base64url(salt), base64url(digest));
}

// Recomputes the digest with the salt and iteration count stored in the row, so hashes made with
// different counts keep working. A malformed row returns false; a PBKDF2 failure still throws.
bool verify_password(const QString& password, const QString& stored) {
  const QStringList parts = stored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2_sha256")) return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < kMinIterations || iterations > kMaxIterations) return false;
  const auto salt = from_base64url(parts[2].toLatin1());
  const auto expected = from_base64url(parts[3].toLatin1());
  if (!salt || !expected || expected->size() != kDigestBytes) return false;
  const QByteArray actual = pbkdf2(password.toUtf8(), *salt, iterations);
  // The comparison time doesn't depend on where the digests differ. It reads kDigestBytes from
  // both sides, which the size check above guarantees.
  return CRYPTO_memcmp(actual.constData(), expected->constData(), kDigestBytes) == 0;
}

QByteArray load_or_create_secret(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  QByteArray secret;
  if (read_exact(path, secret)) {
    ::chmod(native.constData(), 0600);
    return secret;
  }
  // A file that exists but can't be read, or has the wrong size, is never replaced: a new secret
  // would no longer match anything made with the old one.
  if (QFile::exists(path)) throw RuntimeError(QStringLiteral("The service secret file is damaged: ") + path);

  // Written under a temporary name and linked into place, so two first starts
  // can't end up with different secrets: link(2) fails when the name exists.
  secret = random_bytes(kSecretBytes);
  // The process ID keeps concurrent starters from writing to the same temporary file.
  const QByteArray tmp = native + ".tmp." + QByteArray::number(::getpid());
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw RuntimeError(QStringLiteral("Cannot create the service secret: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
  ::fchmod(fd, 0600);
  // A short write counts as a failure. The data is synced before link() publishes the name, so
  // other starters never see a partial secret there.
  const bool written = ::write(fd, secret.constData(), kSecretBytes) == kSecretBytes && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.constData());
    throw RuntimeError("Cannot write the service secret");
  }
  const int linked = ::link(tmp.constData(), native.constData());
  // Saved at once because unlink() may overwrite errno.
  const int link_errno = errno;
  ::unlink(tmp.constData());
  if (linked != 0) {
    // Another starter got there first, so its secret is returned and the one generated here is
    // dropped.
    if (link_errno == EEXIST && read_exact(path, secret)) return secret;
    throw RuntimeError(QStringLiteral("Cannot store the service secret: ") +
                       QString::fromLocal8Bit(std::strerror(link_errno)));
  }
  return secret;
}

SessionTokenSigner::SessionTokenSigner(QByteArray secret) : secret_(std::move(secret)) {
  // Checks the member because the parameter has already been moved from.
  if (secret_.size() < 16) throw ValueError("The signing secret is too short");
}

QByteArray SessionTokenSigner::sign(const QByteArray& data) const {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), secret_.constData(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), md,
            &len))
    throw RuntimeError("HMAC failed");
  return QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(len));
}

// The token is body.signature, and the signature covers the encoded body text, not the JSON.
// verify() can therefore check it without having to serialize the claims identically.
QString SessionTokenSigner::issue(const QJsonObject& claims) const {
  const QByteArray body = base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)).toLatin1();
  return QString::fromLatin1(body) + QLatin1Char('.') + base64url(sign(body));
}

// Checks the form and signature, then returns the claims unexamined; judging their content is up
// to the caller.
std::optional<QJsonObject> SessionTokenSigner::verify(const QString& token) const {
  if (token.size() > 4096) return std::nullopt;
  const QByteArray raw = token.toLatin1();
  if (QString::fromLatin1(raw) != token) return std::nullopt;  // not ASCII
  const qsizetype dot = raw.indexOf('.');
  // Exactly one dot is allowed, with a non-empty body before it.
  if (dot <= 0 || raw.indexOf('.', dot + 1) >= 0) return std::nullopt;
  const QByteArray body = raw.left(dot);
  const auto signature = from_base64url(raw.mid(dot + 1));
  if (!signature || signature->size() != kDigestBytes) return std::nullopt;
  const QByteArray expected = sign(body);
  if (CRYPTO_memcmp(expected.constData(), signature->constData(), kDigestBytes) != 0) return std::nullopt;
  // Decoding and JSON parsing come after the signature check, so they only run on a body signed
  // with this secret.
  const auto json = from_base64url(body);
  if (!json) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

}  // namespace tolvan_service
