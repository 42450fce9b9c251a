// The case side itself: the account's case workspace and its bridge, the
// router, the case tabs, the work profile entries and the data notices, its parts
// made and the answers to what they and the case tabs ask.
#include "core/app/window/case_side.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include "controllers/case_folder_sync_runner.h"
#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/pdf_controller.h"
#include "smart_workspace/presentation/shown_document.h"
#include "controllers/window/document_events.h"
#include "core/account/token_store.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/panel_host.h"
#include "core/settings/app_settings.h"
#include "core/settings/startup_args.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/account_context.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/window_workspace_rules.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_onboarding_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_settings_dialog.h"

namespace {

// Milliseconds show_data_notices waits before it looks again, while the window is hidden or a
// modal dialog is open.
constexpr int kNoticeRetryMs = 400;

// A path read left to right in a line of either direction and never broken
// across lines at its slashes.
QString unbroken_path(const QString& path) {
  // For display only: the result holds invisible characters and no longer names a file. A word
  // joiner (U+2060) after each slash forbids a line break there, and the U+2066/U+2069 pair
  // isolates the path as left-to-right text inside a right-to-left sentence. "C:/a/b" with its 6
  // characters comes back with 10: two joiners and the two isolate marks.
  QString joined = path;
  joined.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
  return QChar(0x2066) + joined + QChar(0x2069);
}

QString notice_key(platform::DataNoticeKind kind) {
  using K = platform::DataNoticeKind;
  // There is no default case, so a compiler that warns about unhandled enum values can point at a
  // kind added later without a text. Until it gets one, such a kind falls out of the switch and
  // yields an empty key.
  switch (kind) {
    case K::SettingsNotSaved:
      return QStringLiteral("Data notice settings not saved");
    case K::SettingsDamaged:
      return QStringLiteral("Data notice settings damaged");
    case K::CaseDataUnavailable:
      return QStringLiteral("Data notice case data unavailable");
    case K::CaseWorkspaceOff:
      return QStringLiteral("Data notice case workspace off");
    case K::CaseDatabaseDamaged:
      return QStringLiteral("Data notice case database damaged");
    case K::CaseLogRefused:
      return QStringLiteral("Data notice case log refused");
    case K::WorkContextNotSaved:
      return QStringLiteral("Data notice work context not saved");
    case K::WorkContextDamaged:
      return QStringLiteral("Data notice work context damaged");
    case K::SignaturesNotSaved:
      return QStringLiteral("Data notice signatures not saved");
    case K::SignaturesRebuilt:
      return QStringLiteral("Data notice signatures rebuilt");
  }
  return {};
}

// A function-local static, built at the first call, so it can be used from other static
// initialisers without depending on their order. The getter and the setter below both work on this
// one object.
CaseSideSeams& default_seams_of_process() {
  static CaseSideSeams seams;
  return seams;
}

}  // namespace

const CaseSideSeams& CaseSide::default_seams() { return default_seams_of_process(); }

// Set the seams before the window is built: the constructor reads them once for seams_ and hands
// that on to several of its parts.
void CaseSide::set_default_seams(CaseSideSeams seams) { default_seams_of_process() = std::move(seams); }

