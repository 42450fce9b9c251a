/*
 * Passes the platform's dark or light answer, and later changes of it, on to the program.
 */
#include "core/settings/system_theme.h"

#include <QPointer>

#include "platform/appearance.h"

bool is_system_dark() { return platform::appearance().is_dark(); }

void connect_system_theme_listener(QObject* context, std::function<void(bool)> callback) {
  if (!context || !callback) return;
  platform::appearance().add_change_listener(
      [guard = QPointer<QObject>(context), callback = std::move(callback)] {
        // The listener stays registered after context is destroyed; QPointer then reads null and
        // the call does nothing.
        if (guard) callback(is_system_dark());
      });
}
