// The case side itself: the account's case workspace and its bridge, the
// router, the case tabs and the two bars above the page view, the case rail,
// the work profile entries and the data notices.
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
#include "controllers/window/document_events.h"
#include "core/account/token_store.h"
#include "core/app/window/case_page_tags.h"
#include "core/app/window/deadline_alert_target.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/panel_host.h"
#include "core/app/window/window_menu.h"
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
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "views/home/matter_home_widget.h"

namespace {

// Keeps the case service the page-tag adapter speaks to alive as long as the adapter.
class CasePageTagsHolder : public QObject {
 public:
  CasePageTagsHolder(std::shared_ptr<sw::WorkspaceService> service, std::function<QString()> shown_case,
                     std::function<void()> refresh, QObject* parent)
      : QObject(parent),
        service_(std::move(service)),
        tags(*service_, std::move(shown_case), std::move(refresh)) {}

 private:
  std::shared_ptr<sw::WorkspaceService> service_;

 public:
  ServiceCasePageTags tags;
};

constexpr int kNoticeRetryMs = 400;

// A path read left to right in a line of either direction and never broken
// across lines at its slashes.
QString unbroken_path(const QString& path) {
  QString joined = path;
  joined.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
  return QChar(0x2066) + joined + QChar(0x2069);
}

QString notice_key(platform::DataNoticeKind kind) {
  using K = platform::DataNoticeKind;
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

}  // namespace

CaseSide::CaseSide(CaseSideWindow& host, ThemeManager* theme, bool enabled, QObject* parent)
    : QObject(parent), host_(host), theme_(theme) {
  panel_host_ = std::make_unique<CasePanelHost>(host_, *this);
  sections_host_ = std::make_unique<CasePanelSectionsHost>(host_, *this);
  router_ = new DocumentSessionRouter(&host_, this);
  case_tabs_ = new CaseSessionController(host_, *this, this);
  if (DocumentEvents* events = host_.events()) follow_document_events(*events);
  if (!enabled) return;

  // The account's services are the application's: a window opened later works on
  // the account bound now, whatever its session file said when it was read.
  AccountContext* account = nullptr;
  try {
    account = AccountContext::join(this, AccountContext::current() ? std::nullopt : resolve_account_key());
  } catch (const std::exception& e) {
    // Without its account folder the window works as with the workspace off; the user is told why.
    platform::log("WORKSPACE", "account context not made: " + error_text(e));
    platform::report_data_notice(notice_of_failure(platform::DataNoticeKind::CaseWorkspaceOff, e));
    context_ = nullptr;
    return;
  }
  account_ = account;
  enabled_ = true;
  context_ = account->context();
  account_key_ = account->account_key();
  bridge_ = new DocumentSessionBridge(host_, *this, *context_);
  bind_case_page_tags();
  connect(account, &AccountContext::rebound, this,
          [this] { platform::guarded("WORKSPACE", [this] { follow_account(); }); });
}

CaseSide::~CaseSide() {
  stop_watching_data_notices();
  if (account_) AccountContext::leave(this);
}

std::shared_ptr<sw::WorkspaceService> CaseSide::case_service() const {
  return context_ ? context_->workspace_service : nullptr;
}

CaseSide* CaseSide::of(DocumentWindow* window) {
  QWidget* widget = window ? window->window_widget() : nullptr;
  return widget ? widget->findChild<CaseSide*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// ---------------------------------------------------------------- the document the window shows

int CaseSide::shown_page_index() const { return host_.side_pane().current_page_number; }

void CaseSide::fit_and_show_page_top(int page_index) { host_.side_pane().fit_and_show_page_top(page_index); }

bool CaseSide::open_document_path(const QString& path, bool in_place) {
  if (stand_ins.open_document_path) return stand_ins.open_document_path(path, in_place);
  if (path.isEmpty() || !router_) return false;
  return router_->open(path, in_place);
}

void CaseSide::retarget_shown_document(const QString& path) {
  DocumentPane& pane = host_.side_pane();
  if (PDFController* pdf = pane.pdf_controller()) {
    pdf->current_file_path = path;
    pdf->original_file_path = path;
  }
  pane.set_current_file(path);
  highlight_shown_document(path);
}

QString CaseSide::default_work_folder() const {
  const DocumentPane& pane = host_.side_pane();
  const QString suggested = pane.suggested_save_folder();
  if (!suggested.isEmpty() && QFileInfo(suggested).isDir()) return suggested;
  const std::shared_ptr<sw::WorkspaceService> service = case_service();
  const auto case_folder = [](const std::optional<QString>& folder) {
    return folder && !folder->isEmpty() && QFileInfo(*folder).isDir() ? *folder : QString();
  };
  // The active case's folder, so that saves and new documents land in the case.
  const std::optional<QString> active_case =
      bridge_ ? bridge_->active_workspace_id() : std::optional<QString>();
  if (service && active_case && !active_case->isEmpty()) {
    QString folder;
    platform::guarded("FOLDER", [&] {
      if (const std::optional<sw::Workspace> workspace = service->get_workspace(*active_case))
        folder = case_folder(sw::get_folder_path(workspace->metadata.description));
    });
    if (!folder.isEmpty()) return folder;
  }
  const QString document = pane.pdf_controller() ? pane.pdf_controller()->current_file_path : QString();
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
  const QString last_folder = settings.last_pdf_path.isEmpty() ? QString()
                              : last.isDir()                   ? last.absoluteFilePath()
                              : last.isFile()                  ? last.absolutePath()
                                                               : QString();
  if (!last_folder.isEmpty() && !in_readable_names_folder(last_folder + QStringLiteral("/-")))
    return last_folder;
  return QDir::homePath();
}

void CaseSide::clear_sessions() {
  if (case_tabs_) platform::guarded("CLOSE", [this] { case_tabs_->clear_sessions(); });
}

// ---------------------------------------------------------------- bars

void CaseSide::create_case_bars() {
  case_tab_bar_ = new CaseSessionBar(host_.translator(), theme());
  case_tab_bar_->hide();
  context_bar_ = new ContextBarWidget(host_.translator(), theme());
  context_bar_->hide();
  context_bar_->set_window_switch_handler([this] {
    platform::guarded("WINDOW", [this] {
      if (WindowMenu* menu = WindowMenu::of(window())) menu->cycle_to_next_window();
    });
  });
  context_bar_->set_open_file_handler(
      [this] { platform::guarded("OPEN", [this] { host_.side_select_pdf(); }); });
  refresh_context_bar_open_file_icon();
}

void CaseSide::connect_case_tabs() {
  if (!case_tab_bar_ || !case_tabs_) return;
  CaseSessionController* tabs = case_tabs_;
  connect(case_tab_bar_, &CaseSessionBar::tab_activated, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->activate_tab(id); }); });
  connect(case_tab_bar_, &CaseSessionBar::tab_close_requested, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->close_tab(id); }); });
  connect(case_tab_bar_, &CaseSessionBar::open_case_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(); }); });
  connect(case_tab_bar_, &CaseSessionBar::open_case_here_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(false); }); });
  connect(case_tab_bar_, &CaseSessionBar::open_case_new_window_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(true); }); });
}