// The parts are made before the enabled check because the forwarding methods use them without a
// null test, also when the workspace is off. Only the account, the context and the bridge depend
// on enabled and on a successful join, so code that uses those three has to test them.
CaseSide::CaseSide(CaseSideWindow& host, ThemeManager* theme, bool enabled, QObject* parent)
    : QObject(parent), host_(host), theme_(theme), seams_(default_seams()) {
  panel_host_ = std::make_unique<CasePanelHost>(host_, *this);
  sections_host_ = std::make_unique<CasePanelSectionsHost>(host_, *this);
  cases_ = new CaseSideCases(host_, *this, theme_, seams_, this);
  home_ = new CaseSideHome(host_, *this, theme_, seams_, this);
  context_part_ = new CaseSideContext(host_, *this, theme_, seams_, this);
  sync_ = new CaseSideSync(host_, *this, theme_, this);
  // Takes raw pointers to both hosts, so they have to exist before this line and outlive the panel
  // part's use of them.
  panel_ = new CaseSidePanel(host_, *this, theme_, sections_host_.get(), panel_host_.get(), this);
  router_ = new DocumentSessionRouter(&host_, this);
  case_tabs_ = new CaseSessionController(host_, *this, this);
  if (DocumentEvents* events = host_.events()) follow_document_events(*events);
  if (!enabled) return;

  // The account's services are the application's: a window opened later works on
  // the account bound now, whatever its session file said when it was read.
  AccountContext* account = nullptr;
  try {
    // The stored session is consulted only when no account context exists yet; otherwise an empty
    // key goes to join.
    account = AccountContext::join(this, AccountContext::current() ? std::nullopt : resolve_account_key());
  } catch (const std::exception& e) {
    // Without its account folder the window works as with the workspace off; the user is told why.
    platform::log("WORKSPACE", "account context not made: " + error_text(e));
    platform::report_data_notice(notice_of_failure(platform::DataNoticeKind::CaseWorkspaceOff, e));
    context_ = nullptr;
    return;
  }
  // Set only once join has succeeded, because the destructor takes a non-null account_ as the sign
  // that there is a membership to give up.
  account_ = account;
  enabled_ = true;
  context_ = account->context();
  account_key_ = account->account_key();
  // The bridge takes the context by reference, so it can only be made once context_ is set. It is
  // also missing after a failed join, which is why each use of bridge_ is tested.
  bridge_ = new DocumentSessionBridge(host_, *this, *context_);
  // Has to follow the assignment of context_: from then on case_service() answers with this
  // account's service.
  panel_->rebind_service();
  // Having this object as the receiver ends the connection when the window's case side is
  // destroyed, so a later rebind cannot reach it.
  connect(account, &AccountContext::rebound, this,
          [this] { platform::guarded("WORKSPACE", [this] { follow_account(); }); });
}

CaseSide::~CaseSide() {
  // Taken off first, so that no report made during the rest of the teardown calls this window's
  // listener.
  stop_watching_data_notices();
  if (account_) AccountContext::leave(this);
}

// Null when the workspace is off or the account context could not be made. The result shares
// ownership, so a caller that holds it keeps the service alive through a rebind, but then still
// works on the former account. Ask again rather than storing it.
std::shared_ptr<sw::WorkspaceService> CaseSide::case_service() const {
  return context_ ? context_->workspace_service : nullptr;
}

// ---------------------------------------------------------------- the document the window shows

int CaseSide::shown_page_index() const { return host_.side_pane().current_page_number; }

void CaseSide::fit_and_show_page_top(int page_index) { host_.side_pane().fit_and_show_page_top(page_index); }

bool CaseSide::open_document_path(const QString& path, bool in_place) {
  // The seam replaces the whole call and comes before the empty-path test, so it also receives
  // empty paths.
  if (seams_.open_document_path) return seams_.open_document_path(path, in_place);
  if (path.isEmpty() || !router_) return false;
  return router_->open(path, in_place);
}

void CaseSide::retarget_shown_document(const QString& path) {
  // Without a PDF controller there is nothing to retarget, but the panel's highlight still moves
  // to the new path.
  if (PDFController* pdf = host_.side_pane().pdf_controller()) pdf->set_file_paths(path);
  panel_->highlight_shown_document(path);
}

void CaseSide::follow_moved_document(const QString& path) {
  if (bridge_) bridge_->follow_moved_document(path);
}

void CaseSide::forget_recent_files(const std::function<bool(const QString&)>& gone) {
  home_->forget_recent_files(gone);
}

