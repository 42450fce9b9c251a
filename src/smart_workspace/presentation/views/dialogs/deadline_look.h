#pragma once
// What the deadline windows share: colours from the window's theme with each window's
// own fallbacks, the translation call that tolerates none, and local due-time text.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/app/theme_manager.h"
#include "platform/utc_time.h"
#include "smart_workspace/domain/translator.h"

class QWidget;

namespace deadline_look {

// Fallback colours of the deadline windows when there is no theme.
const ThemeColors& fallback_colors();

// The theme's colour for key, else the fallback table's, else `fallback`.
QString color(const ThemeManager* theme, const QString& key, const QString& fallback = {});

// t(key), or the key itself without a translator or when the translator throws.
QString tr(const sw::Translator& t, const QString& key);

// DD/MM/YYYY HH:MM in the local zone, Latin digits.
QString local_due_text(const UtcTime& due_at);

// Applies the widget's style sheet again so property selectors take effect.
void restyle(QWidget* widget);

// Labels of the five case statuses in picker order, and their stored values.
QStringList case_status_values();

}  // namespace deadline_look
