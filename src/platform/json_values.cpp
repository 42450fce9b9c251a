/*
 * Gives each value one compact text, in which member order counts.
 */
#include "platform/json_values.h"

QByteArray json_fingerprint(const platform::Json& value) {
  platform::JsonStyle style;
  style.ensure_ascii = false;
  style.compact = true;
  return platform::write_json(value, style);
}
