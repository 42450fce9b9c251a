#include "smart_workspace/presentation/views/dialogs/deadline_look.h"

#include <QStyle>
#include <QWidget>

#include "platform/clock.h"
#include "smart_workspace/domain/case_markers.h"

namespace deadline_look {

const ThemeColors& fallback_colors() {
  static const ThemeColors colors = {
      {QStringLiteral("surface"), QStringLiteral("#ffffff")},
      {QStringLiteral("background"), QStringLiteral("#f5f7fa")},
      {QStringLiteral("border"), QStringLiteral("#e0e4e8")},
      {QStringLiteral("text_primary"), QStringLiteral("#2c3e50")},
      {QStringLiteral("text_secondary"), QStringLiteral("#6c757d")},
      {QStringLiteral("primary"), QStringLiteral("#2c5f8a")},
      {QStringLiteral("danger"), QStringLiteral("#c0392b")},
      {QStringLiteral("success"), QStringLiteral("#1e8449")},
      {QStringLiteral("danger_soft"), QStringLiteral("rgba(192, 57, 43, 0.08)")},
      {QStringLiteral("overlay"), QStringLiteral("rgba(44, 95, 138, 0.10)")},
      {QStringLiteral("overlay_strong"), QStringLiteral("rgba(44, 95, 138, 0.18)")},
  };
  return colors;
}

QString color(const ThemeManager* theme, const QString& key, const QString& fallback) {
  if (theme) {
    const QString value = theme->colors().value(key);
    if (!value.isEmpty()) return value;
  }
  return fallback_colors().value(key, fallback);
}

QString tr(const sw::Translator& t, const QString& key) {
  if (!t) return key;
  try {
    return t(key);
  } catch (...) {
    return key;
  }
}

QString local_due_text(const UtcTime& due_at) {
  // The format form of toString reads the same in every locale: Latin digits.
  return platform::current_clock().to_local(due_at).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

void restyle(QWidget* widget) {
  if (!widget) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

QStringList case_status_values() {
  QStringList values;
  for (const sw::CaseStatus status : sw::all_case_statuses()) values << sw::to_text(status);
  return values;
}

}  // namespace deadline_look
