/*
 * Asks the platform's appearance object on each call, keeping no copy here.
 */
#include "core/system_theme.h"

#include "platform/appearance.h"

bool is_system_dark() { return platform::appearance().is_dark(); }