// Tries the candidates from the most specific to the most general and returns the first folder
// that exists: the pane's suggestion, the active case's folder, the folder of the case owning the
// document, the document's own folder, the last used one, then the home folder. The order decides
// where new files land, so a new candidate has to be placed with care.
QString CaseSide::default_work_folder() const {
  const DocumentPane& pane = host_.side_pane();
  const QString suggested = pane.suggested_save_folder();
  if (!suggested.isEmpty() && QFileInfo(suggested).isDir()) return suggested;
  const std::shared_ptr<sw::WorkspaceService> service = case_service();
  // Turns an unset, empty or no longer existing case folder into an empty string, which the steps
  // below read as "try the next candidate".
  const auto case_folder = [](const std::optional<QString>& folder) {
    return folder && !folder->isEmpty() && QFileInfo(*folder).isDir() ? *folder : QString();
  };
  // The active case's folder, so that saves and new documents land in the case.
  const std::optional<QString> active_case =
      bridge_ ? bridge_->active_workspace_id() : std::optional<QString>();
  if (service && active_case && !active_case->isEmpty()) {
    QString folder;
    // The result is passed out through folder, which stays empty unless the lookup gets as far as
    // an existing folder.
    platform::guarded("FOLDER", [&] {
      if (const std::optional<sw::Workspace> workspace = service->get_workspace(*active_case))
        folder = case_folder(sw::get_folder_path(workspace->metadata.description));
    });
    if (!folder.isEmpty()) return folder;
  }
  const QString document = pane.shown_document().current_path();
  // A document whose path no longer names a file on disk is passed over, and the choice goes on to
  // the last used folder.
  if (!document.isEmpty() && QFileInfo(document).isFile()) {
    // The folder of the case that owns the document, else the document's own.
    QString folder;
    if (service) {
      platform::guarded("FOLDER", [&] {
        if (const auto owner = service->find_workspace_for_document(document))
          folder = case_folder(sw::get_folder_path(owner->workspace.metadata.description));
      });
    }
    if (!folder.isEmpty()) return folder;
    // Never the program's own temporary folder of readable names: it goes
    // when the program ends, with anything saved into it.
    if (!in_readable_names_folder(document)) return QFileInfo(document).absolutePath();
  }
  const AppSettings& settings = host_.side_settings();
  const QFileInfo last(settings.last_pdf_path);
  // The setting may hold a file or a folder. If "/docs/a.pdf" is an existing file the result is
  // "/docs"; if "/docs" is an existing folder it is taken as it stands; a path that is gone gives
  // an empty string and so the home folder.
  const QString last_folder = settings.last_pdf_path.isEmpty() ? QString()
                              : last.isDir()                   ? last.absoluteFilePath()
                              : last.isFile()                  ? last.absolutePath()
                                                               : QString();
  // The check is given a file path in the document step above, so a made-up file name is added to
  // the folder here: "/docs" is tested as "/docs/-".
  if (!last_folder.isEmpty() && !in_readable_names_folder(last_folder + QStringLiteral("/-")))
    return last_folder;
  // The last resort, so the function does not hand back an empty path just because the other
  // candidates failed.
  return QDir::homePath();
}

void CaseSide::clear_sessions() {
  if (case_tabs_) platform::guarded("CLOSE", [this] { case_tabs_->clear_sessions(); });
}

// ---------------------------------------------------------------- bars, theme, language

void CaseSide::create_case_bars() {
  cases_->create_tab_bar();
  context_part_->create_context_bar();
}

// The colours passed in are not used; the two parts are only told to draw again.
void CaseSide::apply_theme(const ThemeColors& /*colors*/) {
  // The bars and the home page re-style themselves with the window's widgets;
  // the open-file icon and the home page's entries are drawn in the new colours.
  context_part_->refresh_open_file_icon();
  home_->refresh_home_work_context();
}

void CaseSide::retranslate_ui() {
  home_->retranslate();
  cases_->retranslate();
  context_part_->retranslate();
  context_part_->refresh_open_file_icon();
  panel_->retranslate();
  // Binds the bar again rather than only re-texting it: the client summary is
  // made here with the translated "File number", and the switcher follows.
  context_part_->update_context_bar();
  home_->refresh_home_work_context();
}

