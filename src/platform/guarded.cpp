#include "platform/guarded.h"

#include <cstdio>

namespace platform {

void report_guarded_failure(const char* tag, const QString& text) {
  std::fprintf(stderr, "[%s] %s\n", tag, text.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace platform
