#pragma once
// No exception may leave a Qt slot, a timer callback or a thread. guarded()
// runs fn, prints "[TAG] ..." for anything thrown and returns false.
#include <exception>
#include <utility>

#include "platform/errors.h"

namespace platform {

void report_guarded_failure(const char* tag, const QString& text);

template <class F>
bool guarded(const char* tag, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (const std::exception& e) {
    report_guarded_failure(tag, error_text(e));
  } catch (...) {
    report_guarded_failure(tag, QStringLiteral("unknown error"));
  }
  return false;
}

}  // namespace platform
