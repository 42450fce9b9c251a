#pragma once
// Whether the desktop uses a dark appearance. Qt 6.4 has no colour-scheme
// API, so on Linux the freedesktop settings portal is asked over the session
// bus ("org.freedesktop.appearance" / "color-scheme"); without a session bus
// or an answer the appearance counts as light.
#include <functional>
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
};

class PortalAppearanceProvider : public AppearanceProvider {
 public:
  // Reads the portal's color-scheme value (0 no preference, 1 dark, 2 light).
  using Reader = std::function<std::optional<unsigned>()>;
  // reader: empty means the session bus.
  explicit PortalAppearanceProvider(Reader reader = {});
  std::optional<bool> system_dark() const override;

  // 1 is dark; 0 and 2 are light; anything else is no answer.
  static std::optional<bool> dark_from_color_scheme(std::optional<unsigned> value);
  // The value from the session bus, or nothing (no bus, no portal, no reply
  // within a short time). After a failed call the bus is not asked again for
  // a while, so a missing portal cannot stall a caller that polls.
  static std::optional<unsigned> read_portal_color_scheme();

 private:
  Reader reader_;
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
