#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <atomic>
#include <chrono>

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 400;
constexpr qint64 kRetryAfterFailureMs = 60000;
std::atomic<qint64> g_blocked_until_ms{0};

qint64 steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PortalAppearanceProvider::PortalAppearanceProvider(Reader reader) : reader_(std::move(reader)) {}

std::optional<bool> PortalAppearanceProvider::system_dark() const {
  return dark_from_color_scheme(reader_ ? reader_() : read_portal_color_scheme());
}

std::optional<bool> PortalAppearanceProvider::dark_from_color_scheme(std::optional<unsigned> value) {
  if (!value) return std::nullopt;
  switch (*value) {
    case 1: return true;
    case 0:
    case 2: return false;
    default: return std::nullopt;
  }
}

std::optional<unsigned> PortalAppearanceProvider::read_portal_color_scheme() {
  if (steady_ms() < g_blocked_until_ms.load()) return std::nullopt;
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    g_blocked_until_ms = steady_ms() + kRetryAfterFailureMs;
    return std::nullopt;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    g_blocked_until_ms = steady_ms() + kRetryAfterFailureMs;
    return std::nullopt;
  }
  // Read() wraps the value in one or two variants, depending on the portal's version.
  QVariant value = reply.arguments().constFirst();
  for (int i = 0; i < 3 && value.canConvert<QDBusVariant>(); ++i) value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

template <>
AppearanceProvider& Seam<AppearanceProvider>::fallback() {
  static PortalAppearanceProvider provider;
  return provider;
}

}  // namespace platform
