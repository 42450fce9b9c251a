/*
 * Picks between two fixed sets of key texts and labels. is_macos is settled when the program is
 * built, and the other functions branch on it, so both sets are compiled on every platform.
 */
#include "controllers/window/window_navigation.h"

bool is_macos() {
#ifdef Q_OS_MACOS
  return true;
#else
  return false;
#endif
}

QString next_window_shortcut() { return is_macos() ? QStringLiteral("Meta+`") : QStringLiteral("Ctrl+F6"); }

QString previous_window_shortcut() {
  return is_macos() ? QStringLiteral("Meta+Shift+`") : QStringLiteral("Ctrl+Shift+F6");
}

QString next_window_shortcut_display() {
  return is_macos() ? QStringLiteral("⌘`") : QStringLiteral("Ctrl+F6");
}

QString previous_window_shortcut_display() {
  return is_macos() ? QStringLiteral("⌘⇧`") : QStringLiteral("Ctrl+Shift+F6");
}

QString window_switch_help_line() {
  if (is_macos()) {
    return QStringLiteral("macOS: ") + next_window_shortcut_display() + QStringLiteral(" — next window · ") +
           previous_window_shortcut_display() + QStringLiteral(" — previous window");
  }
  // The keys are typed out here, so a change to the shortcut functions must be repeated by hand in
  // this line.
  return QStringLiteral("Windows: Ctrl+F6 — next window · Ctrl+Shift+F6 — previous window");
}