// ---------------------------------------------------------------- the document's events

void CaseSide::follow_document_events(DocumentEvents& events) {
  // The opening's own turns already guard these two.
  connect(&events, &DocumentEvents::document_opened, this, [this](const QString& path) {
    platform::guarded("LOAD", [&] {
      // The case the document belongs to binds to the panel, which is made when
      // the document turns out to have one.
      if (bridge_) bridge_->on_document_opened(path);
    });
  });
  connect(&events, &DocumentEvents::file_used, this,
          [this](const QString& path) { platform::guarded("RECENT", [&] { home_->add_to_recent_files(path); }); });
  connect(&events, &DocumentEvents::document_settled, this, [this](const QString& path) {
    platform::guarded("LOAD", [&] {
      // The tabs learn of a document when it has settled, not at document_opened, which goes to
      // the bridge alone.
      if (case_tabs_) case_tabs_->register_open_document(path);
    });
  });
  connect(&events, &DocumentEvents::document_saved, this,
          [this](const QString& path, const std::optional<OverlayPageMap>& pages) {
            platform::guarded("SAVE", [&] {
              if (bridge_) bridge_->on_document_saved(path, pages);
            });
          });
  connect(&events, &DocumentEvents::document_restored, this, [this](const QString& path) {
    platform::guarded("SESSION", [&] {
      if (bridge_) bridge_->on_document_restored(path);
    });
  });
  connect(&events, &DocumentEvents::parked_document_saved, this,
          [this](const ParkedDocumentSession& record, const QString& former, const QString& saved,
                 const std::optional<OverlayPageMap>& pages) {
            // A parked document's save goes to the case tabs with its record and both paths,
            // whereas document_saved above goes to the bridge.
            platform::guarded("SESSION", [&] {
              if (case_tabs_) case_tabs_->on_parked_document_saved(record, former, saved, pages);
            });
          });
  connect(&events, &DocumentEvents::document_name_shown, this, [this](const QString&, bool saved) {
    // The event also comes for names that are not saved yet; those leave the context bar as it is.
    if (saved) platform::guarded("CASE", [this] { context_part_->update_context_bar(); });
  });
  connect(&events, &DocumentEvents::document_view_changed, this,
          [this] { platform::guarded("CASE", [this] { context_part_->update_context_bar(); }); });
  connect(&events, &DocumentEvents::new_document_shown, this,
          [this](const QString&, const QString& source_path) { show_new_document(source_path); });
}

// The case side learns where a document built from files came from: the active
// case shows it, else the source is handled as an opened document.
void CaseSide::show_new_document(const QString& source_path) {
  // Without a bridge there is no case to look for, and only the home page and the context bar are
  // refreshed at the end.
  if (bridge_) {
    const std::optional<QString> active_case = bridge_->active_workspace_id();
    const std::shared_ptr<sw::WorkspaceService> service = case_service();
    if (active_case && !active_case->isEmpty()) {
      platform::guarded("CASE", [&] {
        // Leaves only this guarded step; the two refreshes at the end of the method still run.
        if (!service) return;
        const sw::WorkspaceSnapshot snapshot = service->snapshot_to_show(*active_case);
        // The pointer refers to a local snapshot that is gone after this block, so the panel must
        // not keep it beyond the call.
        panel_->show_case_rail(&snapshot);
      });
    } else if (!source_path.isEmpty()) {
      platform::guarded("CASE", [&] { bridge_->on_document_opened(source_path); });
    }
  }
  // Each refresh has its own guarded call, so they are handled as separate steps.
  platform::guarded("HOME", [this] { home_->refresh_home_work_context(); });
  platform::guarded("CASE", [this] { context_part_->update_context_bar(); });
}

// ---------------------------------------------------------------- the account

