/*
 * Turns a sign-in answer into the session that TokenStore keeps on disk. The token is found first,
 * then copied under both token keys, then its claims fill gaps, and one save at the end writes the
 * result.
 */
#include "core/account/session_manager.h"

#include <QJsonObject>
#include <optional>

#include "core/account/token_store.h"
#include "platform/errors.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace {

// A number or an object counts as present, so a numeric user id in the answer is not replaced by
// the claim.
bool has_text(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return false;
  if (value.isString()) return !value.toString().isEmpty();
  return true;
}

}  // namespace

void SessionManager::create_session(const QJsonValue& token) {
  std::optional<QString> value;
  if (token.isObject()) {
    const QJsonObject answer = token.toObject();
    // The first non-empty string wins: {"sessionToken": "", "access_token": "abc"} yields "abc".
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
  // Only an object can have set value, so toObject() cannot lose a bare string here.
  QJsonObject copy = token.toObject();
  copy.insert(QStringLiteral("access_token"), *value);
  copy.insert(QStringLiteral("sessionToken"), *value);
  // The claims only name the account locally; no signature test is made.
  try {
    const auto [email, subject] = sw::email_from_session_token(*value);
    if (email && !has_text(copy, "email")) copy.insert(QStringLiteral("email"), *email);
    if (subject && !has_text(copy, "user_id") && !has_text(copy, "userId"))
      copy.insert(QStringLiteral("user_id"), *subject);
  } catch (...) {
    // Saved without the claims.
  }
  // Outside the try block, so a failed write is not swallowed with claim errors.
  TokenStore::save_token(copy);
}

void SessionManager::clear_session() { TokenStore::clear_token(); }
