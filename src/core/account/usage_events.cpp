#include "core/account/usage_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "core/account/account_client.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/data_paths.h"
#include "platform/format_rules.h"
#include "platform/guarded.h"
#include "platform/json_writer.h"

namespace usage_events {

namespace {

const QSet<QString>& allowed_keys() {
  static const QSet<QString> keys = {
      "ad",           "campaign", "cases_count",  "client_app", "count",  "creative", "documents_count",
      "duration_sec", "feature",  "landing_page", "medium",     "reason", "result",   "source"};
  return keys;
}

class Sender;

struct QueuedEvent {
  QJsonObject event;
  QByteArray text;
};

QueuedEvent queued(const QJsonObject& event) {
  return {event, platform::write_json(platform::Json::from_qjson(event), platform::JsonStyle{})};
}

struct State {
  // Guards the queue and every write of the queue file; also who starts the thread.
  std::mutex mutex;
  // Oldest first; each event with its text in the file, made once.
  std::deque<QueuedEvent> queue;
  bool loaded = false;
  Sender* thread = nullptr;
  bool background = true;
  bool stopped = false;  // after shutdown() no thread starts again

  // The sender's pause; stop wakes it. Stop ends the loop after the pass under
  // way; cancel abandons that pass's exchange too.
  std::mutex wait_mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> interval_ms{FLUSH_INTERVAL_MS};
  std::atomic<int> shutdown_grace_ms{SHUTDOWN_GRACE_MS};

  std::mutex id_mutex;  // one anonymous id even when two threads make it at once
  const QString session_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// Never destroyed: a sender still running at exit must not take the process down.
State& state() {
  static State* s = new State();
  return *s;
}

QString data_file(const char* name) {
  return platform::data_paths().data_root() + QLatin1Char('/') + QLatin1String(name);
}

void write_queue_locked(const State& s) {
  try {
    QByteArray text = "[";
    const size_t from = s.queue.size() > size_t(QUEUE_CAP) ? s.queue.size() - QUEUE_CAP : 0;
    for (size_t i = from; i < s.queue.size(); ++i) {
      if (i > from) text += ", ";
      text += s.queue[i].text;
    }
    text += ']';
    // Without fsync: the queue is rewritten on every event, from the main thread
    // too, and a lost tail of events after a power cut costs nothing (a broken
    // file reads as empty).
    platform::write_file_atomic(data_file(QUEUE_FILE), text, 0600, platform::Durability::Unsynced);
  } catch (...) {
    // An unwritable queue only loses events if the process ends first.
  }
}

void trim_locked(State& s) {
  while (s.queue.size() > size_t(QUEUE_CAP)) s.queue.pop_front();
}

void load_locked(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.queue.clear();
  QByteArray bytes;
  try {
    if (!platform::read_file(data_file(QUEUE_FILE), bytes)) return;
  } catch (...) {
    return;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isArray()) return;
  for (const QJsonValue& v : doc.array())
    if (v.isObject()) s.queue.push_back(queued(v.toObject()));
  trim_locked(s);
}

bool send_pass(const std::atomic<bool>* cancel) {
  State& s = state();
  std::vector<QueuedEvent> taken;
  QJsonArray batch;
  {
    std::lock_guard lock(s.mutex);
    load_locked(s);
    if (s.queue.empty()) return true;
    while (!s.queue.empty() && taken.size() < size_t(BATCH_SIZE)) {
      taken.push_back(std::move(s.queue.front()));
      s.queue.pop_front();
    }
    write_queue_locked(s);
  }
  for (const QueuedEvent& e : taken) batch.append(e.event);
  std::optional<QString> token;
  try {
    token = TokenStore::load_session_token();
  } catch (...) {
  }
  try {
    AccountClient::post_analytics_events(batch, token, anonymous_id(),
                                         batch.first().toObject().value(QStringLiteral("device_id")),
                                         QStringLiteral("tolvan-docs"), cancel);
    return true;
  } catch (...) {
    std::lock_guard lock(s.mutex);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) s.queue.push_front(std::move(*it));
    trim_locked(s);
    write_queue_locked(s);
    return false;
  }
}

class Sender : public QThread {
 public:
  Sender() { setObjectName(QStringLiteral("tolvan-analytics")); }

 protected:
  void run() override {
    State& s = state();
    for (;;) {
      {
        std::unique_lock lock(s.wait_mutex);
        s.wake.wait_for(lock, std::chrono::milliseconds(s.interval_ms.load()), [&] { return s.stop.load(); });
      }
      if (s.stop.load()) return;
      platform::guarded("ANALYTICS", [&] { send_pass(&s.cancel); });
    }
  }
};

QString runtime_platform() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("darwin");
#elif defined(Q_OS_WIN)
  return QStringLiteral("win32");
#else
  return QStringLiteral("linux");
#endif
}

QJsonValue filtered_value(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString: {
      const QString text = value.toString();
      // No path may travel in an event.
      if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))) return QJsonValue::Undefined;
      return platform::code_point_left(text, PROPERTY_TEXT_MAX);
    }
    default:
      return QJsonValue::Undefined;
  }
}