std::optional<QString> CaseSide::resolve_account_key(const std::optional<QVariantMap>& payload) const {
  // The signed-out marker wins before the stored session is read, so a session still on disk
  // cannot bring the former account back during a sign-out.
  if (payload && payload->value(QStringLiteral("account_key")).toString() == sw::LOGGED_OUT_ACCOUNT_KEY)
    return sw::LOGGED_OUT_ACCOUNT_KEY;
  sw::OptText email;
  sw::OptText user_id;
  if (payload)
    std::tie(email, user_id) = sw::identity_from_session_payload(QJsonObject::fromVariantMap(*payload));
  std::optional<QJsonObject> session;
  // A session that cannot be read counts as no session; the key then rests on the payload alone.
  try {
    session = TokenStore::load_token();
  } catch (const std::exception&) {
    session.reset();
  }
  // The stored identity is used only when the payload gave neither an e-mail nor a user id. If it
  // gave one of them, the stored session's own fields are not mixed in; only the token claims
  // below can fill the other.
  if (!email && !user_id && session) std::tie(email, user_id) = sw::identity_from_session_payload(*session);
  if (session) {
    sw::OptText token;
    // The first name holding a string wins. Missing and null values move on to the next name,
    // while a value of another type ends the search without a token. So a null "sessionToken"
    // beside an "access_token" of "abc" gives "abc", but a numeric "sessionToken" gives no token
    // at all.
    for (const char* name : {"sessionToken", "access_token", "token"}) {
      const QJsonValue value = session->value(QLatin1String(name));
      if (value.isString()) {
        token = value.toString();
        break;
      }
      if (!value.isUndefined() && !value.isNull()) break;
    }
    if (token) {
      const auto [token_email, token_user] = sw::email_from_session_token(token);
      // Claims only fill gaps: with an e-mail already known and no user id, the user id alone is
      // taken from the token.
      if (!email) email = token_email;
      if (!user_id) user_id = token_user;
    }
  }
  return sw::account_key_from_identity(email, user_id);
}

void CaseSide::bind_account(const std::optional<QVariantMap>& payload) {
  // With the workspace off, or after a failed join, there is no shared account to move, so a
  // sign-in changes nothing here.
  if (!enabled_ || !context_ || !account_) return;
  const std::optional<QString> key = resolve_account_key(payload);
  try {
    // Every window follows a rebind, this one included (follow_account).
    if (account_->rebind(key)) return;
  } catch (const std::exception& e) {
    // context_, account_key_ and the bridge are not touched on this path; they change only in
    // follow_account.
    platform::log("WORKSPACE", "account context not made: " + error_text(e));
    platform::report_data_notice(notice_of_failure(platform::DataNoticeKind::CaseDataUnavailable, e));
    return;
  }
  // Reached only when rebind reports no change. After a real rebind follow_account does this
  // refresh, so doing it here as well would draw the home page twice.
  platform::guarded("WORKSPACE", [this] { host_.refresh_home_work_context(); });
}

// Runs in each window joined to the account when it is rebound, whichever window asked for it. The
// order matters: context_ is replaced first because case_service() reads it, then the bridge and
// the panel move over, and the home page is drawn last, from the new account's data.
void CaseSide::follow_account() {
  if (!account_ || !account_->context()) return;
  context_ = account_->context();
  account_key_ = account_->account_key();
  ++account_rebinds_;
  // The bridge was built on the former context and has to be moved explicitly; replacing context_
  // alone does not reach it.
  if (bridge_) bridge_->rebind_context(*context_, account_key_);
  panel_->rebind_service();
  platform::guarded("WORKSPACE", [this] { host_.refresh_home_work_context(); });
}

std::optional<QString> CaseSide::case_database_path() const {
  if (!context_) return std::nullopt;
  return context_->store.database_path();
}

