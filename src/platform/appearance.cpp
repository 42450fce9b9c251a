/*
 * Asks the desktop's settings portal over D-Bus for its colour scheme and turns the answer into
 * dark, light or unknown. By default system_dark() starts a background read when one is due and
 * returns the last stored value; a reply that changes its meaning runs the listeners. The value,
 * the pending flag and the next time to ask sit in a shared state that the reply reaches through a
 * weak pointer. Replies need a running Qt event loop. A blocking read stands beside this, with its
 * own retry time for the whole process.
 */
#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <vector>

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 400;
constexpr qint64 kRetryAfterFailureMs = 60000;
// Until this steady-clock time read_portal_color_scheme() returns nothing without touching the
// bus.
std::atomic<qint64> g_blocked_until_ms{0};

qint64 steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDBusMessage color_scheme_call() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  return call;
}

std::optional<unsigned> color_scheme_from_reply(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  // Read() wraps the value in one or two variants, depending on the portal's version.
  QVariant value = reply.arguments().constFirst();
  // Two layers take two passes. A value wrapped deeper than three fails the number conversion
  // below and counts as no answer.
  for (int i = 0; i < 3 && value.canConvert<QDBusVariant>(); ++i)
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

}  // namespace

// Exists only for providers with an asynchronous reader; a null state_ marks the others.
struct PortalAppearanceProvider::AsyncState {
  std::optional<unsigned> value;
  bool pending = false;
  qint64 next_ask_ms = 0;
  std::vector<std::function<void()>> listeners;
};

PortalAppearanceProvider::PortalAppearanceProvider()
    : PortalAppearanceProvider(AsyncReader(&PortalAppearanceProvider::read_portal_color_scheme_async),
                               Clock(&steady_ms)) {}

PortalAppearanceProvider::PortalAppearanceProvider(Reader reader) : reader_(std::move(reader)) {}

PortalAppearanceProvider::PortalAppearanceProvider(AsyncReader reader, Clock clock)
    : async_reader_(std::move(reader)), clock_(std::move(clock)), state_(std::make_shared<AsyncState>()) {}

std::optional<bool> PortalAppearanceProvider::system_dark() const {
  if (reader_) return dark_from_color_scheme(reader_());
  // Reached when an empty Reader was passed: this path blocks until the bus answers or times out.
  if (!state_) return dark_from_color_scheme(read_portal_color_scheme());
  // A reader may answer before it returns, as it does without a session bus, so the value is read
  // after this call.
  ask_in_background();
  return dark_from_color_scheme(state_->value);
}

void PortalAppearanceProvider::add_change_listener(std::function<void()> listener) {
  // Without a state the listener is dropped, since those providers answer at once.
  if (state_ && listener) state_->listeners.push_back(std::move(listener));
}

void PortalAppearanceProvider::ask_in_background() const {
  AsyncState& state = *state_;
  if (state.pending || clock_() < state.next_ask_ms) return;
  // Must be set before the reader is called: it may call back at once and clear the flag, and
  // setting it afterwards would block every later read.
  state.pending = true;
  std::weak_ptr<AsyncState> weak = state_;
  Clock clock = clock_;
  async_reader_([weak, clock](std::optional<unsigned> value) {
    const std::shared_ptr<AsyncState> state = weak.lock();
    if (!state) return;
    state->pending = false;
    // Counted from the answer, not the question: one at 5000 allows the next read at 6000, a
    // failure at 15000.
    state->next_ask_ms = clock() + (value ? REASK_MS : RETRY_AFTER_FAILURE_MS);
    // Compares meanings, not raw values: 0 to 2 is light both times and stays quiet, while nothing
    // to 0 counts as a change.
    const bool changed = dark_from_color_scheme(value) != dark_from_color_scheme(state->value);
    // Stored before the listeners run, so they see the new answer. A failed read replaces an
    // earlier answer with nothing.
    state->value = value;
    if (!changed) return;
    // A listener may add another; walk a copy.
    const std::vector<std::function<void()>> listeners = state->listeners;
    for (const auto& listener : listeners) listener();
  });
}

void PortalAppearanceProvider::read_portal_color_scheme_async(
    std::function<void(std::optional<unsigned>)> done) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    done(std::nullopt);
    return;
  }
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(std::nullopt);
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(color_scheme_call(), CALL_TIMEOUT_MS));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     // Deletion waits for the event loop, because the watcher is still emitting
                     // and its connection owns done. A time-out arrives here as an error reply.
                     finished->deleteLater();
                     done(color_scheme_from_reply(finished->reply()));
                   });
}

std::optional<bool> PortalAppearanceProvider::dark_from_color_scheme(std::optional<unsigned> value) {
  if (!value) return std::nullopt;
  switch (*value) {
    case 1:
      return true;
    case 0:
    case 2:
      return false;
    default:
      return std::nullopt;
  }
}

std::optional<unsigned> PortalAppearanceProvider::read_portal_color_scheme() {
  if (steady_ms() < g_blocked_until_ms.load()) return std::nullopt;
  // Starts no retry pause, unlike the failures below.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    g_blocked_until_ms = steady_ms() + kRetryAfterFailureMs;
    return std::nullopt;
  }
  const QDBusMessage reply = bus.call(color_scheme_call(), QDBus::Block, kCallTimeoutMs);
  const std::optional<unsigned> scheme = color_scheme_from_reply(reply);
  // Only a failed or empty reply starts the pause; a value that cannot be read returns nothing,
  // but the next call asks again.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    g_blocked_until_ms = steady_ms() + kRetryAfterFailureMs;
  return scheme;
}

template <>
AppearanceProvider& Seam<AppearanceProvider>::fallback() {
  static PortalAppearanceProvider provider;
  return provider;
}

}  // namespace platform