void CaseSide::refresh_context_bar_open_file_icon() {
  if (context_bar_)
    context_bar_->set_open_file_icon(host_.side_toolbar_icon(QStringLiteral("open_file"), 26));
}

void CaseSide::apply_theme(const ThemeColors& /*colors*/) {
  // The bars and the home page re-style themselves with the window's widgets;
  // the open-file icon and the home page's entries are drawn in the new colours.
  refresh_context_bar_open_file_icon();
  refresh_home_work_context();
}

void CaseSide::retranslate_ui() {
  for (QWidget* part : std::initializer_list<QWidget*>{matter_home_, case_tab_bar_, context_bar_}) {
    if (auto* target = dynamic_cast<Retranslatable*>(part))
      platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
  }
  refresh_context_bar_open_file_icon();
  if (workspace_panel_) workspace_panel_->apply_calendar_locale(host_.side_current_language());
  if (panel_controller_) platform::guarded("LANGUAGE", [this] { panel_controller_->retranslate_ui(); });
  // Binds the bar again rather than only re-texting it: the client summary is
  // made here with the translated "File number", and the switcher follows.
  update_context_bar();
  refresh_home_work_context();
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
          [this](const QString& path) { platform::guarded("RECENT", [&] { add_to_recent_files(path); }); });
  connect(&events, &DocumentEvents::document_settled, this, [this](const QString& path) {
    platform::guarded("LOAD", [&] {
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
            platform::guarded("SESSION", [&] {
              if (case_tabs_) case_tabs_->on_parked_document_saved(record, former, saved, pages);
            });
          });
  connect(&events, &DocumentEvents::document_name_shown, this, [this](const QString&, bool saved) {
    if (saved) platform::guarded("CASE", [this] { update_context_bar(); });
  });
  connect(&events, &DocumentEvents::document_view_changed, this,
          [this] { platform::guarded("CASE", [this] { update_context_bar(); }); });
  connect(&events, &DocumentEvents::new_document_shown, this,
          [this](const QString&, const QString& source_path) { show_new_document(source_path); });
}

// The case side learns where a document built from files came from: the active
// case shows it, else the source is handled as an opened document.
void CaseSide::show_new_document(const QString& source_path) {
  if (bridge_) {
    const std::optional<QString> active_case = bridge_->active_workspace_id();
    const std::shared_ptr<sw::WorkspaceService> service = case_service();
    if (active_case && !active_case->isEmpty()) {
      platform::guarded("CASE", [&] {
        if (!service) return;
        const sw::WorkspaceSnapshot snapshot = service->snapshot_to_show(*active_case);
        show_case_rail(&snapshot);
      });
    } else if (!source_path.isEmpty()) {
      platform::guarded("CASE", [&] { bridge_->on_document_opened(source_path); });
    }
  }
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
  platform::guarded("CASE", [this] { update_context_bar(); });
}

// ---------------------------------------------------------------- the account

void CaseSide::bind_case_page_tags() {
  delete page_tags_holder_;
  page_tags_holder_ = nullptr;
  page_tags_ = nullptr;
  if (!context_ || !context_->workspace_service) return;
  auto* holder = new CasePageTagsHolder(
      context_->workspace_service,
      [this]() -> QString {
        // The case the panel shows, else the window's active case (the rail may be closed).
        if (panel_controller_ && panel_controller_->_workspace_id())
          return *panel_controller_->_workspace_id();
        const DocumentSessionBridge* bridge = bridge_;
        return bridge && bridge->active_workspace_id() ? *bridge->active_workspace_id() : QString();
      },
      [this] { refresh_panel(false); }, this);
  page_tags_holder_ = holder;
  page_tags_ = &holder->tags;
}

std::optional<QString> CaseSide::resolve_account_key(const std::optional<QVariantMap>& payload) const {
  if (payload && payload->value(QStringLiteral("account_key")).toString() == sw::LOGGED_OUT_ACCOUNT_KEY)
    return sw::LOGGED_OUT_ACCOUNT_KEY;
  sw::OptText email;
  sw::OptText user_id;
  if (payload)
    std::tie(email, user_id) = sw::identity_from_session_payload(QJsonObject::fromVariantMap(*payload));
  std::optional<QJsonObject> session;
  try {
    session = TokenStore::load_token();
  } catch (const std::exception&) {
    session.reset();
  }
  if (!email && !user_id && session) std::tie(email, user_id) = sw::identity_from_session_payload(*session);
  if (session) {
    sw::OptText token;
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
      if (!email) email = token_email;
      if (!user_id) user_id = token_user;
    }
  }
  return sw::account_key_from_identity(email, user_id);
}

