/*
 * Decides when the update chip is seen, what it says and what a click does, and runs the manual
 * update check. A version policy arrives as JSON, either from the background request or from the
 * blocking one; apply_policy turns it into the chip's fields and retranslate_ui derives the label
 * from them, so a language change needs no new request. The chip's click and the dialog both open
 * the download address through AuthService. After its offer is answered, the dialog asks for the
 * chip's policy afresh.
 */
#include "core/ui/update_available_button.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "core/account/auth_service.h"
#include "core/account/token_store.h"
#include "core/account/version_service.h"
#include "platform/format_rules.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "translations/translation_manager.h"

namespace {

// Translates first and fills the braces afterwards, so the key looked up is the text with its
// placeholders, not one with a version number in it.
QString fill(const QString& key, const QMap<QString, QString>& values) {
  return platform::fill_braces(t(key), values);
}

}  // namespace

UpdateAvailableButton::UpdateAvailableButton(QWidget* parent) : QPushButton(parent) {
  // The style sheet below selects by this name; change them together or the chip loses its look.
  setObjectName(QStringLiteral("updateAvailableBtn"));
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  // The radius of 12 in the style sheet is half this height, which makes the ends half circles.
  setFixedHeight(24);
  setStyleSheet(QStringLiteral(
      "#updateAvailableBtn { background: #2563eb; color: white; border: none; border-radius: 12px; "
      "font-weight: 600; font-size: 11px; padding: 2px 14px; }"
      "#updateAvailableBtn:hover { background: #1d4ed8; }"
      "#updateAvailableBtn:pressed { background: #1e40af; }"));
  // Hidden explicitly, since a child widget would otherwise appear together with its parent.
  hide();
  connect(this, &QPushButton::clicked, this, &UpdateAvailableButton::on_clicked);
}

// "Update within 7 days" gives 7; a text without "day" or without digits gives nothing. The text
// is lowered first, so "Days" counts as well.
std::optional<int> UpdateAvailableButton::days_in_message(const QJsonValue& message) {
  const QString text = platform::json_text(message).toLower();
  if (!text.contains(QLatin1String("day"))) return std::nullopt;
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  const QRegularExpressionMatch m = digits.match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  // Nine digits are at most 999999999, which fits an int, so a long run of digits is cut instead
  // of overflowing.
  const int days = m.captured(0).left(9).toInt(&ok);
  return ok ? std::optional<int>(days) : std::nullopt;
}

void UpdateAvailableButton::apply_policy(const QJsonValue& policy) {
  // No object, or a blocked version, hides the chip; the version and address of an earlier policy
  // stay in their fields.
  if (!policy.isObject() || VersionService::is_set(policy.toObject().value(QStringLiteral("blocked")))) {
    shown_ = false;
    hide();
    return;
  }
  const QJsonObject p = policy.toObject();
  latest_version = platform::json_text(p.value(QStringLiteral("latest_version")));
  QJsonValue url = p.value(QStringLiteral("download_url"));
  // The address is accepted under either spelling; the first is preferred when it is set.
  if (!VersionService::is_set(url)) url = p.value(QStringLiteral("downloadUrl"));
  _download_url = platform::json_text(url);
  _in_grace = VersionService::is_set(p.value(QStringLiteral("in_grace")));
  _days_left = days_in_message(p.value(QStringLiteral("message")));

  const QString current = platform::json_text(p.value(QStringLiteral("current_version")));
  // A forced update shows the chip only if both versions are known and their texts differ: 1.2.0
  // against 1.1.0 does, an empty version does not. The test is for difference, not order.
  const bool forced_newer = VersionService::is_set(p.value(QStringLiteral("force_update"))) &&
                            !latest_version.isEmpty() && !current.isEmpty() && latest_version != current;
  shown_ = _in_grace || VersionService::is_set(p.value(QStringLiteral("update_available"))) || forced_newer;
  if (!shown_) {
    hide();
    return;
  }
  // shown_ must already be true here, because retranslate_ui returns at once while it is false.
  retranslate_ui();
  show();
}

void UpdateAvailableButton::retranslate_ui() {
  if (!shown_) return;
  // Tests whether a number is present, not its value, so a grace period with 0 days left still
  // gets the label with the count.
  if (_in_grace && _days_left)
    setText(
        platform::fill_braces(count_text(t, QStringLiteral("Install update ({days} days left)"), *_days_left),
                              QMap<QString, QString>{{"days", QString::number(*_days_left)}}));
  else if (_in_grace)
    setText(t(QStringLiteral("Install update")));
  else if (!latest_version.isEmpty())
    setText(fill(QStringLiteral("Update available — v{version}"), {{"version", latest_version}}));
  else
    setText(t(QStringLiteral("Update available")));
  setToolTip(_in_grace ? t(QStringLiteral("A new version is required soon. Click to download."))
                       : t(QStringLiteral("A new version is available. Click to download.")));
}

