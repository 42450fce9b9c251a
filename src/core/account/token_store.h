#pragma once
// The signed-in session: one JSON object in "session.json" of the settings
// folder. Its existence is what "signed in" means; nothing keeps it in memory,
// so every reader loads the file again. The file holds a bearer token: it is
// created owner-only (0600) in an owner-only folder and replaced atomically.
#include <QJsonObject>
#include <QString>
#include <optional>

class TokenStore {
 public:
  static constexpr const char* SESSION_FILE_NAME = "session.json";

  // The file's path (the settings folder is created on use).
  static QString session_path();

  // Writes the session whole (one line, non-ASCII escaped). Throws PermissionError or
  // RuntimeError when the folder or the file cannot be written.
  static void save_token(const QJsonObject& token_data);
  // A bare token becomes {"access_token": token, "sessionToken": token}.
  static void save_token(const QString& token);

  // The stored session, or nothing when the file is missing, unreadable, malformed or
  // not an object. "access_token" without "sessionToken" is returned with both.
  // A file others could read is tightened to 0600 first.
  static std::optional<QJsonObject> load_token();

  // Deletes the file; a missing file is no error. Throws when the delete fails.
  static void clear_token();

  // The first of "sessionToken", "access_token", "token" that is non-empty text, trimmed.
  static std::optional<QString> session_token(const QJsonObject& session);
  // The token of the stored session, if any.
  static std::optional<QString> load_session_token();
  static bool has_session() { return load_token().has_value(); }
};
