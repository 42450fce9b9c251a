/*
 * Records named usage events and posts them in batches to the account service. An event is
 * normalised, its properties are cut down to a fixed set of keys, and it joins a queue that is
 * mirrored in a file, so unsent events survive a restart. The first event queued starts a
 * low-priority thread that sends one batch per interval and puts a batch back at the front when
 * its post fails. One mutex covers queue and file and is released before the network is used.
 * After shutdown() events are still queued, but no thread sends them.
 */
#include "core/app/usage_events.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/account/account_client.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/data_paths.h"
#include "platform/guarded.h"
#include "platform/json_writer.h"
#include "platform/pyops.h"

namespace usage_events {

namespace {

// A property whose key is not listed here is dropped without notice, so a new property needs its
// key added first.
const QSet<QString>& allowed_keys() {
  static const QSet<QString> keys = {"ad",         "campaign",        "cases_count", "client_app", "count",
                                     "creative",   "documents_count", "duration_sec", "feature",   "landing_page",
                                     "medium",     "reason",          "result",      "source"};
  return keys;
}

class Sender;

struct State {
  // Guards the queue and every write of the queue file; also who starts the thread.
  std::mutex mutex;
  QJsonArray queue;
  bool loaded = false;
  Sender* thread = nullptr;
  // Checked only when a thread would be started; switching it off leaves a running sender alone.
  bool background = true;
  bool stopped = false;  // after shutdown() no thread starts again

  // The sender's pause; stop wakes it.
  std::mutex wait_mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::atomic<int> interval_ms{FLUSH_INTERVAL_MS};

  std::mutex id_mutex;  // one anonymous id even when two threads make it at once
  // Made once with the state, so every event of one run of the program carries the same id.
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
    QJsonArray newest;
    // Keeps the newest events: with QUEUE_CAP + 3 in the queue, from is 3 and the oldest three are
    // not written. The caller holds the mutex.
    const qsizetype from = std::max<qsizetype>(0, s.queue.size() - QUEUE_CAP);
    for (qsizetype i = from; i < s.queue.size(); ++i) newest.append(s.queue.at(i));
    platform::write_file_atomic(data_file(QUEUE_FILE),
                                platform::write_json(platform::Json::from_qjson(newest), platform::JsonStyle{}));
  } catch (...) {
    // An unwritable queue only loses events if the process ends first.
  }
}

void trim_locked(State& s) {
  while (s.queue.size() > QUEUE_CAP) s.queue.removeFirst();
}

void load_locked(State& s) {
  if (s.loaded) return;
  // Set before the read, so a missing or unreadable file is tried only once and the queue then
  // starts empty.
  s.loaded = true;
  s.queue = QJsonArray();
  QByteArray bytes;
  try {
    if (!platform::read_file(data_file(QUEUE_FILE), bytes)) return;
  } catch (...) {
    return;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isArray()) return;
  for (const QJsonValue& v : doc.array())
    if (v.isObject()) s.queue.append(v);
  trim_locked(s);
}

// Sends at most one batch. True means it was posted or there was nothing to send; false means the
// post threw and the events are queued again. The cancel flag may be null.
bool send_pass(const std::atomic<bool>* cancel) {
  State& s = state();
  QJsonArray batch;
  {
    std::lock_guard lock(s.mutex);
    load_locked(s);
    if (s.queue.isEmpty()) return true;
    while (!s.queue.isEmpty() && batch.size() < BATCH_SIZE) batch.append(s.queue.takeAt(0));
    // The file loses the batch before the post starts, and gets it back only if the post fails.
    write_queue_locked(s);
  }
  std::optional<QString> token;
  try {
    // A token that cannot be loaded does not stop the pass; the batch then goes out without one.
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
    // Events may have arrived during the post. With a batch of 1, 2 and a queue of 3, the result
    // is 1, 2, 3, so the order of events holds; if that exceeds the cap, trimming takes the
    // oldest.
    QJsonArray merged = batch;
    for (const QJsonValue& v : s.queue) merged.append(v);
    s.queue = merged;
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
        // Waits before the first send too, so events gather for one interval. The interval is read
        // when a wait begins, so a change applies from the next one. The predicate sends a
        // spurious wake back to waiting.
        s.wake.wait_for(lock, std::chrono::milliseconds(s.interval_ms.load()), [&] { return s.stop.load(); });
      }
      if (s.stop.load()) return;
      platform::guarded("ANALYTICS", [&] { send_pass(&s.stop); });
    }
  }
};

