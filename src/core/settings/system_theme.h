#pragma once
// The desktop's appearance as the windows follow it. Qt 6.4 reports no colour
// scheme, and the palette the program installs would only echo its own choice, so
// the answer comes from the appearance seam alone (light when it has none).
bool is_system_dark();

#include <QObject>
#include <functional>

// Runs callback(is_dark) when the desktop's answer changes after it arrived late
// (the portal is asked without waiting), for as long as context lives.
void connect_system_theme_listener(QObject* context, std::function<void(bool)> callback);
