#pragma once
// What the deadline windows share: local due-time text, restyling and the case statuses.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/settings/theme_manager.h"
#include "platform/utc_time.h"
#include "smart_workspace/domain/translator.h"

class QWidget;

namespace deadline_look {

// DD/MM/YYYY HH:MM in the local zone, Latin digits.
QString local_due_text(const UtcTime& due_at);

// Applies the widget's style sheet again so property selectors take effect.
void restyle(QWidget* widget);

// Labels of the five case statuses in picker order, and their stored values.
QStringList case_status_values();

}  // namespace deadline_look
