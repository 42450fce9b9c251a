/*
 * Fills the menu in two passes: the fixed entries are built once for each language, and the window
 * entries are put among them just before the menu opens. The stored action pointers tie the passes
 * together, since the refresh removes whatever they don't name. Clicks run inside
 * platform::guarded, and moving to another window goes through the window's registry; without one,
 * nothing moves.
 */
#include "core/app/window/window_menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>

#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/window_navigation.h"
#include "core/app/window/case_side.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"

// aboutToShow is connected once, here. A rebuild replaces the entries but not the menu, so a
// change of language needs no new connection.
WindowMenu::WindowMenu(DocumentWindow& window, CaseSide& cases, QMenu* menu, QObject* parent)
    : QObject(parent), window_(window), cases_(cases), menu_(menu) {
  rebuild();
  if (menu_) {
    connect(menu_, &QMenu::aboutToShow, this,
            [this] { platform::guarded("WINDOW", [this] { refresh_window_entries(); }); });
  }
}

WindowMenu* WindowMenu::of(QObject* window) {
  return window ? window->findChild<WindowMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QMenu* WindowMenu::menu() const { return menu_; }

// The direction is taken from a translated phrase, so it follows the interface language and not
// the script of a document's name.
Qt::LayoutDirection WindowMenu::names_direction() const {
  return ui_text::reading_direction(window_.t(QStringLiteral("Window switcher other case")));
}

void WindowMenu::cycle(bool forward) {
  WindowManager* manager = window_.registry();
  if (!manager) return;
  if (QWidget* target = manager->cycle_window(window_.window_widget(), forward)) {
    window_.show_success_message(
        window_.t(QStringLiteral("Window switched notice"))
            .replace(QStringLiteral("{window}"), WindowManager::window_summary(target, names_direction())));
  }
  manager->refresh_window_switchers();
}

void WindowMenu::rebuild() {
  if (!menu_) return;
  // clear() deletes the entries the menu owns, so the four stored pointers are stale until they
  // are assigned again below.
  menu_->clear();
  const auto t = [this](const QString& key) { return window_.t(key); };
  // The next and previous keys belong to the window's own commands: the menu is
  // rebuilt on every language change, so its entries only show them.
  const auto add = [this, &t](const QString& key, const QString& shown_shortcut, std::function<void()> run) {
    auto* action = new QAction(menu_);
    action->setData(key);
    action->setText(
        shown_shortcut.isEmpty() ? t(key) : ui_text::menu_entry_text(t(key), QKeySequence(shown_shortcut)));
    if (run) {
      // The lambda owns the bytes of its tag, because constData() must still be valid at every
      // later click.
      connect(action, &QAction::triggered, this,
              [run = std::move(run), tag = key.toUtf8()] { platform::guarded(tag.constData(), run); });
    }
    menu_->addAction(action);
    return action;
  };
  next_ = add(QStringLiteral("Window menu next"), next_window_shortcut(), [this] { cycle(true); });
  next_->setToolTip(t(QStringLiteral("Window menu next tip"))
                        .replace(QStringLiteral("{shortcut}"), next_window_shortcut_display()));
  previous_ =
      add(QStringLiteral("Window menu previous"), previous_window_shortcut(), [this] { cycle(false); });
  previous_->setToolTip(t(QStringLiteral("Window menu previous tip"))
                            .replace(QStringLiteral("{shortcut}"), previous_window_shortcut_display()));
  menu_->addSeparator();
  new_case_ =
      add(QStringLiteral("Window menu new case"), {}, [this] { cases_.context().open_case_folder_in_new_window(); });
  new_case_->setToolTip(t(QStringLiteral("Window menu new case tip")));
  menu_->addSeparator();
  shortcuts_help_ = add(QStringLiteral("Window menu shortcuts help"), {}, {});
  shortcuts_help_->setEnabled(false);
  shortcuts_help_->setToolTip(window_switch_help_line());
  menu_->setToolTipsVisible(true);
}

void WindowMenu::refresh_window_entries() {
  if (!menu_) return;
  const QList<QAction*> fixed = {next_, previous_, new_case_, shortcuts_help_};
  // actions() returns a copy of the list, so entries can be removed from the menu inside the loop.
  for (QAction* action : menu_->actions()) {
    if (fixed.contains(action)) continue;
    menu_->removeAction(action);
    if (action->parent() == menu_) action->deleteLater();
  }
  WindowManager* manager = window_.registry();
  if (!manager) return;
  const QList<QWidget*> shown = manager->visible_windows();
  if (shown.size() < 2) return;
  // With a null position Qt appends. Otherwise, for this window A and another B, the menu ends as
  // next, previous, ✓ A, B, separator, new case, help.
  QAction* before = new_case_ && menu_->actions().contains(new_case_) ? new_case_ : nullptr;
  for (QWidget* other : shown) {
    QString text = WindowManager::window_summary(other, names_direction());
    if (other == window_.window_widget()) text.prepend(QStringLiteral("✓ "));
    auto* entry = new QAction(text, menu_);
    // The window may be closed while the menu is open. The pointer then becomes null and the click
    // does nothing.
    QPointer<QWidget> target(other);
    connect(entry, &QAction::triggered, this, [this, target] {
      platform::guarded("WINDOW", [&] {
        WindowManager* manager = window_.registry();
        if (target && manager) manager->activate_window(target);
      });
    });
    menu_->insertAction(before, entry);
  }
  menu_->insertSeparator(before);
}
