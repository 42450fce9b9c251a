#pragma once
// Bridges between Qt's JSON (for reading) and the ordered writer (for files whose key
// order is fixed).
#include <QJsonValue>

#include "platform/json_writer.h"

QJsonValue to_qjson(const platform::Json& value);
// Compact one-line text, for comparing two values.
QByteArray json_fingerprint(const platform::Json& value);