// A result always carries a non-empty case id and a non-null service, so callers need to test only
// the optional. The service is shared, so it stays valid for as long as the caller keeps the
// result.
std::optional<CaseSide::ActiveCase> CaseSide::active_case() const {
  if (!bridge_ || !context_ || !context_->workspace_service) return std::nullopt;
  const std::optional<QString>& id = bridge_->active_workspace_id();
  if (!id || id->isEmpty()) return std::nullopt;
  return ActiveCase{*id, context_->workspace_service};
}

QString CaseSide::active_case_name() const {
  // Asks through the window instead of calling active_case() directly, so the host's answer
  // decides which case is named.
  const std::optional<ActiveCase> active = host_.side_active_case();
  if (!active) return {};
  // The id can outlive its case; a case that is not found gives an empty name.
  const std::optional<sw::Workspace> workspace = active->service->get_workspace(active->workspace_id);
  return workspace ? workspace->metadata.name : QString();
}

// ---------------------------------------------------------------- work profile

void CaseSide::apply_workspace_profile(bool completed) {
  // The flag is only ever raised here: passing false keeps an earlier completion.
  if (completed) host_.side_settings().workspace_profile_completed = true;
  // Saved even with the workspace off, since the profile is a setting of its own; only the panel
  // update below needs the workspace.
  host_.side_save_settings();
  if (!enabled_) return;
  panel_->apply_work_environment();
}

// Safe to call repeatedly: it returns at once when the profile is known or the question is already
// open, and otherwise asks, or puts itself off while something else is in front.
void CaseSide::maybe_show_workspace_profile_onboarding() {
  AppSettings& settings = host_.side_settings();
  if (settings.workspace_profile_completed || onboarding_open_) return;
  // Another window may have had the answer since this one read its settings.
  const AppSettings stored = AppSettings::load();
  if (stored.workspace_profile_completed) {
    // Both values are copied, so this window's settings carry the other window's answer instead of
    // the flag with an outdated profile.
    settings.workspace_profile_completed = true;
    settings.workspace_profile = stored.workspace_profile;
    return;
  }
  // A window closed (hidden) right after its signed-in view asks nothing until it shows again.
  if (!window()->isVisible()) return;
  // Another question is open (the case of a document just opened), or a case folder
  // sync waits with its progress: this one follows once that is over instead of
  // stacking over it.
  if (QApplication::activeModalWidget() || case_folder_sync_running()) {
    // The retry runs the whole method again, so an answer given or a window hidden in the meantime
    // is noticed. The timer is tied to this object and lapses with it.
    QTimer::singleShot(seams_.profile_question_retry_ms, this, [this] {
      platform::guarded("WORK_PROFILE", [this] { maybe_show_workspace_profile_onboarding(); });
    });
    return;
  }

  // The dialog runs its own event loop, in which a waiting retry or another signed-in view can
  // call this method again; the flag keeps a second dialog from opening.
  onboarding_open_ = true;
  WorkspaceProfileOnboardingDialog dialog(host_.translator(), theme(), window());
  const int code = platform::prompter().exec_dialog(&dialog);
  onboarding_open_ = false;
  // Closed without an answer: asked again at the next signed-in view.
  if (code != QDialog::Accepted) return;
  settings.workspace_profile = dialog.result_profile;
  // Has to come before apply_workspace_profile, which saves the settings.
  settings.touch(QStringLiteral("workspace_profile"));
  apply_workspace_profile(true);
}

void CaseSide::show_workspace_profile_settings() {
  AppSettings& settings = host_.side_settings();
  const QString current = host_.side_current_language();
  // The language in use is preferred to the stored one, so the comparison after the dialog is made
  // with what the user sees now; the stored value serves only when the window reports none.
  const QString language = current.isEmpty() ? settings.language : current;
  WorkspaceProfileSettingsDialog dialog(host_.translator(), settings.workspace_profile, language, theme(),
                                        window());
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  const QString chosen_language = dialog.selected_language();
  // Skipped when the choice is unchanged, which spares the window a needless language switch.
  if (chosen_language != language) host_.side_change_language(chosen_language);
  settings.workspace_profile = dialog.result_profile;
  settings.touch(QStringLiteral("workspace_profile"));
  // Accepting this dialog also counts as answering the onboarding question, which is then not
  // asked again.
  apply_workspace_profile(true);
}

