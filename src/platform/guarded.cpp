/*
 * Sends the failures that guarded() catches to the program's log.
 */
#include "platform/guarded.h"

#include <cstdio>

#include "platform/log.h"

namespace platform {

void report_guarded_failure(const char* tag, const QString& text) { log(tag, text); }

}  // namespace platform
