#include "core/account/session_manager.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "core/account/token_store.h"
#include "platform/errors.h"

namespace {

std::optional<QString> non_empty_text(const QJsonValue& value) {
  QString text;
  if (value.isString())
    text = value.toString();
  else if (value.isDouble())
    text = QString::number(value.toInteger(), 10);
  else
    return std::nullopt;
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

bool has_text(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return false;
  if (value.isString()) return !value.toString().isEmpty();
  return true;
}

}  // namespace

std::pair<std::optional<QString>, std::optional<QString>> SessionManager::token_claims(const QString& token) {
  if (token.isEmpty() || !token.contains(QLatin1Char('.'))) return {};
  QByteArray part = token.section(QLatin1Char('.'), 0, 0).toLatin1();
  while (part.size() % 4 != 0) part += '=';
  const auto decoded = QByteArray::fromBase64Encoding(
      part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  const QJsonObject claims = doc.object();
  std::optional<QString> email;
  if (claims.value(QStringLiteral("email")).isString()) {
    const QString e = claims.value(QStringLiteral("email")).toString().trimmed().toLower();
    if (!e.isEmpty()) email = e;
  }
  return {email, non_empty_text(claims.value(QStringLiteral("sub")))};
}

void SessionManager::create_session(const QJsonValue& token) {
  std::optional<QString> value;
  if (token.isObject()) {
    const QJsonObject answer = token.toObject();
    for (const char* key : {"sessionToken", "access_token", "token"}) {
      const QJsonValue v = answer.value(QLatin1String(key));
      if (v.isString() && !v.toString().isEmpty()) {
        value = v.toString();
        break;
      }
    }
  }
  if (!value) {
    if (token.isObject())
      TokenStore::save_token(token.toObject());
    else if (token.isString())
      TokenStore::save_token(token.toString());
    else
      throw ValueError(QStringLiteral("Invalid session data"));
    return;
  }
  QJsonObject copy = token.toObject();
  copy.insert(QStringLiteral("access_token"), *value);
  copy.insert(QStringLiteral("sessionToken"), *value);
  const auto [email, subject] = token_claims(*value);
  if (email && !has_text(copy, "email")) copy.insert(QStringLiteral("email"), *email);
  if (subject && !has_text(copy, "user_id") && !has_text(copy, "userId"))
    copy.insert(QStringLiteral("user_id"), *subject);
  TokenStore::save_token(copy);
}

void SessionManager::clear_session() { TokenStore::clear_token(); }