void CaseSide::show_import_cases_from_folder_settings() {
  // The menu entry can be used with the workspace off, so the user gets an explanation instead of
  // a dialog with no service behind it.
  if (!context_ || !context_->workspace_service) {
    platform::prompter().information(window(), t("Import cases settings title"),
                                     t("Cloud sync error workspace disabled"));
    return;
  }
  ImportCasesFromFolderDialog dialog(host_.translator(), context_->workspace_service, theme(), window());
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  host_.refresh_home_work_context();
  platform::prompter().information(window(), t("Import cases settings title"),
                                   t("Import cases open find hint"));
}

// ---------------------------------------------------------------- data notices

// A folder that could not be made is told in the interface's words; any other
// failure keeps the system's own text.
platform::DataNotice CaseSide::notice_of_failure(platform::DataNoticeKind kind,
                                                 const std::exception& e) const {
  // The cast gives null for any other exception type, which then takes the plain error text below.
  // The folder is made unbreakable here because data_notice_text does that for a notice's path and
  // kept-aside fields, but not for its reason.
  if (const auto* denied = dynamic_cast<const sw::FolderNotCreatedError*>(&e))
    return {kind,
            {},
            t(QStringLiteral("Data notice cannot create folder"))
                .replace(QStringLiteral("{path}"), unbroken_path(denied->folder())),
            {}};
  return {kind, {}, error_text(e), {}};
}

// Makes one paragraph per notice with a blank line between them, and leaves out the lines whose
// field is empty. A notice with a path and a reason followed by a bare one gives three lines, a
// blank line and one more line.
QString CaseSide::data_notice_text(const QList<platform::DataNotice>& notices) const {
  QStringList parts;
  for (const platform::DataNotice& n : notices) {
    QStringList lines{t(notice_key(n.kind))};
    if (!n.path.isEmpty())
      lines << t(QStringLiteral("Data notice file")).replace(QStringLiteral("{path}"), unbroken_path(n.path));
    if (!n.reason.isEmpty())
      lines << t(QStringLiteral("Data notice reason")).replace(QStringLiteral("{reason}"), n.reason);
    if (!n.kept_aside.isEmpty())
      lines << t(QStringLiteral("Data notice kept aside"))
                   .replace(QStringLiteral("{path}"), unbroken_path(n.kept_aside));
    parts << lines.join(QLatin1Char('\n'));
  }
  return parts.join(QStringLiteral("\n\n"));
}

void CaseSide::watch_data_notices() {
  // The listener can outlive this object for a moment: a call already queued still runs after the
  // window is gone, and the guarded pointer is then null.
  QPointer<CaseSide> self(this);
  // Called on whichever thread reported; the window answers on its own.
  data_notice_listener_ = platform::add_data_notice_listener([self] {
    // The call is queued on the application object, not on this one, so the reporting thread never
    // has to touch a window that may be going away. The pointer is tested only when the call runs
    // on the application's thread.
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) platform::guarded("DATA", [&] { self->show_data_notices(); });
        },
        Qt::QueuedConnection);
  });
  // What went wrong before this window existed (its own settings, the database check).
  QTimer::singleShot(0, this, [this] { platform::guarded("DATA", [this] { show_data_notices(); }); });
}

void CaseSide::stop_watching_data_notices() {
  if (data_notice_listener_) platform::remove_data_notice_listener(data_notice_listener_);
  // Zero stands for "not listening", so a second call, such as the destructor's after an earlier
  // stop, does nothing.
  data_notice_listener_ = 0;
}

