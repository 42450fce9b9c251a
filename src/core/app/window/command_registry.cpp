/*
 * Keeps the command table and builds QActions from it on demand. A command's action is made the
 * first time a menu, a button or the window needs it, then found again by id; a second index by
 * key records which action owns each shortcut. Place the menu entries before installing the window
 * shortcuts, because keys already owned are skipped there. Actions and menus are held through
 * QPointer, so one deleted by its parent reads as null.
 */
#include "core/app/window/command_registry.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "core/ui/display_text.h"
#include "platform/guarded.h"

namespace {
// Gives one spelling per key, so "ctrl+s" and "Ctrl+S" meet in the same by_key_ entry.
QString portable(const QString& shortcut) {
  return QKeySequence(shortcut).toString(QKeySequence::PortableText);
}
}  // namespace

CommandRegistry::CommandRegistry(Translate translate, QWidget* window)
    : QObject(window), translate_(std::move(translate)), window_(window) {}

void CommandRegistry::add(Command command) { commands_.push_back(std::move(command)); }

// The first command with the id wins. The pointer holds only until the next add, which may move
// the vector's storage.
const CommandRegistry::Command* CommandRegistry::find(const QString& id) const {
  for (const Command& command : commands_)
    if (command.id == id) return &command;
  return nullptr;
}

QMenu* CommandRegistry::add_menu(QMenuBar* bar, const QString& id, const QString& title_key) {
  QMenu* menu = bar->addMenu(translate_(title_key));
  menus_.insert(id, {menu, title_key});
  menu_order_ << id;
  return menu;
}

// A state text wins over the key. The shortcut is read from the action, not the command, so an
// action that gave up its key doesn't advertise it.
QString CommandRegistry::text_of(const Command& command, const QAction* action) const {
  if (command.text) return command.text();
  if (!action || action->shortcut().isEmpty()) return translate_(command.text_key);
  return ui_text::menu_entry_text(translate_(command.text_key), action->shortcut());
}

QAction* CommandRegistry::build_action(const Command& command, QObject* parent) {
  auto* action = new QAction(parent);
  action->setData(command.text_key.isEmpty() ? command.id : command.text_key);
  if (!command.shortcut.isEmpty()) {
    action->setShortcut(QKeySequence(command.shortcut));
    by_key_.insert(portable(command.shortcut), action);
  }
  // Comes after setShortcut, since text_of reads the key from the action.
  if (command.text || !command.text_key.isEmpty()) action->setText(text_of(command, action));
  const QByteArray tag = command.tag.isEmpty() ? command.text_key.toUtf8() : command.tag;
  // Handler and tag are captured by value: attach passes a local copy of the command that is gone
  // before the first click.
  connect(action, &QAction::triggered, this, [run = command.run, tag] {
    if (run) platform::guarded(tag.constData(), run);
  });
  if (command.enabled_when) action->setEnabled(command.enabled_when());
  actions_.insert(command.id, action);
  return action;
}

// The first menu to show the command becomes the action's parent; later menus share it. If that
// menu is deleted, the next call builds a new action.
QAction* CommandRegistry::place(QMenu* menu, const QString& id) {
  const Command* command = find(id);
  if (!command || !menu) return nullptr;
  QAction* action = actions_.value(id);
  if (!action) action = build_action(*command, menu);
  menu->addAction(action);
  return action;
}

QAction* CommandRegistry::build_window_action(const Command& command) {
  QAction* action = build_action(command, window_);
  action->setShortcutContext(Qt::WindowShortcut);
  // A shortcut fires only once its action is added to a widget.
  window_->addAction(action);
  return action;
}

void CommandRegistry::install_window_shortcuts() {
  for (const Command& command : commands_) {
    if (command.shortcut.isEmpty() || actions_.value(command.id)) continue;
    // A key that a menu entry carries stays with that entry: two actions on one key
    // would both be ambiguous and neither would fire.
    if (by_key_.value(portable(command.shortcut))) continue;
    // This records the key, so a later command in the table with the same key is skipped.
    build_window_action(command);
  }
}

QAction* CommandRegistry::attach(QAbstractButton* button, const QString& id) {
  const Command* command = find(id);
  if (!command || !button) return nullptr;
  QAction* action = actions_.value(id);
  // Not shown by a menu: the window holds it, with its key when no entry owns the key.
  if (!action) {
    // The key is cleared on a copy; the table entry keeps it.
    Command own = *command;
    if (!own.shortcut.isEmpty() && by_key_.value(portable(own.shortcut))) own.shortcut.clear();
    action = build_window_action(own);
  }
  // enabledChanged reports only changes, so the starting state is copied first.
  button->setEnabled(action->isEnabled());
  connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
  connect(button, &QAbstractButton::clicked, action, [action] {
    if (action->isEnabled()) action->trigger();
  });
  return action;
}

QMenu* CommandRegistry::menu(const QString& id) const { return menus_.value(id).menu.data(); }

QAction* CommandRegistry::action(const QString& id) const { return actions_.value(id).data(); }

QAction* CommandRegistry::action_for_key(const QString& shortcut) const {
  return by_key_.value(portable(shortcut)).data();
}

// Conditions are not watched: call this after the state they read changes. Attached buttons follow
// through enabledChanged.
void CommandRegistry::refresh_enabled() {
  for (const Command& command : commands_) {
    QAction* action = actions_.value(command.id);
    if (action && command.enabled_when) action->setEnabled(command.enabled_when());
  }
}

void CommandRegistry::refresh_text(const QString& id) {
  const Command* command = find(id);
  QAction* action = actions_.value(id);
  if (command && action) action->setText(text_of(*command, action));
}

void CommandRegistry::retranslate_ui() {
  for (const QString& id : menu_order_) {
    const MenuEntry entry = menus_.value(id);
    if (entry.menu) entry.menu->setTitle(translate_(entry.title_key));
  }
  for (const Command& command : commands_) {
    QAction* action = actions_.value(command.id);
    // An action with neither a state text nor a text key was built without text and stays so.
    if (action && (command.text || !command.text_key.isEmpty())) action->setText(text_of(command, action));
  }
}
