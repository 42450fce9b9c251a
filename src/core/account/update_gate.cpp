/*
 * Decides at start-up whether this version may run, and shows the notices that follow from the
 * decision. Both checks skip the service for a development run; otherwise they pass the policy
 * from VersionService through gate_record, or give an allowing record when none is obtained. The
 * caller hands that record to one of the dialogs, which differ only in icon, title and fallback
 * text.
 */
#include "core/account/update_gate.h"

#include <QUrl>

#include "core/account/account_client.h"
#include "core/account/auth_service.h"
#include "core/account/token_store.h"
#include "core/account/version_service.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"

namespace {

void show_notice(QObject* parent, const QJsonObject& gate, platform::MessageIcon icon, const QString& title,
                 const QString& fallback_text) {
  const QJsonValue message = gate.value(QStringLiteral("message"));
  // A message that is missing, not a string or empty gives way to the caller's text.
  const QString text =
      message.isString() && !message.toString().isEmpty() ? message.toString() : fallback_text;
  const QString download = gate.value(QStringLiteral("download_url")).toString().trimmed();

  platform::MessageRequest request;
  request.parent = parent;
  request.icon = icon;
  request.title = title;
  request.text = text;
  // Without a download address there is nothing to accept, so the notice has a plain Ok button.
  if (!download.isEmpty()) {
    request.buttons = unsigned(platform::StdButton::Close);
    request.custom_buttons.push_back({t(QStringLiteral("Download update")), platform::ButtonRole::Accept});
    // Index 0 is the download button added just above; Enter picks it, while Escape maps to Close.
    request.default_custom = 0;
    request.escape_button = platform::StdButton::Close;
  } else {
    request.buttons = unsigned(platform::StdButton::Ok);
  }
  const platform::MessageAnswer answer = platform::prompter().message(request);
  // custom is compared only when the button was offered. StrictMode makes QUrl reject a malformed
  // address instead of repairing it.
  if (!download.isEmpty() && answer.custom == 0)
    AuthService::open_in_browser(QUrl(download, QUrl::StrictMode));
}

QJsonObject skipped_record() {
  return QJsonObject{{"allowed", true}, {"blocked", false}, {"in_grace", false}, {"skipped", true}};
}

// A start is never stopped because the service cannot be reached.
QJsonObject allowed_record() {
  return QJsonObject{{"allowed", true}, {"blocked", false}, {"in_grace", false}};
}

// Cuts a policy down to the fields the gate and its notices use.
QJsonObject gate_record(const QJsonObject& policy) {
  const bool blocked = policy.value(QStringLiteral("blocked")).toBool();
  // Without a boolean "allowed" the answer follows "blocked": blocked true gives allowed false.
  const QJsonValue allowed = policy.value(QStringLiteral("allowed"));
  return QJsonObject{
      {"allowed", allowed.isBool() ? allowed.toBool() : !blocked},
      {"blocked", blocked},
      {"in_grace", policy.value(QStringLiteral("in_grace")).toBool()},
      {"message", policy.value(QStringLiteral("message"))},
      {"download_url", policy.value(QStringLiteral("download_url"))},
      {"grace_until", policy.value(QStringLiteral("grace_until"))},
      {"current_version", policy.value(QStringLiteral("current_version"))},
      {"minimum_version", policy.value(QStringLiteral("minimum_version"))},
  };
}

}  // namespace

QJsonObject UpdateGate::check(std::optional<bool> has_session) {
  if (is_source_runtime()) return skipped_record();
  try {
    // Inside the try, so a session that fails to load also ends in the allowing record.
    const bool session = has_session ? *has_session : TokenStore::load_token().has_value();
    return gate_record(VersionService::check_version_policy(std::nullopt, session));
  } catch (...) {
    return allowed_record();
  }
}

void UpdateGate::check_async(bool has_session, QObject* context,
                             std::function<void(const QJsonObject&)> callback) {
  // The callback runs before this function returns, so the caller must be ready for it by then.
  if (is_source_runtime()) {
    callback(skipped_record());
    return;
  }
  // The session state comes from the caller here; the token store is not read to find it.
  VersionService::check_version_policy_async(std::nullopt, has_session, context,
                                             [callback](const std::optional<QJsonObject>& policy) {
                                               callback(policy ? gate_record(*policy) : allowed_record());
                                             });
}

void UpdateGate::show_blocked_dialog(QObject* parent, const QJsonObject& gate) {
  show_notice(parent, gate, platform::MessageIcon::Critical, t(QStringLiteral("Update required")),
              AccountClient::update_required_text());
}

void UpdateGate::show_grace_warning(QObject* parent, const QJsonObject& gate) {
  show_notice(parent, gate, platform::MessageIcon::Warning, t(QStringLiteral("Update recommended")),
              t(QStringLiteral("Please install the latest Tolvan Docs soon.")));
}