// Stands in when the device facts name no platform.
QString runtime_platform() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("darwin");
#elif defined(Q_OS_WIN)
  return QStringLiteral("win32");
#else
  return QStringLiteral("linux");
#endif
}

// Undefined tells filter_properties() to leave the property out; lists, maps and other types end
// that way.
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
    // Device facts are optional: if they cannot be read, the event still goes in with the
    // fallbacks below.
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

  State& s = state();
  // Taken only after the event is complete, so the id file and device facts are never read while
  // the queue is locked.
  std::lock_guard lock(s.mutex);
  load_locked(s);
  s.queue.append(event);
  trim_locked(s);
  write_queue_locked(s);
  if (!s.thread && s.background && !s.stopped) {
    // The flag must be down before the thread starts, or run() would return at its first check.
    s.stop.store(false);
    s.thread = new Sender();
    s.thread->start(QThread::LowPriority);
  }
}

}  // namespace

QJsonObject filter_properties(const QVariantMap& properties) {
  QJsonObject out;
  for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
    // Keys are matched trimmed and in lower case. Should "Reason" and "reason" both be given, the
    // map yields the capital first and the later insert replaces its value.
    const QString key = platform::code_point_left(it.key().trimmed().toLower(), PROPERTY_KEY_MAX);
    if (!allowed_keys().contains(key)) continue;
    const QJsonValue value = filtered_value(it.value());
    if (value.isUndefined()) continue;
    out.insert(key, value);
  }
  if (!out.contains(QStringLiteral("client_app"))) out.insert(QStringLiteral("client_app"), QStringLiteral("docs"));
  return out;
}

void track(const QString& event_name, const QVariantMap& properties) {
  platform::guarded("ANALYTICS", [&] { enqueue(event_name, properties); });
}

void track_json(const QString& event_name, const QJsonObject& properties) {
  track(event_name, properties.toVariantMap());
}

void track_app_open() {
  // The marker file is written only after the event has been tracked, and first_launch comes
  // before app_opened in the queue.
  if (is_first_launch()) {
    track(QStringLiteral("first_launch"));
    mark_first_launch_done();
  }
  track(QStringLiteral("app_opened"));
}

// Sends one batch on the calling thread, which waits for the network; a longer queue needs further
// calls. The result stays false if the pass does not finish.
bool flush_now() {
  bool ok = false;
  platform::guarded("ANALYTICS", [&] { ok = send_pass(nullptr); });
  return ok;
}

QString anonymous_id() {
  State& s = state();
  // Held from read to write, so a second thread finds the id the first one stored instead of
  // making its own.
  std::lock_guard lock(s.id_mutex);
  const QString path = data_file(ANONYMOUS_ID_FILE);
  QByteArray bytes;
  if (platform::read_file(path, bytes)) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    if (id.isString() && !id.toString().trimmed().isEmpty()) return id.toString().trimmed();
  }
  // Reached when the file is missing, is not valid JSON or holds a blank id. The new id is
  // returned even if it cannot be stored.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  try {
    platform::write_file_atomic(
        path, platform::write_json(platform::Json::object({{QStringLiteral("id"), id}}), platform::JsonStyle{}));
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

// Blocks until the sender has finished; a second call finds no thread and returns. The pointer is
// taken under the mutex, which is released before the wait because a pass in progress may need it
// to put its batch back.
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
    // Set under wait_mutex so that the change cannot fall between the sender's check of the flag
    // and its going to sleep, where the notification would be lost.
    s.stop.store(true);
  }
  s.wake.notify_all();
  thread->wait();
  delete thread;
}

QJsonArray queued_events() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  load_locked(s);
  return s.queue;
}

void set_flush_interval_ms(int ms) { state().interval_ms.store(ms); }

void set_background_sending(bool enabled) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.background = enabled;
}

// Ends the sender first, then clears only the memory: the queue file stays, and the next use loads
// it again.
void reset_for_tests() {
  shutdown();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.queue = QJsonArray();
  s.loaded = false;
  s.stopped = false;
  s.stop.store(false);
}

}  // namespace usage_events
