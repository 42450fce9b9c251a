#pragma once
// Keys and labels of the next-window and previous-window commands, shared by the
// window shortcuts, the Window menu and the window switcher.
#include <QString>

bool is_macos();

// Qt key-sequence texts.
QString next_window_shortcut();
QString previous_window_shortcut();
// Labels for tooltips and hints.
QString next_window_shortcut_display();
QString previous_window_shortcut_display();
// One-line help for the two keys (not translated).
QString window_switch_help_line();
