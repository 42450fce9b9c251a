#pragma once
// The installed version: the one source for the About box and the account and update services.
#include <QString>

inline constexpr char APP_VERSION[] = TOLVAN_APP_VERSION_STRING;

inline QString app_version() { return QString::fromLatin1(APP_VERSION); }