void CaseSide::bind_account(const std::optional<QVariantMap>& payload) {
  if (!enabled_ || !context_ || !account_) return;
  const std::optional<QString> key = resolve_account_key(payload);
  try {
    // Every window follows a rebind, this one included (follow_account).
    if (account_->rebind(key)) return;
  } catch (const std::exception& e) {
    platform::log("WORKSPACE", "account context not made: " + error_text(e));
    platform::report_data_notice(notice_of_failure(platform::DataNoticeKind::CaseDataUnavailable, e));
    return;
  }
  platform::guarded("WORKSPACE", [this] { host_.refresh_home_work_context(); });
}

void CaseSide::follow_account() {
  if (!account_ || !account_->context()) return;
  context_ = account_->context();
  account_key_ = account_->account_key();
  ++account_rebinds_;
  if (bridge_) bridge_->rebind_context(*context_, account_key_);
  bind_case_page_tags();
  rebind_panel_service();
  platform::guarded("WORKSPACE", [this] { host_.refresh_home_work_context(); });
}

std::optional<QString> CaseSide::case_database_path() const {
  if (!context_) return std::nullopt;
  return context_->store.database_path();
}

std::optional<CaseSide::ActiveCase> CaseSide::active_case() const {
  if (!bridge_ || !context_ || !context_->workspace_service) return std::nullopt;
  const std::optional<QString>& id = bridge_->active_workspace_id();
  if (!id || id->isEmpty()) return std::nullopt;
  return ActiveCase{*id, context_->workspace_service};
}

QString CaseSide::active_case_name() const {
  const std::optional<ActiveCase> active = host_.side_active_case();
  if (!active) return {};
  const std::optional<sw::Workspace> workspace = active->service->get_workspace(active->workspace_id);
  return workspace ? workspace->metadata.name : QString();
}

