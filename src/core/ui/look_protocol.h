#pragma once
// How a language or theme change reaches widgets the window does not know by name:
// a widget that shows translated text implements Retranslatable, a themed widget
// Themeable, and the window walks its widgets (and, for a language, the other
// top-level windows) asking each in turn. One widget that fails never stops the rest.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/settings/theme_manager.h"

class Retranslatable {
 public:
  virtual ~Retranslatable() = default;
  // Texts again from the current translation table.
  virtual void retranslate_ui() = 0;
};

class Themeable {
 public:
  virtual ~Themeable() = default;
  // Styles again from the table of the window the widget lives in.
  virtual void apply_theme(const ThemeColors& colors) = 0;
};

namespace look {

// Every widget under root (top-level dialogs it owns included) that is Retranslatable,
// root itself excluded. Returns how many were asked.
int retranslate_descendants(QWidget* root);
// Every top-level widget of the application outside `except` (itself and what it
// owns) that is Retranslatable, then the Retranslatable widgets inside each.
int retranslate_other_top_levels(QWidget* except);
// Every Themeable widget under root, root excluded, except those in `themed`
// (styled already from the same table).
int apply_theme_to_descendants(QWidget* root, const ThemeColors& colors,
                               const QList<Themeable*>& themed = {});
// Sets a style sheet unless the widget has it already: Qt polishes the widget and
// everything under it again for any sheet set, even the same one.
void set_style_sheet(QWidget* widget, const QString& sheet);

}  // namespace look
