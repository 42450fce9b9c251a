#pragma once
// Password hashes, the service secret and signed session tokens.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tolvan_service {

// 600,000 rounds of PBKDF2-HMAC-SHA256 (current guidance for stored passwords).
inline constexpr int kDefaultPbkdf2Iterations = 600000;

QByteArray random_bytes(int count);
QString random_hex(int bytes);               // lower-case hex of random bytes
QString base64url(const QByteArray& bytes);  // without padding
// Strict: only canonical base64url without padding decodes.
std::optional<QByteArray> from_base64url(const QByteArray& text);
QString sha256_hex(const QByteArray& bytes);

// Stored form: "pbkdf2_sha256$<iterations>$<salt>$<digest>" (salt and digest base64url).
QString hash_password(const QString& password, int iterations);
// Constant-time check against a stored form; false for anything malformed.
bool verify_password(const QString& password, const QString& stored);

// The service's own signing secret: 32 random bytes in a file of its own, made
// owner-only on first start. Throws RuntimeError when it can't be read or made.
QByteArray load_or_create_secret(const QString& path);

// Session tokens: base64url(JSON claims) + "." + base64url(HMAC-SHA256(secret, first part)).
// The client reads the claims from the first part without checking the signature.
class SessionTokenSigner {
 public:
  explicit SessionTokenSigner(QByteArray secret);
  QString issue(const QJsonObject& claims) const;
  // The claims of a token whose signature matches; absent otherwise.
  std::optional<QJsonObject> verify(const QString& token) const;

 private:
  QByteArray sign(const QByteArray& data) const;
  QByteArray secret_;
};

}  // namespace tolvan_service
