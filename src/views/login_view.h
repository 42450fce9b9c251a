#pragma once
// The sign-in card that fills a window's content column while nobody is signed
// in: e-mail and password, Google in the system browser (polled without
// blocking the window), and the service's registration and password pages.
#include <QJsonObject>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/account/auth_service.h"
#include "core/ui/look_protocol.h"
#include "platform/http.h"

class CardShadowEffect;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;

class ModernLineEdit : public QLineEdit {
 public:
  explicit ModernLineEdit(const QString& placeholder = {}, QWidget* parent = nullptr);
};

class ModernButton : public QPushButton {
 public:
  explicit ModernButton(const QString& text = {}, bool primary = true, QWidget* parent = nullptr);
};

class FlatButton : public QPushButton {
 public:
  explicit FlatButton(const QString& text = {}, QWidget* parent = nullptr);
};

class LoginView : public QWidget, public Retranslatable {
  Q_OBJECT

 public:
  static constexpr int GOOGLE_POLL_INTERVAL_MS = 3000;
  // A browser sign-in left unfinished this long is given up.
  static constexpr qint64 GOOGLE_POLL_LIMIT_MS = 10 * 60 * 1000;

  explicit LoginView(QWidget* parent = nullptr);

  void show_register_page();
  void show_login_page();
  void handle_login();
  void handle_google_login();
  void handle_register();
  void handle_forgot_password();
  void retranslate_ui() override;

  // 0 while the sign-in page shows, 1 for the registration page.
  int current_page = 0;
  QTimer* google_login_timer = nullptr;
  std::optional<QString> google_request_id;

  // The pause before an e-mail sign-in runs and before success is announced
  // (500 and 100 ms; tests shorten them).
  void set_login_delays(int before_login_ms, int before_success_ms);
  // True while a browser sign-in is awaited.
  bool is_polling() const;
  // One poll now (the timer's tick).
  void poll_google_status();
  // True while a status request is on its way (no second one is sent meanwhile).
  bool is_poll_in_flight() const { return poll_in_flight_; }

  // The painted Google mark used when the application carries no ":/icons/google.png".
  static QPixmap painted_google_mark();
  // What a failed sign-in tells for the error's text, its kind and its status.
  static QString login_error_text(const QString& error,
                                  platform::http::ErrorKind kind = platform::http::ErrorKind::None,
                                  int status = 0);

  QLineEdit* email_input() const { return email_input_; }
  QLineEdit* password_input() const { return password_input_; }
  QPushButton* login_button() const { return login_button_; }
  QPushButton* google_button() const { return google_button_; }
  QPushButton* register_button() const { return register_button_; }
  QPushButton* forgot_button() const { return forgot_button_; }
  QPushButton* to_register_button() const { return to_register_button_; }
  QProgressBar* progress_bar() const { return progress_; }
  QStackedWidget* pages() const { return stack_; }
  // Names the service origin when it is not the built-in one; hidden otherwise.
  QLabel* origin_label() const { return origin_label_; }
  // How often the card's shadow has been blurred (once per card size).
  int card_shadow_renders() const;

 signals:
  // The sign-in answer as stored in the session; emitted after the session is written.
  void login_success(const QJsonObject& data);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_ui();
  void apply_styles();
  void run_login(const QString& email, const QString& password);
  void finish_login(const AuthService::LoginOutcome& outcome);
  void end_login_attempt();
  void show_update_required(const QString& error_text);
  void stop_google_polling();
  void set_busy(QPushButton* button, const QString& busy_text);

  QStackedWidget* stack_ = nullptr;
  QLabel* tagline_ = nullptr;
  QLabel* section_title_ = nullptr;
  QLabel* origin_label_ = nullptr;
  QLabel* or_label_ = nullptr;
  QLabel* register_title_ = nullptr;
  ModernLineEdit* email_input_ = nullptr;
  ModernLineEdit* password_input_ = nullptr;
  ModernButton* login_button_ = nullptr;
  ModernButton* google_button_ = nullptr;
  ModernButton* register_button_ = nullptr;
  FlatButton* to_register_button_ = nullptr;
  FlatButton* forgot_button_ = nullptr;
  FlatButton* back_button_ = nullptr;
  FlatButton* have_account_button_ = nullptr;
  QProgressBar* progress_ = nullptr;
  CardShadowEffect* card_shadow_ = nullptr;

  int before_login_ms_ = 500;
  int before_success_ms_ = 100;
  bool login_running_ = false;
  bool poll_in_flight_ = false;
  qint64 poll_started_ms_ = 0;
};
