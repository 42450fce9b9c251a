/*
 * Lets the user switch cloud sync on or off, shows its state and starts a sync by hand. Sync now
 * and a Save that switches sync on both go through ask_for_run(), which notes the run's number;
 * on_run_ended() picks up that run's end and either reports the result or finishes the save. A
 * nonzero awaited_run_ is what makes the dialog busy, and update_controls() must follow each
 * change of it. Any other Save goes straight to finish_save(), which closes the dialog.
 */
#include "views/settings/cloud_sync_settings_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "translations/translation_manager.h"

namespace {

// The service's counts may come as numbers or as text: 3.0 gives "3", "3" passes unchanged, and a
// missing value gives "0".
QString number_text(const QJsonValue& value) {
  if (value.isDouble()) return QString::number(static_cast<qint64>(value.toDouble()));
  if (value.isString()) return value.toString();
  return QStringLiteral("0");
}

bool is_skipped(const QJsonObject& step) { return step.value(QStringLiteral("skipped")).toBool(); }

// Only an explicit false counts as a failure; a step without "ok" is not taken as failed.
bool is_failed(const QJsonObject& step) {
  const QJsonValue ok = step.value(QStringLiteral("ok"));
  return ok.isBool() && !ok.toBool();
}

}  // namespace

CloudSyncSettingsDialog::CloudSyncSettingsDialog(Translate translate, sw::CloudSyncScheduler* scheduler,
                                                 ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      translate_(std::move(translate)),
      scheduler_(scheduler),
      service_(scheduler ? scheduler->sync_service() : nullptr),
      theme_manager_(theme_manager) {
  // With the dialog as context object, Qt runs the handler in the dialog's thread even if the
  // signal is emitted in another, and the connection ends with the dialog.
  if (scheduler_)
    connect(scheduler_, &sw::CloudSyncScheduler::run_ended, this,
            [this](quint64 run, bool reported, const QJsonObject& result) {
              platform::guarded("CLOUD_SYNC", [&] { on_run_ended(run, reported, result); });
            });
  // The state at opening is the baseline that Save compares the box with. It stays false when
  // there is no service.
  platform::guarded("CLOUD_SYNC", [this] { initially_on_ = service_ && service_->is_enabled(); });
  build_ui();
  // Ticking the box fires toggled, which runs update_controls(), so the widgets must all exist by
  // now.
  enable_box_->setChecked(initially_on_);
  // Signed in with sync off: Save switches it on for the user.
  if (!initially_on_ && has_token()) enable_box_->setChecked(true);
  retranslate_ui();
  apply_theme();
}

// A run still going is the scheduler's: it ends on the scheduler's thread.
CloudSyncSettingsDialog::~CloudSyncSettingsDialog() = default;

void CloudSyncSettingsDialog::build_ui() {
  setModal(true);
  setMinimumWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);

  heading_ = new QLabel;
  heading_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
  layout->addWidget(heading_);
  intro_ = new QLabel;
  intro_->setObjectName(QStringLiteral("cloudSyncIntro"));
  intro_->setWordWrap(true);
  layout->addWidget(intro_);
  enable_box_ = new QCheckBox;
  layout->addWidget(enable_box_);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("cloudSyncStatus"));
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  layout->addWidget(status_);

  busy_ = new QProgressBar;
  busy_->setObjectName(QStringLiteral("cloudSyncBusy"));
  busy_->setRange(0, 0);  // a run has no measurable progress
  busy_->setTextVisible(false);
  busy_->setFixedHeight(6);
  busy_->hide();
  layout->addWidget(busy_);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  sync_button_ = new QPushButton;
  row->addWidget(sync_button_);
  layout->addLayout(row);

  buttons_ = new QDialogButtonBox;
  // The buttons get their texts in retranslate_ui(). Their clicks are wired one by one below, not
  // through the box's accepted signal, because Save may have to wait for a run before the dialog
  // closes.
  save_button_ = buttons_->addButton(QString(), QDialogButtonBox::AcceptRole);
  cancel_button_ = buttons_->addButton(QString(), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons_);

  connect(enable_box_, &QCheckBox::toggled, this,
          [this] { platform::guarded("CLOUD_SYNC", [this] { update_controls(); }); });
  connect(sync_button_, &QPushButton::clicked, this,
          [this] { platform::guarded("CLOUD_SYNC", [this] { sync_now(); }); });
  connect(save_button_, &QPushButton::clicked, this,
          [this] { platform::guarded("CLOUD_SYNC", [this] { save(); }); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
}

void CloudSyncSettingsDialog::retranslate_ui() {
  setWindowTitle(t(QStringLiteral("Cloud sync settings title")));
  heading_->setText(t(QStringLiteral("Cloud sync settings heading")));
  intro_->setText(t(QStringLiteral("Cloud sync settings intro")));
  enable_box_->setText(t(QStringLiteral("Cloud sync enable checkbox")));
  sync_button_->setText(t(QStringLiteral("Cloud sync now button")));
  save_button_->setText(t(QStringLiteral("Save")));
  cancel_button_->setText(t(QStringLiteral("Cancel")));
  // While a run is awaited the status lines stay as they are; otherwise they are rebuilt in the
  // new language.
  if (!is_syncing()) refresh_status();
}

void CloudSyncSettingsDialog::apply_theme() {
  ThemeColors colors{{"surface", "#ffffff"},
                     {"text_primary", "#2c3e50"},
                     {"text_secondary", "#6c757d"},
                     {"border", "#e0e4e8"},
                     {"primary", "#2c5f8a"}};
  // The theme's colours replace the defaults above key by key, so a theme that lacks one of them
  // still yields a complete style sheet.
  if (theme_manager_) {
    const ThemeColors& table = theme_manager_->colors();
    for (auto it = table.cbegin(); it != table.cend(); ++it) colors.insert(it.key(), it.value());
  }
  setStyleSheet(
      QStringLiteral("QDialog { background: %1; color: %2; }"
                     "QLabel, QCheckBox { background: %1; color: %2; }"
                     "QLabel#cloudSyncIntro { color: %3; }"
                     "QLabel#cloudSyncStatus { color: %3; padding: 8px 0px; }"
                     "QPushButton { background: %4; color: #ffffff; border: none; border-radius: 8px; "
                     "padding: 8px 14px; font-weight: 600; }"
                     "QPushButton:disabled { background: %5; color: %3; }")
          .arg(colors.value("surface"), colors.value("text_primary"), colors.value("text_secondary"),
               colors.value("primary"), colors.value("border")));
}

// Asks the service afresh on each call, so a sign-in or sign-out while the dialog is open is
// noticed. Without a service the answer is false.
bool CloudSyncSettingsDialog::has_token() const {
  bool found = false;
  platform::guarded("CLOUD_SYNC", [&] {
    if (service_) found = service_->get_local_status().value(QStringLiteral("has_token")).toBool();
  });
  return found;
}

bool CloudSyncSettingsDialog::is_syncing() const { return awaited_run_ != 0; }

// An id of 18 characters is kept whole; one of 19 becomes its first 15 and the ellipsis, 16 in
// all.
QString CloudSyncSettingsDialog::short_device_id(const QString& device_id) {
  return device_id.size() <= 18 ? device_id : device_id.left(15) + QStringLiteral("…");
}

QString CloudSyncSettingsDialog::status_text() const { return status_->text(); }

// Rebuilds the status from the service's local data and then the controls. Without a service both
// objects stay empty, which reads as signed out, zero counts and never synced, with no device
// line.
void CloudSyncSettingsDialog::refresh_status() {
  QJsonObject local, summary;
  platform::guarded("CLOUD_SYNC", [&] {
    if (!service_) return;
    local = service_->get_local_status();
    summary = service_->get_deadline_summary();
  });
  QStringList lines;
  lines << t(local.value(QStringLiteral("has_token")).toBool()
                 ? QStringLiteral("Cloud sync status signed in")
                 : QStringLiteral("Cloud sync status signed out"));
  lines << t(QStringLiteral("Cloud sync status pending"))
               .replace(QStringLiteral("{count}"), number_text(local.value(QStringLiteral("pending_count"))));
  lines << t(QStringLiteral("Cloud sync status open deadlines"))
               .replace(QStringLiteral("{count}"),
                        number_text(summary.value(QStringLiteral("open_deadlines"))));
  lines << t(QStringLiteral("Cloud sync status deadlines pending upload"))
               .replace(QStringLiteral("{count}"),
                        number_text(summary.value(QStringLiteral("pending_sync"))));
  const QString last = local.value(QStringLiteral("last_sync_at")).toString();
  lines << (last.isEmpty()
                ? t(QStringLiteral("Cloud sync status never synced"))
                : t(QStringLiteral("Cloud sync status last sync")).replace(QStringLiteral("{value}"), last));
  const QString device = local.value(QStringLiteral("device_id")).toString();
  if (!device.isEmpty())
    lines << t(QStringLiteral("Cloud sync status device"))
                 .replace(QStringLiteral("{value}"), short_device_id(device));
  // The box is ticked but the service still has sync off, so the user is told that the choice
  // takes effect only with Save.
  if (enable_box_->isChecked() && !local.value(QStringLiteral("enabled")).toBool())
    lines << t(QStringLiteral("Cloud sync status save reminder"));
  status_->setText(lines.join(QLatin1Char('\n')));
  update_controls();
}

void CloudSyncSettingsDialog::update_controls() {
  const bool busy = is_syncing();
  // Sync now needs a ticked box and a token, but not sync already being on: sync_now() has the run
  // switch it on first.
  sync_button_->setEnabled(!busy && enable_box_->isChecked() && has_token());
  enable_box_->setEnabled(!busy);
  save_button_->setEnabled(!busy);
  // Cancel stays: it stops a Sync now run and closes the dialog.
  cancel_button_->setEnabled(!busy || sync_run_);
  busy_->setVisible(busy);
}

void CloudSyncSettingsDialog::warn(const QString& text) {
  platform::prompter().warning(this, t(QStringLiteral("Cloud sync settings title")), text);
}

// Starts a run for the button and returns; the result arrives later in on_run_ended(). The guards
// repeat the button's conditions because the method is public and can be called without it.
void CloudSyncSettingsDialog::sync_now() {
  if (!service_ || is_syncing() || !enable_box_->isChecked()) return;
  // Switching on registers this device over the network: the run's own thread does it first.
  const bool enable_first = !service_->is_enabled();
  if (enable_first && !has_token()) {
    warn(t(QStringLiteral("Cloud sync error not signed in")));
    return;
  }
  if (!ask_for_run(enable_first, true)) return;
  busy_->setToolTip(t(QStringLiteral("WS all deadlines syncing")));
}

// Run number 0 means the scheduler took no run, so the dialog's state is left untouched and it
// stays usable. Otherwise the number and both flags are stored before update_controls(), which
// reads them to lock the box and the buttons.
bool CloudSyncSettingsDialog::ask_for_run(bool enable_first, bool sync_run) {
  const quint64 run = scheduler_ ? scheduler_->request_run(enable_first) : 0;
  if (run == 0) {
    // The account's sync is stopped until the next sign-in (its session ended).
    warn(t(QStringLiteral("Cloud sync error skipped"))
             .replace(QStringLiteral("{reason}"), t(QStringLiteral("Cloud sync reason missing auth"))));
    return false;
  }
  awaited_run_ = run;
  sync_run_ = sync_run;
  enable_first_ = enable_first;
  update_controls();
  return true;
}

void CloudSyncSettingsDialog::on_run_ended(quint64 run, bool reported, const QJsonObject& result) {
  // Waiting for run 7, the end of run 6 is ignored, while 7 or a later one ends the wait. With
  // nothing awaited, as after a cancel, each end is ignored.
  if (!awaited_run_ || run < awaited_run_) return;  // another run, before the one asked for
  // The flags are copied before they are cleared, as the branches below still need them. Clearing
  // comes first so that the dialog is no longer busy while a message is shown or when it closes.
  const bool sync_run = sync_run_;
  const bool enable_first = enable_first_;
  awaited_run_ = 0;
  sync_run_ = false;
  enable_first_ = false;
  update_controls();
  if (!sync_run) {
    // Switching sync on at Save.
    if (!service_->is_enabled()) {
      // The dialog stays open with the box still ticked, so the user can press Save again.
      warn(t(QStringLiteral("Cloud sync error enable failed")));
      return;
    }
    initially_on_ = true;
    finish_save(true);
    return;
  }
  // A run that fails is not reported; the status stays as it was.
  if (reported) {
    // The run was also to switch sync on. If sync is still off, that is the error to tell, and the
    // step results are not looked at.
    if (enable_first && !service_->is_enabled()) {
      warn(t(QStringLiteral("Cloud sync error enable failed")));
      refresh_status();
    } else {
      // Sync is on from here, so a later Save with the box unticked has to switch it off, and one
      // with it ticked needs no further run.
      if (enable_first) initially_on_ = true;
      on_sync_completed(result);
    }
  }
  // Reached for unreported runs too, so whoever waits for sync_finished is not left hanging after
  // a failure.
  end_sync_run();
}

void CloudSyncSettingsDialog::end_sync_run() {
  update_controls();
  emit sync_finished();
}

// Turns the result's push and pull parts into one message. A skipped step is looked for first,
// then a failed one; only when neither is found are the counts shown as a success.
void CloudSyncSettingsDialog::on_sync_completed(const QJsonObject& result) {
  const QJsonObject push = result.value(QStringLiteral("push")).toObject();
  const QJsonObject pull = result.value(QStringLiteral("pull")).toObject();
  if (is_skipped(push) || is_skipped(pull)) {
    // The push's reason goes before the pull's, and "unknown" stands in when both are empty. The
    // two known codes are translated; another one is shown as it came.
    QString reason = push.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty()) reason = pull.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty()) reason = QStringLiteral("unknown");
    if (reason == QLatin1String("disabled"))
      reason = t(QStringLiteral("Cloud sync reason disabled"));
    else if (reason == QLatin1String("missing_auth"))
      reason = t(QStringLiteral("Cloud sync reason missing auth"));
    warn(t(QStringLiteral("Cloud sync error skipped")).replace(QStringLiteral("{reason}"), reason));
  } else if (is_failed(push) || is_failed(pull)) {
    // The push's status code is preferred: with none there and 503 in the pull, 503 is shown. With
    // no number in either, the message shows 0.
    QJsonValue code = push.value(QStringLiteral("status_code"));
    if (!code.isDouble()) code = pull.value(QStringLiteral("status_code"));
    warn(t(QStringLiteral("Cloud sync error failed"))
             .replace(QStringLiteral("{code}"), QString::number(code.isDouble() ? code.toInt() : 0)));
  } else {
    const QJsonValue accepted = push.value(QStringLiteral("accepted"));
    // The service may list the accepted entries or just count them: an array of three and the
    // number 3 both give 3, and a missing value gives 0.
    const qint64 uploaded =
        accepted.isArray() ? accepted.toArray().size() : static_cast<qint64>(accepted.toDouble(0));
    const qint64 applied = static_cast<qint64>(pull.value(QStringLiteral("applied")).toDouble(0));
    platform::prompter().information(this, t(QStringLiteral("Cloud sync settings title")),
                                     count_text([this](const QString& key) { return t(key); },
                                                QStringLiteral("Cloud sync success message"), uploaded)
                                         .replace(QStringLiteral("{accepted}"), QString::number(uploaded))
                                         .replace(QStringLiteral("{applied}"), QString::number(applied)));
  }
  // Runs after each of the three outcomes, since even a skipped or failed sync may have changed
  // the counts.
  refresh_status();
}

