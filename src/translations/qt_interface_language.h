#pragma once
// Qt's own texts (file and print dialogs, message-box buttons, shortcut names) and
// the locale Qt's widgets format with follow the interface language, so that a
// Hebrew interface does not show English dialogs or Arabic file types.
#include <QLocale>
#include <QString>

// The locale of an interface language ("ar", "en", anything else Hebrew, as the
// translation tables choose). Each keeps Latin digits: Arabic is taken as written
// in the Emirates, whose numbers are Latin; Hebrew and English as in Israel.
QLocale interface_locale(const QString& language);

// Makes the language's locale the default and replaces the Qt translator installed
// by an earlier call with the one for this language (none for English). Returns
// whether a Qt translation was loaded. Main thread only; a language switch calls
// it again. Widgets made before the call keep their locale until it is set again.
bool apply_qt_interface_language(const QString& language);
