#pragma once
// The window's commands in one table: id, text key, key, handler and when it is
// enabled. Menus, their entries, the window-wide keys and the re-texting after a
// language change are all built from it, so a command has one action however many
// menus show it, and a key belongs to exactly one action.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "core/ui/look_protocol.h"

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;

class CommandRegistry : public QObject, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;

  struct Command {
    QString id = {};
    // The menu text's key; also the action's data. Empty: a key with no menu entry.
    QString text_key = {};
    // The key, in portable text; empty for none.
    QString shortcut = {};
    // The "[TAG]" of what the handler throws; empty: the text key.
    QByteArray tag = {};
    // Null: the entry is shown and does nothing.
    std::function<void()> run = {};
    // Null: always enabled.
    std::function<bool()> enabled_when = {};
    // A text that follows state rather than a key (the theme entry).
    std::function<QString()> text = {};
  };

  // window: where the keys of commands no menu shows are installed.
  CommandRegistry(Translate translate, QWidget* window);

  void add(Command command);
  // A menu of the bar, titled from a key.
  QMenu* add_menu(QMenuBar* bar, const QString& id, const QString& title_key);
  // Shows a command in a menu; every menu shows the same action.
  QAction* place(QMenu* menu, const QString& id);
  // The commands with a key that no menu shows get a window-wide action.
  void install_window_shortcuts();
  // A toolbar button shows the command: a click triggers the command's action, and
  // the button is enabled exactly when the action is.
  QAction* attach(QAbstractButton* button, const QString& id);

  QMenu* menu(const QString& id) const;
  // The command's action; null before a menu or the window took it.
  QAction* action(const QString& id) const;
  // The action that owns a key (portable text, e.g. "Del").
  QAction* action_for_key(const QString& shortcut) const;
  // Enabled states again from the table.
  void refresh_enabled();
  // The command's text again (for texts that follow state).
  void refresh_text(const QString& id);

  void retranslate_ui() override;

 private:
  const Command* find(const QString& id) const;
  QAction* build_action(const Command& command, QObject* parent);
  QAction* build_window_action(const Command& command);
  QString text_of(const Command& command, const QAction* action) const;

  struct MenuEntry {
    QPointer<QMenu> menu;
    QString title_key;
  };

  Translate translate_;
  QWidget* window_;
  std::vector<Command> commands_;
  QHash<QString, QPointer<QAction>> actions_;
  QHash<QString, MenuEntry> menus_;
  QList<QString> menu_order_;
  QHash<QString, QPointer<QAction>> by_key_;
};
