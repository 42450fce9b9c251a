#pragma once
// Cloud sync of deadlines: whether it is on, whether the user is signed in, what
// waits in the outbox, the last sync and this device, and Sync now. Sync now and
// switching sync on at Save are runs of the account's scheduler (its one worker
// thread); the dialog shows it is busy until the run it asked for ends, and cannot
// close while sync is being switched on.
#include <QDialog>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/ui/look_protocol.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class ThemeManager;
namespace sw {
class CloudSyncScheduler;
class CloudSyncService;
}  // namespace sw

class CloudSyncSettingsDialog : public QDialog, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;

  // The scheduler's service is the one shown and changed.
  CloudSyncSettingsDialog(Translate translate, sw::CloudSyncScheduler* scheduler,
                          ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);
  ~CloudSyncSettingsDialog() override;

  void retranslate_ui() override;
  // The status lines as shown.
  QString status_text() const;
  // Sync now (the button's action); returns at once while the run goes on.
  void sync_now();
  // Save (the button's action): closes the dialog when it may.
  void save();
  bool is_syncing() const;

  // "Device: …" shortens ids longer than 18 characters to 15 and "…".
  static QString short_device_id(const QString& device_id);

  QCheckBox* enable_box() const { return enable_box_; }
  QPushButton* sync_now_button() const { return sync_button_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QProgressBar* busy_indicator() const { return busy_; }
  QLabel* status_label() const { return status_; }

 signals:
  // A Sync now run ended (reported or not).
  void sync_finished();

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  void build_ui();
  void apply_theme();
  void refresh_status();
  void update_controls();
  bool has_token() const;
  // Asks the scheduler for a run; false (and told) when none can come.
  bool ask_for_run(bool enable_first, bool sync_run);
  void on_run_ended(quint64 run, bool reported, const QJsonObject& result);
  void on_sync_completed(const QJsonObject& result);
  void end_sync_run();
  // Stops a Sync now run under way and lets it end on its own thread.
  void cancel_sync_run();
  void finish_save(bool checked);
  void warn(const QString& text);

  Translate translate_;
  QPointer<sw::CloudSyncScheduler> scheduler_;
  std::shared_ptr<sw::CloudSyncService> service_;
  ThemeManager* theme_manager_ = nullptr;
  bool initially_on_ = false;
  quint64 awaited_run_ = 0;    // the scheduler's run this dialog waits for: Sync now, or switching on at Save
  bool sync_run_ = false;      // the awaited run is a Sync now run
  bool enable_first_ = false;  // the awaited run switches sync on first

  QLabel* heading_ = nullptr;
  QLabel* intro_ = nullptr;
  QCheckBox* enable_box_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QPushButton* sync_button_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};