// Strict parsing makes a malformed address invalid instead of repairing it. When nothing is
// opened, the signal hands the click over to the window.
void UpdateAvailableButton::on_clicked() {
  // Only a web address from the service is opened; anything else counts as none.
  if (!AuthService::open_in_browser(QUrl(_download_url.trimmed(), QUrl::StrictMode)))
    emit check_for_updates_requested();
}

void refresh_update_available_banner(UpdateAvailableButton* chip) {
  if (!chip) return;
  if (is_source_runtime()) {
    // A null value is no object, so apply_policy takes its hiding path.
    chip->apply_policy(QJsonValue());
    return;
  }
  bool session = false;
  try {
    session = TokenStore::load_token().has_value();
  } catch (...) {
    // An unreadable session counts as none.
  }
  // Asked without waiting: the window is never held for the chip.
  VersionService::check_version_policy_async(std::nullopt, session, chip,
                                             [chip](const std::optional<QJsonObject>& policy) {
                                               // No policy: the chip stays as it was.
                                               if (policy) chip->apply_policy(*policy);
                                             });
}

void show_check_for_updates(QWidget* parent, UpdateAvailableButton* chip) {
  QJsonObject policy;
  try {
    // This call waits for its answer. If it throws, the user gets a warning and the chip is left
    // alone.
    policy = VersionService::check_version_policy();
  } catch (...) {
    platform::prompter().warning(parent, t(QStringLiteral("Check for Updates")),
                                 t(QStringLiteral("Could not check for updates. Please try again later.")));
    return;
  }
  QString current = platform::json_text(policy.value(QStringLiteral("current_version")));
  // Gaps in the policy are filled: the program's own version stands for a missing current one, and
  // that in turn for a missing latest one, so the texts below never show an empty version for a
  // missing field while the program knows its own.
  if (current.isEmpty()) current = VersionService::CURRENT_VERSION();
  QString latest = platform::json_text(policy.value(QStringLiteral("latest_version")));
  if (latest.isEmpty()) latest = current;
  const QString notes = platform::json_text(policy.value(QStringLiteral("release_notes"))).trimmed();
  const QString download = platform::json_text(policy.value(QStringLiteral("download_url"))).trimmed();
  QString platform_name = platform::json_text(policy.value(QStringLiteral("platform")));
  if (platform_name.isEmpty()) platform_name = VersionService::current_platform();

  if (!VersionService::is_set(policy.value(QStringLiteral("update_available"))) &&
      !VersionService::is_set(policy.value(QStringLiteral("force_update")))) {
    platform::prompter().information(
        parent, t(QStringLiteral("Check for Updates")),
        fill(QStringLiteral("You are using the latest version ({version})."), {{"version", current}}));
    return;
  }

  // Any platform name other than "windows" gets the macOS wording.
  const bool windows = platform_name == QLatin1String("windows");
  QString text =
      windows ? fill(QStringLiteral(
                         "A new Microsoft Store version ({latest}) is available.\nYour version: {current}"),
                     {{"latest", latest}, {"current", current}})
              : fill(QStringLiteral("A new macOS version ({latest}) is available.\nYour version: {current}"),
                     {{"latest", latest}, {"current", current}});
  if (!notes.isEmpty()) text += QStringLiteral("\n\n") + notes;

  platform::MessageRequest request;
  request.parent = parent;
  request.icon = platform::MessageIcon::Information;
  request.title = t(QStringLiteral("Update Available"));
  request.text = text;
  // No standard buttons, only the two below. Their positions serve as identifiers: 0 is the
  // default and the download, 1 is what Escape gives. Reordering the list means changing these
  // indices and the test of the answer.
  request.buttons = unsigned(platform::StdButton::NoButton);
  request.custom_buttons = {
      {windows ? t(QStringLiteral("Update from Microsoft Store")) : t(QStringLiteral("Download Update")),
       platform::ButtonRole::Accept},
      {t(QStringLiteral("Later")), platform::ButtonRole::Reject}};
  request.default_custom = 0;
  request.escape_custom = 1;
  const platform::MessageAnswer answer = platform::prompter().message(request);
  if (answer.custom == 0 && !download.isEmpty())
    AuthService::open_in_browser(QUrl(download, QUrl::StrictMode));
  refresh_update_available_banner(chip);
}
