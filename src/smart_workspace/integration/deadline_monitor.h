#pragma once
// The application's one deadline monitor. Every 30 s it looks at the open
// deadlines of the bound account; when one has become urgent it flashes the
// bell of the active window's panel once and plays the chime once. A deadline
// alerts at most once per UTC day; what has alerted is kept in memory only.
// Main thread only.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "platform/utc_time.h"
#include "smart_workspace/application/workspace_service.h"

class QTimer;
class QWidget;

// One main window as the monitor sees it.
class DeadlineAlertTarget {
 public:
  virtual ~DeadlineAlertTarget() = default;
  // The main window; a check's host is the target whose window holds the active window.
  virtual QWidget* alert_window() const = 0;
  // False while the window shows its sign-in view or its home screen.
  virtual bool shows_document() const = 0;
  // The window's panel has the bell (the workspace is on).
  virtual bool offers_deadline_alert() const = 0;
  // The bell is flashing ("deadlineAlert" is "red" or "black").
  virtual bool deadline_alert_running() const = 0;
  virtual void start_deadline_alert() = 0;
};

class DeadlineMonitor : public QObject {
  Q_OBJECT
 public:
  static constexpr int CHECK_INTERVAL_MS = 30000;
  static constexpr int FIRST_CHECK_DELAY_MS = 1500;
  static constexpr double CHIME_VOLUME = 0.35;
  static constexpr int DUE_NOW_MINUTES = 30;
  static constexpr int TOMORROW_FROM_UTC_HOUR = 9;

  enum class Urgency { None, Overdue, DueNow, DueToday, DueTomorrow };

  // The active top-level widget (QApplication's by default; tests inject one).
  using ActiveWindowProvider = std::function<QWidget*()>;

  // `app`: the window that created the monitor (fallback host). `chime_path`:
  // where the chime lives; empty for the default path.
  DeadlineMonitor(DeadlineAlertTarget* app, std::shared_ptr<sw::WorkspaceService> workspace_service,
                  QObject* parent = nullptr, const QString& chime_path = QString());
  ~DeadlineMonitor() override;

  // Starts the repeating check and one extra check shortly after.
  void start();
  void check_deadlines();
  // No further alert for this deadline for the rest of the UTC day.
  void acknowledge_deadline(const QString& deadline_id);
  // Another account's service; the memory of what alerted is emptied.
  void rebind_service(std::shared_ptr<sw::WorkspaceService> workspace_service);
  void play_attention_chime();

  // Windows that may host a check. A target removes itself before it goes.
  void add_target(DeadlineAlertTarget* target);
  void remove_target(DeadlineAlertTarget* target);
  void set_active_window_provider(ActiveWindowProvider provider) { active_window_ = std::move(provider); }

  // The chime file, written first when nothing exists at the path; empty when
  // it cannot be written.
  static QString ensure_workspace_chime(const QString& path = QString());
  static QString default_workspace_chime_path();
  // The chime as WAV bytes (mono, 16-bit, 44,100 Hz, 0.55 s).
  static QByteArray workspace_chime_wav();

  // Which alert class a due time falls in at `now` (both UTC).
  static Urgency classify(const UtcTime& due, const UtcTime& now);

  // ---- state read by tests ----
  const QSet<QString>& alert_memory() const { return alerted_; }
  const std::shared_ptr<sw::WorkspaceService>& service() const { return service_; }
  QTimer* check_timer() const { return timer_; }
  bool has_chime() const { return chime_ready_; }
  // Milliseconds; tests shorten them before start().
  int check_interval_ms = CHECK_INTERVAL_MS;
  int first_check_delay_ms = FIRST_CHECK_DELAY_MS;

 private:
  DeadlineAlertTarget* _find_host() const;

  DeadlineAlertTarget* app_ = nullptr;
  std::shared_ptr<sw::WorkspaceService> service_;
  QList<DeadlineAlertTarget*> targets_;
  ActiveWindowProvider active_window_;
  QSet<QString> alerted_;
  QTimer* timer_ = nullptr;
  bool chime_ready_ = false;
};
