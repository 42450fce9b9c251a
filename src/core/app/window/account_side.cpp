// The window's account side: the sign-in restored when the window is built, the
// sign-in card and the signed-in view, sign-in and sign-out with the rebinding of
// the case workspace and its cloud sync, the account chip and the update notices.
#include "core/app/window/account_side.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>

#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "core/account/auth_service.h"
#include "core/account/session_manager.h"
#include "core/account/token_store.h"
#include "core/account/update_gate.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/status_presenter.h"
#include "core/ui/modal_questions.h"
#include "core/ui/update_available_button.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/account_context.h"
#include "views/account_chip.h"
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "views/login_view.h"

namespace {

std::optional<QJsonObject> stored_session() {
  try {
    return TokenStore::load_token();
  } catch (const std::exception&) {
    return std::nullopt;  // an unreadable session counts as none
  }
}

QString first_text(const QJsonObject& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString() && !value.toString().trimmed().isEmpty()) return value.toString().trimmed();
  }
  return {};
}

QString display_name_of(const QJsonObject& source) {
  QString name = first_text(source, {"name", "full_name", "display_name"});
  if (name.isEmpty())
    name = first_text(source.value(QStringLiteral("user")).toObject(), {"name", "full_name", "display_name"});
  return name;
}

// A step of a sync result that the service refused for its session.
bool refused_session(const QJsonObject& result) {
  for (const char* step : {"push", "reconcile", "pull", "import"}) {
    const QJsonObject record = result.value(QLatin1String(step)).toObject();
    if (record.value(QStringLiteral("status_code")).toInt() == 401) return true;
  }
  return false;
}

bool skipped(const QJsonObject& result, const char* step) {
  return result.value(QLatin1String(step)).toObject().value(QStringLiteral("skipped")).toBool();
}

// The account sides of the program's other main windows: they share the account and
// follow its sign-in and sign-out.
QList<AccountSide*> other_windows(const QWidget* self) {
  QList<AccountSide*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (AccountSide* side = widget != self ? AccountSide::of(widget) : nullptr) found.append(side);
  return found;
}

// Closes every top-level window that is not one of the program's main windows; one
// that will not close (or a dialog waiting in its own loop) is hidden.
void close_windows_beside_main_windows() {
  QList<QPointer<QWidget>> others;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !AccountSide::of(widget)) others.append(widget);
  for (const QPointer<QWidget>& widget : others) {
    if (!widget || !widget->isVisible()) continue;  // closed with one before it
    if (auto* dialog = qobject_cast<QDialog*>(widget.data()))
      dialog->reject();
    else
      widget->close();
    if (widget && widget->isVisible()) widget->hide();
  }
}

}  // namespace

AccountSide::AccountSide(CaseSideWindow& host, CaseSide& cases, QObject* parent)
    : QObject(parent), host_(host), cases_(cases) {}

AccountSide::~AccountSide() = default;

