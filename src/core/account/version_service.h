#pragma once
// The version policy: asks the maker's service for the latest and minimum
// versions of this platform and evaluates the answer into a record.
//
// Errors: check_version_policy throws whatever the call or the evaluation raised
// (the account client's errors, ValueError for an answer it cannot read); the
// caller decides whether to let the program start. The parsing helpers answer
// std::nullopt or throw ValueError as each says; the rest never throw.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QObject;

class VersionService {
 public:
  // The running version (APP_VERSION).
  static QString CURRENT_VERSION();

  // Asks the service and returns the policy record. Any failure of the call or of
  // the evaluation is thrown.
  static QJsonObject check_version_policy(const std::optional<QString>& app_platform = std::nullopt,
                                          bool authenticated = false);
  // The same without waiting: the callback runs on the caller's thread with the
  // record, or with nothing on any failure, unless context goes first.
  static void check_version_policy_async(const std::optional<QString>& app_platform, bool authenticated,
                                         QObject* context,
                                         std::function<void(const std::optional<QJsonObject>&)> callback);
  // "macos" for Darwin and every other non-Windows system, "windows" for Windows.
  static QString current_platform();

  // The record for one answer (no network). Throws ValueError for an answer that is
  // not an object or a version that cannot be read.
  static QJsonObject evaluate_policy(const QJsonValue& answer, const QString& current_version,
                                     const QString& platform_sent);

  // Release numbers: whole numbers separated by full stops; absent when unreadable.
  static std::optional<std::vector<qint64>> parse_version(const QString& text);
  // <0, 0, >0; a missing part counts as 0 (2.5 == 2.5.0). Throws ValueError.
  static int compare_versions(const QString& a, const QString& b);
  // The truth of a JSON value: false when missing, null, false, zero or empty.
  static bool is_set(const QJsonValue& value);
};

// True for a development run: TOLVAN_SKIP_UPDATE_GATE ("1", "yes", "true") says yes;
// else TOLVAN_FORCE_UPDATE_GATE with those values says no; else a program started
// from inside its source tree (a build folder) is a development run and an
// installed one is a release.
bool is_source_runtime();