void CloudSyncSettingsDialog::save() {
  if (!service_ || is_syncing()) return;
  const bool checked = enable_box_->isChecked();
  // Only a ticked box needs a token; switching sync off works while signed out.
  if (checked && !has_token()) {
    warn(t(QStringLiteral("Cloud sync error not signed in")));
    return;
  }
  // Sync was off and is to go on, so closing waits: on_run_ended() calls finish_save() once the
  // service reports itself enabled. If Sync now has already switched it on, initially_on_ is true
  // and this step is passed over.
  if (checked && !initially_on_) {
    // Registering this device is a network call: the scheduler's worker makes it (and
    // a run follows) while the dialog shows it is busy until the answer.
    ask_for_run(true, false);
    return;
  }
  finish_save(checked);
}

// Applies the choice and closes. Sync is disabled only if it was on, so saving an unticked box
// that was off changes nothing; with sync on, an automatic sync is requested.
void CloudSyncSettingsDialog::finish_save(bool checked) {
  if (!checked && initially_on_) service_->disable();
  if (checked && service_->is_enabled()) service_->request_auto_sync();
  accept();
}

void CloudSyncSettingsDialog::cancel_sync_run() {
  // A run that switches sync on at Save has sync_run_ false and is left to finish.
  if (!sync_run_ || !awaited_run_ || !scheduler_) return;
  // The run stops at its next step and ends on the scheduler's thread; nothing of it
  // reaches this dialog any more, and the account's later runs go on as usual.
  const quint64 run = awaited_run_;
  // The connection is held in a shared pointer so that the handler can cut itself off after its
  // one use. It hangs on qApp and owns a share of the service, because the dialog may be gone when
  // the run ends. It is made before the cancel is requested, so that the end cannot slip by and
  // leave the cancel request set for later runs.
  auto reset = std::make_shared<QMetaObject::Connection>();
  *reset = connect(scheduler_, &sw::CloudSyncScheduler::run_ended, qApp,
                   [service = service_, run, reset](quint64 ended) {
                     // An earlier run's end must not lift the cancel: if run 7 is being cancelled,
                     // the end of 6 is passed over.
                     if (ended < run) return;
                     service->reset_cancel();
                     QObject::disconnect(*reset);
                   });
  service_->request_cancel();
  // With the number cleared, on_run_ended() ignores this run and is_syncing() is false, which lets
  // reject() and closeEvent() go on to close.
  awaited_run_ = 0;
  sync_run_ = false;
  enable_first_ = false;
  update_controls();
}

// Cancel and Escape come here. A Sync now run is cancelled first, so what still counts as syncing
// after that can only be the switching on at Save.
void CloudSyncSettingsDialog::reject() {
  cancel_sync_run();
  // Switching sync on must end before the dialog may go.
  if (is_syncing()) return;
  QDialog::reject();
}

// Closing the window follows the same rule as reject(): a Sync now run is dropped, while switching
// on keeps the window open by ignoring the event.
void CloudSyncSettingsDialog::closeEvent(QCloseEvent* event) {
  cancel_sync_run();
  if (is_syncing()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
