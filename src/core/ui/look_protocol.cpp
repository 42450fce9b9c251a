/*
 * Carries a language or theme change through the widget tree. Each walk first takes a snapshot of
 * guarded pointers, then tests every entry for the interface and calls it under a guard, so
 * widgets may be deleted along the way. The returned counts go up before the call and so include
 * widgets whose call failed.
 */
#include "core/ui/look_protocol.h"

#include <QApplication>

#include "platform/guarded.h"

namespace look {

namespace {

// Guarded pointers: a widget's retranslation may delete a sibling (a rebuilt menu).
QList<QPointer<QWidget>> descendants(QWidget* root) {
  QList<QPointer<QWidget>> result;
  if (!root) return result;
  const QList<QWidget*> children = root->findChildren<QWidget*>();
  result.reserve(children.size());
  for (QWidget* child : children) result << child;
  return result;
}

// The walk starts at the widget itself, so an owner counts as its own; with a null owner nothing
// matches and every top-level widget is visited.
bool owned_by(QWidget* widget, QWidget* owner) {
  for (QObject* o = widget; o; o = o->parent())
    if (o == owner) return true;
  return false;
}

}  // namespace

int retranslate_descendants(QWidget* root) {
  int asked = 0;
  for (const QPointer<QWidget>& widget : descendants(root)) {
    auto* target = dynamic_cast<Retranslatable*>(widget.data());
    // Also skips a widget deleted by an earlier call: its pointer is null by now, and casting null
    // gives null.
    if (!target) continue;
    ++asked;
    platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
  }
  return asked;
}

int retranslate_other_top_levels(QWidget* except) {
  QList<QPointer<QWidget>> windows;
  // Dialogs with a parent are listed here as well and are found again under that parent, so
  // retranslate_ui must bear being called twice in one pass.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!owned_by(w, except)) windows << w;
  int asked = 0;
  for (const QPointer<QWidget>& widget : windows) {
    if (auto* target = dynamic_cast<Retranslatable*>(widget.data())) {
      ++asked;
      platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
    }
    // What the window holds, too: its own retranslation may not know every part.
    if (widget) asked += retranslate_descendants(widget);
  }
  return asked;
}

void set_style_sheet(QWidget* widget, const QString& sheet) {
  if (widget && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

int apply_theme_to_descendants(QWidget* root, const ThemeColors& colors, const QList<Themeable*>& themed) {
  int asked = 0;
  for (const QPointer<QWidget>& widget : descendants(root)) {
    auto* target = dynamic_cast<Themeable*>(widget.data());
    // Compared as Themeable pointers, so the list must hold the same interface pointer that the
    // cast yields.
    if (!target || themed.contains(target)) continue;
    ++asked;
    platform::guarded("THEME", [&] { target->apply_theme(colors); });
  }
  return asked;
}

}  // namespace look
