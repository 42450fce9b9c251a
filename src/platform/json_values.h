#pragma once
// Comparing ordered JSON values.
#include <QByteArray>

#include "platform/json_writer.h"

// Compact one-line text, for comparing two values.
QByteArray json_fingerprint(const platform::Json& value);
