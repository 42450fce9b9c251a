/*
 * Keeps a process-wide, mutex-guarded list of data-file problems and wakes listeners when one is
 * added. Reporting drops a kind already told, queues the notice, then logs and calls the listeners
 * outside the lock. Taking empties the queue but not the told kinds, so a repeat stays silent
 * until a reset. The renaming helpers at the end do not touch this registry.
 */
#include "platform/data_notices.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"

namespace platform {

namespace {

struct Registry {
  std::mutex mutex;
  QList<DataNotice> pending;
  QSet<int> told;
  std::map<int, std::function<void()>> listeners;
  int next_listener = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool report_data_notice(const DataNotice& notice) {
  std::vector<std::function<void()>> listeners;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int kind = static_cast<int>(notice.kind);
    if (r.told.contains(kind)) return false;
    r.told.insert(kind);
    r.pending.append(notice);
    // Copied so they can run once the lock is released: a listener that calls take_data_notices()
    // or removes itself would otherwise deadlock on this non-recursive mutex.
    for (const auto& [id, listener] : r.listeners) listeners.push_back(listener);
  }
  log("DATA",
      notice.path + QStringLiteral(": ") + notice.reason +
          (notice.kept_aside.isEmpty() ? QString() : QStringLiteral("; kept aside as ") + notice.kept_aside));
  for (const auto& listener : listeners) listener();
  return true;
}

QList<DataNotice> take_data_notices() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Hands over the list and leaves an empty one under the same lock, so two takers never get the
  // same notice.
  return std::exchange(r.pending, {});
}

bool has_data_notices() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return !r.pending.isEmpty();
}

void reset_data_notices() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.pending.clear();
  r.told.clear();
}

int add_data_notice_listener(std::function<void()> listener) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const int id = r.next_listener++;
  r.listeners.emplace(id, std::move(listener));
  return id;
}

void remove_data_notice_listener(int id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.listeners.erase(id);
}

QString aside_name(const QString& path, const QString& suffix) {
  const QString stamp = current_clock().now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString base = path + QLatin1Char('.') + suffix + QLatin1Char('-') + stamp;
  QString name = base;
  // exists() follows links and is false for a dangling one, so links are tested as well. When the
  // base name is taken, "-2" is tried next, then "-3".
  for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
    name = base + QLatin1Char('-') + QString::number(n);
  return name;
}

QString keep_aside(const QString& path, const QString& suffix) {
  const QString name = aside_name(path, suffix);
  if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) != 0) return {};
  return name;
}

}  // namespace platform
