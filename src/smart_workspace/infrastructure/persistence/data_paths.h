#pragma once
// Where each account's data lives, and the account key (the folder name) derived
// from the signed-in session.
#include <QJsonValue>
#include <QString>
#include <optional>
#include <utility>

#include "platform/errors.h"

namespace sw {

// A data folder that could not be made; it names the folder apart, for a notice
// in the interface's words.
class FolderNotCreatedError : public PermissionError {
 public:
  explicit FolderNotCreatedError(const QString& folder)
      : PermissionError(QStringLiteral("Cannot create folder: %1").arg(folder)), folder_(folder) {}
  const QString& folder() const noexcept { return folder_; }

 private:
  QString folder_;
};

extern const QString LOGGED_OUT_ACCOUNT_KEY;  // "__logged_out__"

using OptText = std::optional<QString>;

QString normalize_email(const OptText& email);
// "e_<safe e-mail>_<12 hex>", "u_<16 hex>", or absent.
OptText account_key_from_identity(const OptText& email, const OptText& user_id);
// (e-mail, user id) read from a sign-in answer or the saved session.
std::pair<OptText, OptText> identity_from_session_payload(const QJsonValue& payload);
// (e-mail, user id) read from the claims before the first dot of a session token.
std::pair<OptText, OptText> email_from_session_token(const OptText& token);

// The data root (~/.tolvan-docs on Linux). The program is always an installed one.
QString resolve_app_support_base();
// smart_workspace/accounts/<key>, or smart_workspace without a key; created when missing.
QString resolve_data_directory(const OptText& account_key = std::nullopt);
QString resolve_database_path(const OptText& account_key = std::nullopt);
QString resolve_work_context_path(const OptText& account_key = std::nullopt);
// At the first sign-in on a machine that only has guest data, the guest database and
// the account-less work context move into the account's folder. Returns true when moved.
// The database moves whole or not at all: its log is emptied into it first, and a move
// that fails half-way (a log file in the way, a rename refused) is undone, printed as
// "[WORKSPACE] guest database not moved: ..." and answered false.
bool maybe_migrate_legacy_workspace(const OptText& account_key);

// Whether another database of this data root (the guest one or another account's)
// than `own_database` holds the case `workspace_id`. Each is opened read-only, so
// none is changed; one that cannot be read counts as not holding the case.
bool case_in_other_database(const QString& own_database, const QString& workspace_id);

}  // namespace sw