void CaseSide::show_data_notices() {
  // A call that arrives while the box is open is dropped rather than put off; the check at the end
  // of the method picks up what it was about.
  if (!platform::has_data_notices() || data_notice_open_) return;
  // Told in a window the user sees, after the question open now (never stacked on it).
  if (!window()->isVisible() || QApplication::activeModalWidget()) {
    // Nothing has been taken from the queue yet, so another window that is visible can show the
    // notices before this one tries again.
    QTimer::singleShot(kNoticeRetryMs, this,
                       [this] { platform::guarded("DATA", [this] { show_data_notices(); }); });
    return;
  }
  // The queue is the program's, and each watching window is told of a report. Whichever takes the
  // notices first shows them, and the others may find the list empty.
  const QList<platform::DataNotice> notices = platform::take_data_notices();
  if (notices.isEmpty()) return;
  // The warning box can run an event loop in which queued listener calls arrive; the flag keeps
  // them from opening a second box on top.
  data_notice_open_ = true;
  platform::prompter().warning(window(), t(QStringLiteral("Data notice title")), data_notice_text(notices));
  data_notice_open_ = false;
  // Anything reported while the box was open.
  if (platform::has_data_notices())
    QTimer::singleShot(0, this, [this] { platform::guarded("DATA", [this] { show_data_notices(); }); });
}

// ---------------------------------------------------------------- what the tabs, the bridge and the parts ask

CaseSessionBar* CaseSide::case_tab_bar() const { return cases_->case_tab_bar(); }

// This and most methods below only pass the call on to the part that does the work, so the tabs,
// the bridge and the parts need to know just this class. They add no guard of their own: an
// exception from a part reaches the caller.
void CaseSide::show_case_rail(const sw::WorkspaceSnapshot* snapshot) { panel_->show_case_rail(snapshot); }
void CaseSide::show_case_rail_of(const QString& workspace_id, const std::optional<QString>& active_document) {
  panel_->show_case_rail_of(workspace_id, active_document);
}

void CaseSide::hide_case_rail() { panel_->hide_case_rail(); }

void CaseSide::open_case_from_search(const QString& workspace_id, bool open_document, bool prompt_document) {
  home_->open_case_from_search(workspace_id, open_document, prompt_document);
}

void CaseSide::open_case_entry(const sw::WorkContextEntry& entry) { cases_->open_case_entry(entry); }

void CaseSide::show_case_find_dialog(bool prefer_new_window) { home_->show_case_find_dialog(prefer_new_window); }

std::optional<QString> CaseSide::prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                             const QString& case_label) {
  return cases_->prompt_case_document_choice(snapshot, case_label);
}

void CaseSide::show_folder_sync_skipped(const QStringList& skipped) { cases_->show_folder_sync_skipped(skipped); }

void CaseSide::update_context_bar() { context_part_->update_context_bar(); }

void CaseSide::refresh_home_work_context() { home_->refresh_home_work_context(); }

void CaseSide::refresh_panel(bool notify) { panel_->refresh_panel(notify); }

void CaseSide::set_panel_status(const QString& text) { panel_->set_panel_status(text); }

void CaseSide::reveal_in_panel_later(const QString& path) { panel_->reveal_in_panel_later(path); }

WorkspacePanel* CaseSide::workspace_panel() { return panel_->workspace_panel(); }

WorkspacePanelController* CaseSide::panel_controller() { return panel_->panel_controller(); }

WorkspacePanel* CaseSide::panel_if_made() const { return panel_->panel_if_made(); }

// Null without a joined account. The scheduler belongs to the shared account context, not to this
// window, so it should be asked for when needed rather than kept.
sw::CloudSyncScheduler* CaseSide::cloud_sync_scheduler() const {
  return account_ ? account_->scheduler() : nullptr;
}

void CaseSide::continue_last_work() { cases_->continue_last_work(); }

void CaseSide::select_work_folder() { cases_->select_work_folder(); }

void CaseSide::open_work_context_entry(const sw::WorkContextEntry& entry) { cases_->open_work_context_entry(entry); }

bool CaseSide::tell_case_data_kept_aside(const QString& title) { return cases_->tell_case_data_kept_aside(title); }
