#pragma once
// The start-up gate: turns away a version the service no longer accepts, and
// the blocked and grace notices built from its record.
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class UpdateGate {
 public:
  // {"allowed", "blocked", "in_grace"} and, when the policy was obtained, "message",
  // "download_url", "grace_until", "current_version", "minimum_version". A development
  // run gives the skipped record without asking; any failure allows the start.
  // has_session: whether a session loads, when not given. Never throws.
  static QJsonObject check(std::optional<bool> has_session = std::nullopt);
  // The same without waiting: the callback gets the record on the caller's thread
  // (at once, for a development run) unless context goes first.
  static void check_async(bool has_session, QObject* context,
                          std::function<void(const QJsonObject&)> callback);

  // Modal notices over parent (may be null). With an http(s) "download_url" the box
  // offers "Download update", which opens it in the system browser.
  static void show_blocked_dialog(QObject* parent, const QJsonObject& gate);
  static void show_grace_warning(QObject* parent, const QJsonObject& gate);
};