void enqueue(const QString& event_name, const QVariantMap& properties) {
  const QString name = event_name.trimmed().toLower();
  if (name.isEmpty()) return;

  const QJsonObject props = filter_properties(properties);
  QJsonObject facts;
  try {
    facts = DeviceService::get_device_metadata();
  } catch (...) {
  }
  const QString platform_name = facts.value(QStringLiteral("platform")).toString();
  const QString os_version = facts.value(QStringLiteral("platform_version")).toString();
  QString app_version = qEnvironmentVariable("TOLVAN_APP_VERSION");
  if (app_version.isEmpty()) app_version = QStringLiteral("1.0.0");

  const QJsonObject event{
      {"event_name", name},
      {"occurred_at", platform::current_clock().now_utc().to_iso()},
      {"anonymous_id", anonymous_id()},
      {"device_id", QJsonValue::Null},
      {"session_id", state().session_id},
      {"platform", platform_name.isEmpty() ? runtime_platform() : platform_name},
      {"os_version", os_version.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(os_version)},
      {"app_version", app_version},
      {"properties", props},
  };

  QueuedEvent entry = queued(event);
  State& s = state();
  std::lock_guard lock(s.mutex);
  load_locked(s);
  s.queue.push_back(std::move(entry));
  trim_locked(s);
  write_queue_locked(s);
  if (!s.thread && s.background && !s.stopped) {
    s.stop.store(false);
    s.cancel.store(false);
    s.thread = new Sender();
    s.thread->start(QThread::LowPriority);
    // A program that ends without its quit signal (a test, a dialog run on its own)
    // still stops the sender before the application object it uses is gone.
    qRemovePostRoutine(&usage_events::shutdown);
    qAddPostRoutine(&usage_events::shutdown);
  }
}

}  // namespace

QJsonObject filter_properties(const QVariantMap& properties) {
  QJsonObject out;
  for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
    const QString key = platform::code_point_left(it.key().trimmed().toLower(), PROPERTY_KEY_MAX);
    if (!allowed_keys().contains(key)) continue;
    const QJsonValue value = filtered_value(it.value());
    if (value.isUndefined()) continue;
    out.insert(key, value);
  }
  if (!out.contains(QStringLiteral("client_app")))
    out.insert(QStringLiteral("client_app"), QStringLiteral("docs"));
  return out;
}

void track(const QString& event_name, const QVariantMap& properties) {
  platform::guarded("ANALYTICS", [&] { enqueue(event_name, properties); });
}

void track_json(const QString& event_name, const QJsonObject& properties) {
  track(event_name, properties.toVariantMap());
}

void track_app_open() {
  if (is_first_launch()) {
    track(QStringLiteral("first_launch"));
    mark_first_launch_done();
  }
  track(QStringLiteral("app_opened"));
}

bool flush_now() {
  bool ok = false;
  platform::guarded("ANALYTICS", [&] { ok = send_pass(nullptr); });
  return ok;
}

QString anonymous_id() {
  State& s = state();
  std::lock_guard lock(s.id_mutex);
  const QString path = data_file(ANONYMOUS_ID_FILE);
  QByteArray bytes;
  if (platform::read_file(path, bytes)) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    if (id.isString() && !id.toString().trimmed().isEmpty()) return id.toString().trimmed();
  }
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  try {
    platform::write_file_atomic(
        path,
        platform::write_json(platform::Json::object({{QStringLiteral("id"), id}}), platform::JsonStyle{}));
  } catch (...) {
  }
  return id;
}

bool is_first_launch() { return !QFile::exists(data_file(FIRST_LAUNCH_FILE)); }

void mark_first_launch_done() {
  try {
    platform::write_file_atomic(data_file(FIRST_LAUNCH_FILE), QByteArrayLiteral("1"));
  } catch (...) {
    // The next start then counts as a first launch again.
  }
}

void shutdown() {
  State& s = state();
  Sender* thread = nullptr;
  {
    std::lock_guard lock(s.mutex);
    thread = s.thread;
    s.thread = nullptr;
    s.stopped = true;
  }
  if (!thread) return;
  {
    std::lock_guard lock(s.wait_mutex);
    s.stop.store(true);
  }
  s.wake.notify_all();
  // A batch in flight may already be accepted: aborting it now would put it back
  // and the next start would send it a second time. Its answer decides, within
  // the grace; after that it is abandoned and stays queued.
  if (!thread->wait(QDeadlineTimer(std::max(0, s.shutdown_grace_ms.load())))) {
    s.cancel.store(true);
    thread->wait();
  }
  delete thread;
}

QJsonArray queued_events() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  load_locked(s);
  QJsonArray out;
  for (const QueuedEvent& e : s.queue) out.append(e.event);
  return out;
}

void set_flush_interval_ms(int ms) { state().interval_ms.store(ms); }

void set_shutdown_grace_ms(int ms) { state().shutdown_grace_ms.store(ms); }

void set_background_sending(bool enabled) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.background = enabled;
}

void reset_for_tests() {
  shutdown();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.queue.clear();
  s.loaded = false;
  s.stopped = false;
  s.stop.store(false);
  s.cancel.store(false);
}

}  // namespace usage_events
