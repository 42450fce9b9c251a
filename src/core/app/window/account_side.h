#pragma once
// The account side of a main window: the sign-in restored when the window is
// built and the start-up version gate, the sign-in card, sign-in and sign-out
// (in every window, since the account is the program's), a session the service
// refused, the account chip, the update banner and the window's use of the
// account's one cloud sync scheduler. The account's services live in the
// application's AccountContext, which the case side binds; this part only
// subscribes and shows. It asks the window through CaseSideWindow and announces
// the signed-in and signed-out views, for the window to show or hide its own chrome.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <optional>
#include <utility>

#include "core/ui/look_protocol.h"

class CaseSide;
class CaseSideWindow;
class LoginView;
class QWidget;
class StatusPresenter;
namespace sw {
class CloudSyncScheduler;
}

class AccountSide : public QObject, public Retranslatable {
  Q_OBJECT

 public:
  AccountSide(CaseSideWindow& host, CaseSide& cases, QObject* parent = nullptr);
  ~AccountSide() override;
  // The account side of a window (null for a window without one).
  static AccountSide* of(QWidget* window);

  // Delays of the start-up notices and of the update banner after a sign-in; tests shorten them.
  static inline int blocked_notice_delay_ms = 300;
  static inline int grace_notice_delay_ms = 800;
  static inline int update_chip_after_login_ms = 1500;

  // The account chip and the update banner on the status bar; the sign-in card will
  // be the content column's first row.
  void build_account_widgets(StatusPresenter* status, QWidget* content_column);

  // At the end of the status bar's set-up: the signed-in view with a saved session,
  // else the sign-in card (also after a version the start-up gate blocks).
  void restore_session_state();
  // The sign-in card's success: the window binds to the account and shows its view.
  void on_login_success(const QJsonObject& payload);
  // The signed-out screen: the open document closed, the sign-in card shown.
  void show_guest_ui();
  // The sign-in card, made hidden the first time it is needed.
  void ensure_sign_in_view();
  // The sign-in card (null until first needed).
  QWidget* sign_in_view() const;
  // True while the sign-in card is what the window shows.
  bool shows_sign_in() const;
  // Without a payload: the stored session, when there is one.
  void apply_session_data(const std::optional<QJsonObject>& payload = std::nullopt);
  // E-mail and display name: the payload first, then the stored session, then the
  // e-mail in the session token's claims. Either may be empty.
  static std::pair<QString, QString> current_account_identity(
      const std::optional<QJsonObject>& payload = std::nullopt);
  void refresh_account_chip(const std::optional<QJsonObject>& payload = std::nullopt);
  // Sign-out: "Are you sure?", then the unsaved changes (Cancel keeps everything).
  void logout();
  void refresh_update_banner();
  void show_check_for_updates();

  // ---- cloud sync ----
  // The scheduler on this window's account (set up with the window, rebound with the account).
  void setup_cloud_sync();
  void stop_cloud_sync();
  // The account's one scheduler (null while this window has none).
  sw::CloudSyncScheduler* cloud_sync_scheduler() const;
  // The panel's All Deadlines: a sync at once; false when this window cannot sync.
  bool request_cloud_sync();
  void request_sync_on_focus();

  void retranslate_ui() override;

 signals:
  // The window shows its chrome for a signed-in user (and any document that waited for it).
  void signed_in_view_shown();
  // The window hides its chrome around the sign-in card.
  void signed_out_view_shown();

 private:
  void _bind_smart_workspace_account(const QJsonObject& payload);
  // The document and the background tabs go without a question (asked before).
  void _close_documents_for_sign_out();
  // Session gone, the service told, the window rebound to "__logged_out__" and signed out.
  void _sign_out_locally();
  // The signed-in view of a sign-in in this window or another (bind_account: this
  // window binds the account, which every window follows).
  void _enter_signed_in_view(const QJsonObject& payload, bool bind_account);
  // The sign-in card; the documents were closed before.
  void _leave_signed_in_view();
  // Unsaved work of every window still signed in, this one first; false on a Cancel.
  bool _settle_every_window();
  void _on_cloud_sync_completed(const QJsonObject& result);
  // The service refused the session (401): the sign-in card, after the unsaved changes.
  void _on_session_rejected();
  // What the start-up version gate answered, once it has: a blocked version loses
  // its session and the signed-in view, a grace period warns.
  void _apply_start_gate(const QJsonObject& gate, bool had_session);

  CaseSideWindow& host_;
  CaseSide& cases_;
  QPointer<StatusPresenter> status_;
  QPointer<QWidget> content_column_;
  QPointer<LoginView> sign_in_card_;
  // The account context's one scheduler, while this window hears its runs.
  QPointer<sw::CloudSyncScheduler> cloud_sync_scheduler_;
  // Set while a refused session waits for the user (Cancel on the unsaved question).
  bool session_rejected_pending_ = false;
};
