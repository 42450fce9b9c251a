#pragma once
#include <QString>

namespace utils {

// "0 B", "1023 B", "1.50 KB", "1024.00 TB": whole bytes below 1 KB, else two
// decimals in the largest unit (up to TB) that keeps the value below 1024.
// Throws ValueError for a negative count.
QString format_file_size(qint64 size_in_bytes);
// The same for a size that may be negative ("-512 B").
QString format_signed_file_size(qint64 size_in_bytes);

}  // namespace utils
