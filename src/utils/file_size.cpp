/*
 * Turns byte counts into short readable text by repeated division by 1024.
 */
#include "utils/file_size.h"

#include "platform/errors.h"

namespace utils {

QString format_file_size(qint64 size_in_bytes) {
  if (size_in_bytes < 0) throw ValueError(QStringLiteral("size_in_bytes must be non-negative"));
  static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  if (size_in_bytes < 1024) return QStringLiteral("%1 B").arg(size_in_bytes);
  double value = double(size_in_bytes);
  int unit = 0;
  // 2621440 is divided twice, to 2.5 with unit 2, giving "2.50 MB". The bound 4 is the last index
  // of units.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), QLatin1String(units[unit]));
}

QString format_signed_file_size(qint64 size_in_bytes) {
  return size_in_bytes < 0 ? QStringLiteral("-") + format_file_size(-size_in_bytes)
                           : format_file_size(size_in_bytes);
}

}  // namespace utils
