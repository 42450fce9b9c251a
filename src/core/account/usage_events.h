#pragma once
// Usage events: small records of which feature was used (never document bytes,
// paths or legal content), queued in memory and in "analytics_queue.json" of the
// data folder, and sent in batches by one background thread. One queue, lock,
// thread and session id per process, shared by every window.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace usage_events {

inline constexpr int FLUSH_INTERVAL_MS = 45000;
inline constexpr int BATCH_SIZE = 40;
inline constexpr int QUEUE_CAP = 200;
inline constexpr int PROPERTY_KEY_MAX = 40;
inline constexpr int PROPERTY_TEXT_MAX = 120;
// How long quitting waits for the answer to a batch already sent.
inline constexpr int SHUTDOWN_GRACE_MS = 2000;

inline constexpr const char* QUEUE_FILE = "analytics_queue.json";
inline constexpr const char* ANONYMOUS_ID_FILE = "analytics_anonymous_id.json";
inline constexpr const char* FIRST_LAUNCH_FILE = "first_launch_done";

// Queues one event and returns at once; starts the sending thread with the first
// event. A blank name queues nothing. Failures to write the queue are ignored.
void track(const QString& event_name, const QVariantMap& properties = {});
void track_json(const QString& event_name, const QJsonObject& properties);

// "first_launch" on the first start on this machine (then marks it), and "app_opened".
void track_app_open();

// One send pass on the caller's thread. True when a batch was accepted or nothing
// waited; a failed batch goes back to the front of the queue.
bool flush_now();

// The installation's anonymous id, made and stored when missing.
QString anonymous_id();
bool is_first_launch();
void mark_first_launch_done();

// The properties that pass: allowed keys (trimmed, lower case, 40 characters),
// numbers and booleans, texts without "/" or "\" cut to 120 characters; "client_app"
// is "docs" unless given.
QJsonObject filter_properties(const QVariantMap& properties);

// Stops the sending thread and waits for it (connected to the application's
// aboutToQuit). An exchange in flight gets up to SHUTDOWN_GRACE_MS for its answer:
// a batch the service accepted leaves the queue, so the next start does not send
// it again. Only an exchange still unanswered then is abandoned; its batch stays
// queued. Events tracked afterwards are queued in the file but not sent by this
// process.
void shutdown();

// The queue as held in memory (reads the file first when not read yet).
QJsonArray queued_events();

// Test hooks: the pause before each pass, whether track() may start the thread, and
// a fresh state (thread stopped, queue forgotten so that the file is read again).
void set_flush_interval_ms(int ms);
void set_shutdown_grace_ms(int ms);
void set_background_sending(bool enabled);
void reset_for_tests();

}  // namespace usage_events