AccountSide* AccountSide::of(QWidget* window) {
  return window ? window->findChild<AccountSide*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// ---------------------------------------------------------------- widgets

// The sign-in card is made the first time it is shown: a signed-in start never needs it.
void AccountSide::ensure_sign_in_view() {
  if (sign_in_card_ || !content_column_) return;
  auto* card = new LoginView;
  card->hide();
  sign_in_card_ = card;
  connect(card, &LoginView::login_success, this,
          [this](const QJsonObject& data) { platform::guarded("LOGIN", [&] { on_login_success(data); }); });
  // Above the home page and the document, as the column's first row.
  if (auto* column = qobject_cast<QBoxLayout*>(content_column_->layout())) column->insertWidget(0, card);
}

QWidget* AccountSide::sign_in_view() const { return sign_in_card_; }

void AccountSide::build_account_widgets(StatusPresenter* status, QWidget* content_column) {
  status_ = status;
  content_column_ = content_column;
  status_->build_account_widgets();
  connect(status_, &StatusPresenter::check_for_updates_requested, this,
          [this] { platform::guarded("UPDATE", [this] { show_check_for_updates(); }); });
  connect(status_, &StatusPresenter::update_check_due, this,
          [this] { platform::guarded("UPDATE", [this] { refresh_update_banner(); }); });
}

bool AccountSide::shows_sign_in() const { return sign_in_card_ && !sign_in_card_->isHidden(); }

void AccountSide::retranslate_ui() {
  if (sign_in_card_) sign_in_card_->retranslate_ui();
}

// ---------------------------------------------------------------- restoring the sign-in

void AccountSide::restore_session_state() {
  platform::guarded("ANALYTICS", [] { sw::track_app_open(); });
  const std::optional<QJsonObject> session = stored_session();
  if (session) {
    try {
      host_.show_authenticated_ui();
      apply_session_data(*session);
    } catch (const std::exception& e) {
      platform::log("ACCOUNT", "signed-in view failed: " + QString::fromUtf8(e.what()));
      show_guest_ui();
    }
  } else {
    show_guest_ui();
  }
  // The window shows at once; the gate's answer is acted on when it comes.
  UpdateGate::check_async(session.has_value(), this,
                          [this, had_session = session.has_value()](const QJsonObject& gate) {
                            platform::guarded("UPDATE", [&] { _apply_start_gate(gate, had_session); });
                          });
}

void AccountSide::_apply_start_gate(const QJsonObject& gate, bool had_session) {
  if (gate.value(QStringLiteral("blocked")).toBool()) {
    try {
      SessionManager::clear_session();
    } catch (const std::exception& e) {
      platform::log("ACCOUNT", "session not removed: " + QString::fromUtf8(e.what()));
    }
    auto notice = [this, gate] {
      QTimer::singleShot(blocked_notice_delay_ms, this, [this, gate] {
        platform::guarded("UPDATE", [&] { UpdateGate::show_blocked_dialog(host_.window_widget(), gate); });
      });
    };
    if (shows_sign_in()) {
      notice();
      return;
    }
    // The answer may come after the user started working: what is unsaved is
    // asked about first, when no other question is open.
    modal_questions::run_when_answered(
        this, "UPDATE",
        [this, notice] {
          if (!shows_sign_in() && _settle_every_window()) _sign_out_locally();
          notice();
        },
        400);
    return;
  }
  if (had_session && !shows_sign_in() && gate.value(QStringLiteral("in_grace")).toBool()) {
    QTimer::singleShot(grace_notice_delay_ms, this, [this, gate] {
      platform::guarded("UPDATE", [&] { UpdateGate::show_grace_warning(host_.window_widget(), gate); });
    });
  }
}

// ---------------------------------------------------------------- the view for a session

void AccountSide::apply_session_data(const std::optional<QJsonObject>& payload) {
  std::optional<QJsonObject> source = payload;
  if (!source) {
    source = stored_session();
    if (!source) return;
  }
  refresh_account_chip(*source);
  QWidget* home = host_.side_home_screen();
  QWidget* view = host_.side_pane().view();
  if (shows_sign_in()) {
    if (home) home->hide();
    if (view) view->hide();
    return;
  }
  if (host_.side_has_open_document()) {
    if (view) view->show();
    if (home) home->hide();
  } else {
    if (home) home->show();
    if (view) view->hide();
    platform::guarded("HOME", [this] { host_.refresh_home_work_context(); });
  }
}

std::pair<QString, QString> AccountSide::current_account_identity(
    const std::optional<QJsonObject>& payload) {
  QString email, name;
  const std::optional<QJsonObject> session = stored_session();
  std::vector<QJsonObject> sources;
  if (payload) sources.push_back(*payload);
  if (session) sources.push_back(*session);
  for (const QJsonObject& source : sources) {
    if (email.isEmpty()) {
      const sw::OptText found = sw::identity_from_session_payload(source).first;
      if (found) email = *found;
    }
    if (name.isEmpty()) name = display_name_of(source);
    if (!email.isEmpty() && !name.isEmpty()) break;
  }
  if (email.isEmpty() && session) {
    const std::optional<QString> token = TokenStore::session_token(*session);
    if (token) {
      const sw::OptText claimed = sw::email_from_session_token(*token).first;
      if (claimed) email = *claimed;
    }
  }
  return {email, name};
}

void AccountSide::refresh_account_chip(const std::optional<QJsonObject>& payload) {
  AccountChip* chip = status_ ? status_->account_chip() : nullptr;
  if (!chip) return;
  if (shows_sign_in()) {
    chip->hide();
    return;
  }
  const auto [email, name] = current_account_identity(payload);
  chip->set_identity(email, name);
  chip->show();
}

// ---------------------------------------------------------------- signed out

void AccountSide::_close_documents_for_sign_out() {
  // Changes were settled with the user before this point.
  DocumentPane& pane = host_.side_pane();
  if (DocumentSessionController* sessions = host_.document_sessions()) {
    sessions->reset_document_session();
  } else if (PDFController* pdf = pane.pdf_controller()) {
    pdf->close();
    if (pane.page_view_controller()) pane.page_view_controller()->clear_pages();
    pane.current_signature_item_ref().clear();
    pane.original_signature_pixmap_ref() = QPixmap();
    pane.current_page_number = 0;
    pane.clear_page_thumbnails();
  }
  cases_.clear_sessions();
  pane.discard_find_dialog();
  host_.update_open_document_display();
}

void AccountSide::show_guest_ui() {
  platform::guarded("LOGOUT", [this] { _close_documents_for_sign_out(); });
  ensure_sign_in_view();
  if (LoginView* card = sign_in_card_) {
    card->show();
    // The next person at this screen must type the password again.
    card->password_input()->clear();
    card->email_input()->setFocus();
  }
  if (status_ && status_->account_chip()) status_->account_chip()->hide();
  if (QWidget* home = host_.side_home_screen()) home->hide();
  if (QWidget* view = host_.side_pane().view()) view->hide();
  // The menus, toolbar, rails and text tools bar.
  emit signed_out_view_shown();
  if (status_) status_->show_no_document();
  // Nothing of the last document or case stays around the card.
  platform::guarded("CONTEXT", [this] { host_.update_context_bar(); });
  for (QWidget* bar :
       {static_cast<QWidget*>(cases_.context().context_bar()), static_cast<QWidget*>(cases_.cases().case_tab_bar())})
    if (bar) bar->hide();
}

// ---------------------------------------------------------------- sign-in

void AccountSide::_bind_smart_workspace_account(const QJsonObject& payload) {
  if (!cases_.enabled() || !cases_.workspace_context()) return;
  // The scheduler follows the account context, and a run of the account before reports nothing.
  cases_.bind_account(payload.toVariantMap());
  // Switching sync on registers this device over the network: the scheduler's worker does it.
  if (cloud_sync_scheduler_)
    platform::guarded("CLOUD_SYNC", [this] { cloud_sync_scheduler_->request_enable_and_sync(); });
}

void AccountSide::on_login_success(const QJsonObject& payload) {
  // Sync stopped when the service ended the last session.
  if (cloud_sync_scheduler_ && cloud_sync_scheduler_->is_stopped())
    platform::guarded("CLOUD_SYNC", [this] { cloud_sync_scheduler_->start(); });
  platform::guarded("ANALYTICS", [] {
    sw::track(QStringLiteral("login"), {{QStringLiteral("feature"), QStringLiteral("auth")}});
    sw::track(QStringLiteral("registered"), {{QStringLiteral("feature"), QStringLiteral("auth")}});
  });
  _enter_signed_in_view(payload, true);
  // The account is the program's: the other windows leave their sign-in cards too.
  for (AccountSide* other : other_windows(host_.window_widget()))
    if (other->shows_sign_in())
      platform::guarded("LOGIN", [&] { other->_enter_signed_in_view(payload, false); });
  if (status_) status_->showMessage(host_.t("✓ Login successful"), StatusPresenter::SUCCESS_MESSAGE_MS);
}

void AccountSide::_enter_signed_in_view(const QJsonObject& payload, bool bind_account) {
  session_rejected_pending_ = false;
  if (status_) status_->show_session_ended(false);
  apply_session_data(payload);
  if (bind_account) platform::guarded("WORKSPACE", [&] { _bind_smart_workspace_account(payload); });
  host_.show_authenticated_ui();
  // The toolbar, a document that waited for the sign-in, the pages rail.
  emit signed_in_view_shown();
  QTimer::singleShot(update_chip_after_login_ms, this,
                     [this] { platform::guarded("UPDATE", [this] { refresh_update_banner(); }); });
}

// ---------------------------------------------------------------- sign-out

void AccountSide::logout() {
  if (platform::prompter().question(host_.window_widget(), host_.t("Logout"), host_.t("Are you sure?")) !=
      platform::StdButton::Yes)
    return;
  // Unsaved work is asked about as at every other close; Cancel keeps everything.
  if (!_settle_every_window()) return;
  _sign_out_locally();
  host_.show_success_message(host_.t("✓ Logged out"));
}

void AccountSide::_sign_out_locally() {
  const std::optional<QJsonObject> session = stored_session();
  const std::optional<QString> token = session ? TokenStore::session_token(*session) : std::nullopt;
  try {
    SessionManager::clear_session();
  } catch (const std::exception& e) {
    platform::log("ACCOUNT", "session not removed: " + QString::fromUtf8(e.what()));
  }
  // The service forgets the session too; the window does not wait for it.
  if (token) platform::guarded("LOGOUT", [&] { AuthService::logout_in_background(*token); });

  // Nothing of the account stays shown in any window: each closes its documents
  // while its case side is still on the account they belong to.
  QList<AccountSide*> signed_in{this};
  for (AccountSide* other : other_windows(host_.window_widget()))
    if (!other->shows_sign_in()) signed_in.append(other);
  for (AccountSide* window : signed_in) {
    platform::guarded("LOGOUT", [window] { window->_close_documents_for_sign_out(); });
    // The client identity, Today's Work and all-deadlines windows show the account's cases.
    platform::guarded("LOGOUT", [window] { window->cases_.context().close_account_windows(); });
  }
  // Every window's case side follows the account context to the signed-out account.
  platform::guarded("LOGOUT", [this] {
    if (!cases_.enabled()) return;
    cases_.bind_account(QVariantMap{{QStringLiteral("account_key"), sw::LOGGED_OUT_ACCOUNT_KEY}});
  });
  // Whatever else stands beside the main windows (find, search, previews, reply
  // forms) shows the account's documents or cases: none of it stays over the card.
  platform::guarded("LOGOUT", [] { close_windows_beside_main_windows(); });
  for (AccountSide* window : signed_in)
    platform::guarded("LOGOUT", [window] { window->_leave_signed_in_view(); });
}

void AccountSide::_leave_signed_in_view() {
  host_.window_widget()->setWindowTitle(
      host_.t("Tolvan Docs - Professional Document Management and PDF Editing"));
  show_guest_ui();
}

bool AccountSide::_settle_every_window() {
  QList<AccountSide*> signed_in{this};
  for (AccountSide* other : other_windows(host_.window_widget()))
    if (!other->shows_sign_in()) signed_in.append(other);
  for (AccountSide* window : signed_in) {
    // The identity being typed first: its dialog stands over the document.
    if (!window->cases_.context().settle_account_windows()) return false;
    if (!WindowLifecycleController::settle_unsaved_documents(&window->host_)) return false;
  }
  return true;
}

void AccountSide::_on_session_rejected() {
  if (shows_sign_in() || session_rejected_pending_) return;
  session_rejected_pending_ = true;
  // Every later run would be refused as well: sync waits for the next sign-in, and
  // the window says why for as long as it waits.
  if (cloud_sync_scheduler_) platform::guarded("CLOUD_SYNC", [this] { cloud_sync_scheduler_->stop(); });
  if (status_) status_->show_session_ended(true);
  // Asked when no other question is open; nothing unsaved goes without the user's answer.
  modal_questions::run_when_answered(
      this, "ACCOUNT",
      [this] {
        if (shows_sign_in()) return;
        platform::prompter().information(host_.window_widget(), host_.t("Session ended title"),
                                         host_.t("Session ended message"));
        if (!_settle_every_window()) return;  // stays signed in; asked again after the next sign-in
        session_rejected_pending_ = false;
        _sign_out_locally();
      },
      400);
}

// ---------------------------------------------------------------- cloud sync

void AccountSide::setup_cloud_sync() {
  AccountContext* account = cases_.account_context();
  if (!cases_.enabled() || !account) return;
  // One scheduler for the account: the first window starts it (and registers this
  // device), later windows hear the same runs.
  sw::CloudSyncScheduler* scheduler = account->start_cloud_sync();
  if (!scheduler) return;
  cloud_sync_scheduler_ = scheduler;
  connect(scheduler, &sw::CloudSyncScheduler::sync_completed, this, [this](const QJsonObject& result) {
    platform::guarded("CLOUD_SYNC", [&] { _on_cloud_sync_completed(result); });
  });
}

sw::CloudSyncScheduler* AccountSide::cloud_sync_scheduler() const { return cloud_sync_scheduler_.data(); }

void AccountSide::stop_cloud_sync() {
  // The account context stops its scheduler when its last window goes.
  if (cloud_sync_scheduler_) disconnect(cloud_sync_scheduler_, nullptr, this, nullptr);
  cloud_sync_scheduler_ = nullptr;
}

void AccountSide::request_sync_on_focus() {
  if (cloud_sync_scheduler_)
    platform::guarded("CLOUD_SYNC", [this] { cloud_sync_scheduler_->request_sync_on_focus(); });
}

bool AccountSide::request_cloud_sync() {
  if (!cloud_sync_scheduler_) return false;
  cloud_sync_scheduler_->request_sync_now();
  return true;
}

void AccountSide::_on_cloud_sync_completed(const QJsonObject& result) {
  if (skipped(result, "push") && skipped(result, "pull") && skipped(result, "import")) return;
  if (refused_session(result)) {
    _on_session_rejected();
    return;
  }
  cases_.sync().after_cloud_sync(result);
}

// ---------------------------------------------------------------- updates

void AccountSide::refresh_update_banner() {
  if (!status_ || !status_->update_banner()) return;
  refresh_update_available_banner(status_->update_banner());
}

void AccountSide::show_check_for_updates() {
  ::show_check_for_updates(host_.window_widget(), status_ ? status_->update_banner() : nullptr);
}
