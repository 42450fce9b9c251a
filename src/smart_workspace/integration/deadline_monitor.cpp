/*
 * Checks open deadlines on a timer and alerts once per deadline and UTC day. A check first needs a
 * registered window that holds the active widget and shows a document. It then works out the date
 * each deadline rings for, classifies it against the clock and remembers the urgent ones by id and
 * day. However many are new, one check gives one bell start and one chime at most. The chime is a
 * WAV file synthesized here and written to disk when the constructor finds none.
 */
#include "smart_workspace/integration/deadline_monitor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <cmath>

#include "platform/atomic_file.h"
#include "platform/chime_player.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace {

constexpr int CHIME_SAMPLE_RATE = 44100;
// The integer part of 44,100 x 0.55 s.
constexpr int CHIME_FRAMES = 24255;
constexpr int WAV_HEADER_BYTES = 44;

// RIFF fields are little-endian, so the value is converted explicitly instead of copying the
// host's byte order.
void put_u32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void put_u16(QByteArray& out, quint16 value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

// The date is that of the check, not of the due time. After midnight UTC the same deadline gets a
// new key and may alert again.
QString memory_key(const QString& deadline_id, const UtcTime& now) {
  return deadline_id + QLatin1Char(':') + now.date().toString(Qt::ISODate);
}

}  // namespace

DeadlineMonitor::DeadlineMonitor(DeadlineAlertTarget* app,
                                 std::shared_ptr<sw::WorkspaceService> workspace_service, QObject* parent,
                                 const QString& chime_path)
    : QObject(parent), app_(app), service_(std::move(workspace_service)), timer_(new QTimer(this)) {
  if (app_) targets_.append(app_);
  // Without a chime the monitor still flashes the bell; nothing is reported.
  platform::guarded("DEADLINES", [&] {
    const QString path = ensure_workspace_chime(chime_path);
    if (path.isEmpty()) return;
    platform::ChimePlayer& player = platform::chime_player();
    chime_ready_ = player.set_source(path);
    if (chime_ready_) player.set_volume(CHIME_VOLUME);
  });
  timer_->setSingleShot(false);
  connect(timer_, &QTimer::timeout, this,
          [this] { platform::guarded("DEADLINES", [this] { check_deadlines(); }); });
}

DeadlineMonitor::~DeadlineMonitor() = default;

void DeadlineMonitor::start() {
  // Both delays are read here, so changing the fields later has no effect until start() runs
  // again. With the defaults the extra check comes after 1.5 s instead of the timer's first 30 s.
  timer_->start(check_interval_ms);
  QTimer::singleShot(first_check_delay_ms, this,
                     [this] { platform::guarded("DEADLINES", [this] { check_deadlines(); }); });
}

DeadlineAlertTarget* DeadlineMonitor::_find_host() const {
  QWidget* active = active_window_ ? active_window_() : QApplication::activeWindow();
  // A dialog of a main window counts as that window.
  for (QWidget* w = active; w; w = w->parentWidget()) {
    // The innermost widget is compared with all targets before moving to its parent, so the
    // nearest registered window wins.
    for (DeadlineAlertTarget* target : targets_) {
      if (target && target->alert_window() == w) return target;
    }
  }
  return nullptr;
}

void DeadlineMonitor::check_deadlines() {
  DeadlineAlertTarget* host = _find_host();
  // In the background, or on the home or sign-in screen, nothing is examined or
  // remembered: the alerts wait until a document is in front.
  if (!host || !host->shows_document() || !service_) return;

  QList<std::pair<sw::Workspace, sw::Deadline>> pending;
  try {
    pending = service_->list_pending_deadlines();
  } catch (...) {
    return;  // the next check tries again
  }

  // A deadline changed on two devices rings for the earlier date, and for the side
  // still open when the other completed it, until the user chooses.
  QMap<QString, sw::DeadlineConflict> conflicts;
  // A failed read leaves the map empty, and the check goes on with the local dates alone.
  try {
    conflicts = service_->deadline_conflicts();
  } catch (const std::exception& e) {
    platform::log("DEADLINE_MONITOR", QStringLiteral("Conflicts not read: ") + QString::fromUtf8(e.what()));
  }
  QList<std::pair<QString, UtcTime>> ringing;  // deadline id, the date it rings for
  for (const auto& entry : pending) {
    const sw::Deadline& deadline = entry.second;
    UtcTime due = deadline.due_at;
    // The other side can only bring the date forward. A deletion there, or a missing date, leaves
    // the local one in force.
    if (const auto it = conflicts.constFind(deadline.deadline_id); it != conflicts.constEnd())
      if (!it->other_deleted && it->other_due_at && *it->other_due_at < due) due = *it->other_due_at;
    ringing.append({deadline.deadline_id, due});
  }
  for (const sw::DeadlineConflict& c : conflicts) {
    if (c.other_deleted || c.other_is_completed || !c.other_due_at) continue;
    std::optional<sw::Deadline> local;
    try {
      local = service_->get_deadline(c.deadline_id);
    } catch (const std::exception&) {
      local.reset();
    }
    // Only a deadline completed here and open on the other side is added; one open here went
    // through the loop above.
    if (local && local->is_completed)
      ringing.append({c.deadline_id, std::min(local->due_at, *c.other_due_at)});
  }

  const UtcTime now = platform::current_clock().now_utc();
  bool new_alert = false;
  for (const auto& [deadline_id, due] : ringing) {
    if (classify(due, now) == Urgency::None) continue;
    const QString key = memory_key(deadline_id, now);
    if (alerted_.contains(key)) continue;
    // Remembered even if the bell is already flashing or the window has none. Three newly urgent
    // deadlines in one check therefore add three keys but ring once.
    alerted_.insert(key);
    new_alert = true;
  }
  if (!new_alert) return;
  if (host->offers_deadline_alert() && !host->deadline_alert_running()) host->start_deadline_alert();
  play_attention_chime();
}

