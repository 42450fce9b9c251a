/*
 * Converts the ordered JSON value to Qt's type by visiting whichever alternative it holds, calling
 * itself for nested items, and renders values as text for comparison.
 */
#include "core/app/json_values.h"

#include <QJsonArray>
#include <QJsonObject>

QJsonValue to_qjson(const platform::Json& value) {
  return std::visit(
      [](const auto& v) -> QJsonValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return QJsonValue(QJsonValue::Null);
        } else if constexpr (std::is_same_v<T, bool>) {
          return QJsonValue(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return QJsonValue(static_cast<qint64>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          return QJsonValue(v);
        } else if constexpr (std::is_same_v<T, QString>) {
          return QJsonValue(v);
        } else if constexpr (std::is_same_v<T, platform::JsonArray>) {
          QJsonArray a;
          for (const auto& item : v) a.append(to_qjson(item));
          return a;
        } else {
          // QJsonObject sorts its keys, so the stored member order is lost here; code that writes
          // a value back must keep the original.
          QJsonObject o;
          for (const auto& [k, item] : v.members) o.insert(k, to_qjson(item));
          return o;
        }
      },
      value.value());
}

// Member order counts: equal members in a different order give different text.
QByteArray json_fingerprint(const platform::Json& value) {
  platform::JsonStyle style;
  style.ensure_ascii = false;
  style.compact = true;
  return platform::write_json(value, style);
}
