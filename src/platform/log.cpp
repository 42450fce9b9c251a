/*
 * Writes one tagged line to stderr with a single fwrite, or a short notice when building the line
 * throws.
 */
#include "platform/log.h"

#include <cstdio>

namespace platform {

void log(const char* tag, const QString& text) noexcept {
  try {
    const QByteArray line = QByteArray("[") + tag + "] " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  } catch (...) {
    std::fprintf(stderr, "[%s] (message lost: out of memory)\n", tag);
  }
  std::fflush(stderr);
}

}  // namespace platform