// The order of the tests decides. At 23:50, a deadline at 00:10 the next day is 20 minutes away
// and so DueNow, not DueTomorrow. At 08:59 one for tomorrow noon is None, and from 09:00 it is
// DueTomorrow.
DeadlineMonitor::Urgency DeadlineMonitor::classify(const UtcTime& due, const UtcTime& now) {
  const int64_t left = now.micros_until(due);
  if (left <= 0) return Urgency::Overdue;
  if (left <= int64_t(DUE_NOW_MINUTES) * 60 * 1000000) return Urgency::DueNow;
  const QDate today = now.date();
  if (due.date() == today) return Urgency::DueToday;
  if (due.date() == today.addDays(1) && now.to_qdatetime().time().hour() >= TOMORROW_FROM_UTC_HOUR)
    return Urgency::DueTomorrow;
  return Urgency::None;
}

void DeadlineMonitor::acknowledge_deadline(const QString& deadline_id) {
  if (deadline_id.isEmpty()) return;
  // The colon belongs to the prefix: without it, id "a1" would also clear the keys of "a12".
  const QString prefix = deadline_id + QLatin1Char(':');
  for (auto it = alerted_.begin(); it != alerted_.end();) {
    if (it->startsWith(prefix))
      it = alerted_.erase(it);
    else
      ++it;
  }
  // Added after the old days' keys are erased, so one key per acknowledged deadline is left and
  // today's checks skip it.
  alerted_.insert(memory_key(deadline_id, platform::current_clock().now_utc()));
}

void DeadlineMonitor::rebind_service(std::shared_ptr<sw::WorkspaceService> workspace_service) {
  service_ = std::move(workspace_service);
  alerted_.clear();
}

void DeadlineMonitor::play_attention_chime() {
  if (!chime_ready_) return;
  platform::chime_player().play();
}

void DeadlineMonitor::add_target(DeadlineAlertTarget* target) {
  if (target && !targets_.contains(target)) targets_.append(target);
}

void DeadlineMonitor::remove_target(DeadlineAlertTarget* target) {
  // The list holds plain pointers that each check dereferences, so a target must be removed before
  // it is destroyed.
  targets_.removeAll(target);
  if (app_ == target) app_ = nullptr;
}

QString DeadlineMonitor::default_workspace_chime_path() {
  // The data root is writable; the program's own install folder may not be.
  return QDir(sw::resolve_app_support_base()).filePath(QStringLiteral("assets/sounds/workspace_chime.wav"));
}

QString DeadlineMonitor::ensure_workspace_chime(const QString& path) {
  const QString target = path.isEmpty() ? default_workspace_chime_path() : path;
  const QFileInfo info(target);
  // Whatever is there already (a link included) is left alone.
  if (info.exists() || info.isSymLink()) return target;
  if (!QDir().mkpath(info.absolutePath())) return QString();
  try {
    // Written atomically because an existing file is accepted unread on later starts, and a
    // half-written one would stay.
    platform::write_file_atomic(target, workspace_chime_wav());
  } catch (const std::exception&) {
    return QString();
  }
  return target;
}

QByteArray DeadlineMonitor::workspace_chime_wav() {
  // Two bytes per sample: 24,255 frames give 48,510 data bytes. The RIFF size is then 48,546, and
  // the whole array is 48,554 bytes with its 44-byte header.
  const quint32 data_bytes = CHIME_FRAMES * 2;
  QByteArray out;
  out.reserve(WAV_HEADER_BYTES + int(data_bytes));
  out.append("RIFF", 4);
  put_u32(out, 36 + data_bytes);
  out.append("WAVE", 4);
  out.append("fmt ", 4);
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, CHIME_SAMPLE_RATE);
  put_u32(out, CHIME_SAMPLE_RATE * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out.append("data", 4);
  put_u32(out, data_bytes);
  for (int i = 0; i < CHIME_FRAMES; ++i) {
    const double t = double(i) / CHIME_SAMPLE_RATE;
    // The two amplitudes add up to at most 0.80, so the clamp is not reached with these values.
    // The decay brings the tone down to about 8% at the end, which avoids a loud cut-off.
    const double tone = 0.55 * std::sin(2 * M_PI * 660 * t) + 0.25 * std::sin(2 * M_PI * 990 * t);
    const double x = std::clamp(tone * std::exp(-4.5 * t), -1.0, 1.0);
    put_u16(out, quint16(qint16(32767 * x)));  // the fraction is dropped
  }
  return out;
}
