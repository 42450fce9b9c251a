/*
 * Postpones a callback by polling with single-shot timers. Each check either runs it or schedules
 * the next check, so one request never has two timers waiting.
 */
#include "core/ui/modal_questions.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/guarded.h"

namespace modal_questions {

bool question_open() { return QApplication::activeModalWidget() != nullptr; }

namespace {

void check_later(QPointer<QObject> context, const char* tag, std::shared_ptr<std::function<void()>> fn,
                 int delay_ms, int retry_ms) {
  if (!context) return;
  // With the context as receiver, Qt drops the shot when that object is destroyed.
  QTimer::singleShot(delay_ms, context.data(), [context, tag, fn, retry_ms] {
    if (!context) return;
    if (question_open()) {
      check_later(context, tag, fn, retry_ms, retry_ms);
      return;
    }
    platform::guarded(tag, [&] { (*fn)(); });
  });
}

}  // namespace

void run_when_answered(QObject* context, const char* tag, std::function<void()> fn, int retry_ms) {
  if (!context || !fn) return;
  // The zero delay still waits for the event loop; retries are at least 1 ms apart.
  check_later(context, tag, std::make_shared<std::function<void()>>(std::move(fn)), 0, std::max(1, retry_ms));
}

}  // namespace modal_questions
