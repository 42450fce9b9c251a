#pragma once
// How texts reach the screen: user text shown as plain text, and keyboard
// shortcuts kept readable inside right-to-left lines and named as this
// platform names its keys.
#include <QKeySequence>
#include <QString>

namespace ui_text {

#ifdef Q_OS_MACOS
inline constexpr bool kMacKeys = true;
#else
inline constexpr bool kMacKeys = false;
#endif

// A text for a QAction or QMenu: "&" doubled so that Qt shows it instead of
// taking it for a mnemonic marker.
QString plain_action_text(const QString& text);

// A hint written with the Mac's key names ("⌘Z", "Shift/Cmd") in the names of
// this platform ("Ctrl+Z", "Shift/Ctrl"). With mac_keys the text stays as it is.
QString platform_shortcut_text(const QString& text, bool mac_keys = kMacKeys);

// Every shortcut inside the text ("Ctrl++", "Ctrl+Shift+F", "⌘Z", "Shift/Cmd")
// forced left to right, so that a right-to-left line does not move its "+" or
// "-" to the wrong end.
QString isolate_shortcuts(const QString& text);

// The text forced left to right inside a right-to-left line ("A+" stays "A+").
QString ltr_island(const QString& text);

// A name from outside the interface (a file name, a case number, an e-mail
// address) kept in its own order inside a line of either direction: a Unicode
// isolate. A tail of digits and Latin letters after right-to-left words
// ("החלטה 10.12.pdf") stays one left-to-right piece from its first letter or
// digit, so the extension stays at its end and a joining "." or "_"
// ("החלטה.pdf") between the parts; a name without letters ("12345-06-26")
// reads left to right.
QString isolate_name(const QString& text);

// The direction a label reads its text in: that of its first letter with a
// direction, as Qt's labels take it. Placeholders ("{name}") are skipped, so a
// template gives the direction of its language whatever names fill it.
Qt::LayoutDirection reading_direction(const QString& text);

// The text read in the given direction: a leading mark when its own first letter
// would turn it the other way (a Hebrew sentence that opens with a Latin file name
// would otherwise be laid out, and aligned, as a left-to-right line).
QString read_as(const QString& text, Qt::LayoutDirection direction);

// The shortcut as the menus show it: the native text, forced left to right.
QString shortcut_display_text(const QKeySequence& shortcut);

// A menu entry's text with its shortcut column: "label<TAB>shortcut". Qt's menus
// draw the part after the tab as the shortcut and add none of their own.
QString menu_entry_text(const QString& label, const QKeySequence& shortcut);

}  // namespace ui_text