// ---------------------------------------------------------------- the case rail

void CaseSide::open_case_rail() {
  PDFController* pdf = host_.side_pane().pdf_controller();
  if (!pdf || !pdf->doc) return;
  DocumentSessionBridge* bridge = bridge_;
  if (bridge && bridge->active_workspace_id() && context_) {
    try {
      const sw::WorkspaceSnapshot snapshot =
          context_->workspace_service->snapshot_to_show(*bridge->active_workspace_id());
      show_case_rail(&snapshot);
    } catch (const std::exception& e) {
      platform::log("WORKSPACE", "case not loaded: " + error_text(e));
    }
    return;
  }
  if (bridge && bridge->pending_file_path()) {
    bridge->bind_pending_to_panel_if_visible();
    return;
  }
  if (bridge && !pdf->current_file_path.isEmpty()) {
    bridge->on_document_opened(pdf->current_file_path);
    return;
  }
  show_case_rail(nullptr);
}

// ---------------------------------------------------------------- work profile

void CaseSide::apply_workspace_profile(bool completed) {
  if (completed) host_.side_settings().workspace_profile_completed = true;
  host_.side_save_settings();
  if (!enabled_) return;
  if (workspace_panel_) workspace_panel_->set_work_environment(get_work_environment());
  if (panel_controller_) platform::guarded("WORK_PROFILE", [this] { panel_controller_->refresh_profile(); });
}

void CaseSide::maybe_show_workspace_profile_onboarding() {
  AppSettings& settings = host_.side_settings();
  if (settings.workspace_profile_completed || onboarding_open_) return;
  // Another window may have had the answer since this one read its settings.
  const AppSettings stored = AppSettings::load();
  if (stored.workspace_profile_completed) {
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
    QTimer::singleShot(profile_question_retry_ms, this, [this] {
      platform::guarded("WORK_PROFILE", [this] { maybe_show_workspace_profile_onboarding(); });
    });
    return;
  }

  onboarding_open_ = true;
  WorkspaceProfileOnboardingDialog dialog(host_.translator(), theme(), window());
  const int code = platform::prompter().exec_dialog(&dialog);
  onboarding_open_ = false;
  // Closed without an answer: asked again at the next signed-in view.
  if (code != QDialog::Accepted) return;
  settings.workspace_profile = dialog.result_profile;
  settings.touch(QStringLiteral("workspace_profile"));
  apply_workspace_profile(true);
}

void CaseSide::show_workspace_profile_settings() {
  AppSettings& settings = host_.side_settings();
  const QString current = host_.side_current_language();
  const QString language = current.isEmpty() ? settings.language : current;
  WorkspaceProfileSettingsDialog dialog(host_.translator(), settings.workspace_profile, language, theme(),
                                        window());
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  const QString chosen_language = dialog.selected_language();
  if (chosen_language != language) host_.side_change_language(chosen_language);
  settings.workspace_profile = dialog.result_profile;
  settings.touch(QStringLiteral("workspace_profile"));
  apply_workspace_profile(true);
}

void CaseSide::show_import_cases_from_folder_settings() {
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
  if (const auto* denied = dynamic_cast<const sw::FolderNotCreatedError*>(&e))
    return {kind,
            {},
            t(QStringLiteral("Data notice cannot create folder"))
                .replace(QStringLiteral("{path}"), unbroken_path(denied->folder())),
            {}};
  return {kind, {}, error_text(e), {}};
}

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
  QPointer<CaseSide> self(this);
  // Called on whichever thread reported; the window answers on its own.
  data_notice_listener_ = platform::add_data_notice_listener([self] {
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
  data_notice_listener_ = 0;
}

void CaseSide::show_data_notices() {
  if (!platform::has_data_notices() || data_notice_open_) return;
  // Told in a window the user sees, after the question open now (never stacked on it).
  if (!window()->isVisible() || QApplication::activeModalWidget()) {
    QTimer::singleShot(kNoticeRetryMs, this,
                       [this] { platform::guarded("DATA", [this] { show_data_notices(); }); });
    return;
  }
  const QList<platform::DataNotice> notices = platform::take_data_notices();
  if (notices.isEmpty()) return;
  data_notice_open_ = true;
  platform::prompter().warning(window(), t(QStringLiteral("Data notice title")), data_notice_text(notices));
  data_notice_open_ = false;
  // Anything reported while the box was open.
  if (platform::has_data_notices())
    QTimer::singleShot(0, this, [this] { platform::guarded("DATA", [this] { show_data_notices(); }); });
}
