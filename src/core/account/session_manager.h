#pragma once
// Creates and clears the signed-in session from a sign-in answer.
#include <QJsonValue>
#include <QString>

class SessionManager {
 public:
  // Stores a sign-in answer as the session: with a token in "sessionToken",
  // "access_token" or "token" the stored copy carries the token under both
  // "access_token" and "sessionToken", and the e-mail and user id of the token's
  // claims where the answer lacks them. Any other answer is stored unchanged.
  // Write failures reach the caller.
  static void create_session(const QJsonValue& token);
  static void clear_session();
};
