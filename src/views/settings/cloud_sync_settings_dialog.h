#pragma once
// Cloud sync of deadlines: whether it is on, whether the user is signed in, what
// waits in the outbox, the last sync and this device, and Sync now. Sync now runs
// on a worker thread of its own (under the account's run lock, like the window's
// scheduler) while the dialog shows it is busy; the dialog cannot close meanwhile.
#include <QDialog>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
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
class CloudSyncService;
class CloudSyncWorker;
}  // namespace sw

class CloudSyncSettingsDialog : public QDialog, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;

  CloudSyncSettingsDialog(Translate translate, std::shared_ptr<sw::CloudSyncService> service,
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
  void on_sync_completed(const QJsonObject& result);
  void end_sync_run();
  // Stops a Sync now run under way and lets it end on its own thread.
  void cancel_sync_run();
  void finish_save(bool checked);
  void warn(const QString& text);

  Translate translate_;
  std::shared_ptr<sw::CloudSyncService> service_;
  ThemeManager* theme_manager_ = nullptr;
  bool initially_on_ = false;
  QPointer<QThread> worker_;  // a sync run, or switching sync on at Save
  bool sync_run_ = false;     // worker_ is a Sync now run
  std::shared_ptr<std::atomic<bool>> run_cancelled_;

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
