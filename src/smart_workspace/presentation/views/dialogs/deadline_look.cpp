#include "smart_workspace/presentation/views/dialogs/deadline_look.h"

#include <QStyle>
#include <QWidget>

#include "platform/clock.h"
#include "smart_workspace/domain/case_markers.h"

namespace deadline_look {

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
