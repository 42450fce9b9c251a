#pragma once
// Shared pieces of the deadline window tests: a fake clock in Jerusalem, the English
// table as translator, and small record builders.
#include <QApplication>
#include <QTimeZone>
#include <QWidget>
#include <memory>

#include "platform/clock.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/domain/workspace.h"
#include "translations/translation_manager.h"

namespace deadline_tests {

inline const QTimeZone& jerusalem() {
  static const QTimeZone zone("Asia/Jerusalem");
  return zone;
}

// A UTC moment from Jerusalem wall-clock time.
inline UtcTime local(int y, int m, int d, int hh, int mm) {
  return UtcTime::from_qdatetime(QDateTime(QDate(y, m, d), QTime(hh, mm), jerusalem()));
}

inline sw::Translator english() {
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("en"));
  return [table](const QString& key) { return table->value(key, key); };
}

inline QString en(const char* key) {
  return TranslationManager::table_for(QStringLiteral("en")).value(QString::fromUtf8(key));
}

// Installs a fake clock at a Jerusalem wall-clock time for the test's lifetime.
class ClockAt {
 public:
  ClockAt(int y, int m, int d, int hh, int mm)
      : clock_(local(y, m, d, hh, mm), "Asia/Jerusalem"), seam_(clock_) {}
  platform::FakeClock& clock() { return clock_; }

 private:
  platform::FakeClock clock_;
  platform::ScopedSeam<platform::Clock> seam_;
};

inline sw::Workspace make_case(const QString& id, const QString& name, const QString& status = {}) {
  sw::Workspace w = sw::Workspace::create(name, id);
  if (!status.isEmpty()) w.metadata.description = sw::set_case_status_marker(QString(), status);
  return w;
}

inline sw::Deadline make_deadline(const QString& id, const QString& case_id, const QString& title,
                                  UtcTime due, bool completed = false) {
  sw::Deadline d;
  d.deadline_id = id;
  d.workspace_id = case_id;
  d.title = title;
  d.due_at = due;
  d.is_completed = completed;
  return d;
}

// True when the application's focus widget is `widget` or inside it.
inline bool focus_within(QWidget* widget) {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w == widget) return true;
  return false;
}

}  // namespace deadline_tests
