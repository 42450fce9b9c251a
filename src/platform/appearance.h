#pragma once
// Whether the desktop uses a dark appearance. Qt 6.4 has no colour-scheme
// API, so on Linux the freedesktop settings portal is asked over the session
// bus ("org.freedesktop.appearance" / "color-scheme"); without a session bus
// or an answer the appearance counts as light.
#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/seam.h"

namespace platform {

class AppearanceProvider {
 public:
  virtual ~AppearanceProvider() = default;
  // True for dark, false for light, nothing when the system gave no answer.
  virtual std::optional<bool> system_dark() const = 0;
  bool is_dark() const { return system_dark().value_or(false); }
  // Runs listener (on the main thread) when an answer that arrives later changes
  // what system_dark() reports. Providers that answer at once never call it.
  virtual void add_change_listener(std::function<void()> listener) { (void)listener; }
};

class PortalAppearanceProvider : public AppearanceProvider {
 public:
  // Reads the portal's color-scheme value (0 no preference, 1 dark, 2 light).
  using Reader = std::function<std::optional<unsigned>()>;
  // Starts one read and later calls `done` on the caller's thread with the value or nothing.
  using AsyncReader = std::function<void(std::function<void(std::optional<unsigned>)> done)>;
  // Milliseconds of a steady clock.
  using Clock = std::function<qint64()>;

  static constexpr int CALL_TIMEOUT_MS = 400;
  // Answers are asked for again at most this often while callers poll.
  static constexpr qint64 REASK_MS = 1000;
  // After a failed or late answer the portal is left alone this long.
  static constexpr qint64 RETRY_AFTER_FAILURE_MS = 10000;

  // Without a reader: the session bus, asked in the background so that no caller ever
  // waits on it; system_dark() reports the last answer (light before the first one).
  PortalAppearanceProvider();
  // A reader that answers at once (asked on every call).
  explicit PortalAppearanceProvider(Reader reader);
  PortalAppearanceProvider(AsyncReader reader, Clock clock);
  std::optional<bool> system_dark() const override;
  void add_change_listener(std::function<void()> listener) override;

  // 1 is dark; 0 and 2 are light; anything else is no answer.
  static std::optional<bool> dark_from_color_scheme(std::optional<unsigned> value);
  // The value from the session bus, or nothing (no bus, no portal, no reply
  // within a short time). After a failed call the bus is not asked again for
  // a while, so a missing portal cannot stall a caller that polls.
  static std::optional<unsigned> read_portal_color_scheme();
  // The same, without waiting: `done` runs when the bus answers or the call times out.
  static void read_portal_color_scheme_async(std::function<void(std::optional<unsigned>)> done);

 private:
  struct AsyncState;
  void ask_in_background() const;

  Reader reader_;
  AsyncReader async_reader_;
  Clock clock_;
  std::shared_ptr<AsyncState> state_;
};

class FixedAppearanceProvider : public AppearanceProvider {
 public:
  explicit FixedAppearanceProvider(std::optional<bool> dark = false) : dark_(dark) {}
  void set_dark(std::optional<bool> dark) {
    std::lock_guard lock(mutex_);
    dark_ = dark;
  }
  std::optional<bool> system_dark() const override {
    std::lock_guard lock(mutex_);
    return dark_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<bool> dark_;
};

template <>
AppearanceProvider& Seam<AppearanceProvider>::fallback();

inline AppearanceProvider& appearance() { return Seam<AppearanceProvider>::get(); }

}  // namespace platform
