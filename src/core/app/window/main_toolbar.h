#pragma once
// The icon toolbar of the content column: the two rail toggles at the ends, the
// signatures menu and ink colour, text, find, the zoom strip, numbering,
// appendices, the client identity, the language menu and the theme toggle. Each
// control asks through a signal; the order follows the layout direction.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QToolBar>
#include <functional>

#include "core/ui/look_protocol.h"

class FastToolbarTooltipFilter;
class QFrame;
class QMenu;
class QToolButton;
class ThemeManager;

class MainToolbar : public QToolBar, public Themeable, public Retranslatable {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;

  // The order of the toolbar's items from the leading edge, for a layout direction.
  static QStringList layout_keys(Qt::LayoutDirection direction);

  // theme: the window's manager (it outlives the toolbar); language: the code checked in the menu.
  MainToolbar(Translate translate, const ThemeManager* theme, Qt::LayoutDirection direction,
              const QString& language, QWidget* parent = nullptr);

  // A control by its layout key ("text", "zoom_in", "theme", ...); null for any other key.
  QToolButton* button(const QString& key) const { return buttons_.value(key); }
  QFrame* zoom_bar() const { return zoom_bar_; }
  QMenu* language_menu() const { return language_menu_; }
  QAction* language_action(const QString& code) const { return language_actions_.value(code); }
  QMenu* signatures_menu() const { return signatures_menu_; }
  QAction* signature_color_action() const { return signature_color_action_; }
  // Made on first use (the signatures menu offers it once an ink was chosen).
  QAction* signature_color_reset_action();
  // The controls whose icons a theme or language change repaints, toolbar order.
  QList<QToolButton*> icon_buttons() const;

  // Checks the language's entry and no other.
  void check_language(const QString& code);
  // Shown only while the case workspace has a panel behind it.
  void hide_workspace_toggle();
  // The rail's button is checked while the rail is shown.
  void show_workspace_shown(bool shown);
  // The zoom strip stays visible whether or not a document is open.
  void sync_zoom_bar_visibility(bool has_open_document);
  // The theme toggle's glyph for the current theme.
  void show_theme_glyph();
  // Icons again in the current colours, sizes restored.
  void refresh_icons();

  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

 signals:
  void sidebar_toggle_requested();
  void workspace_toggle_requested();
  void theme_toggle_requested();
  void language_requested(const QString& code);
  void signature_color_requested();
  void signature_color_reset_requested();
  void text_tools_requested();
  void find_requested();
  void zoom_out_requested();
  void fit_requested();
  void zoom_in_requested();
  void numbering_requested();
  void appendices_requested();
  void client_identity_requested();

 private:
  QToolButton* make_chrome_button(const QString& key);
  QToolButton* make_icon_button(const QString& key, void (MainToolbar::*signal)());
  QString icon_color() const;
  QIcon make_icon(const QString& key, int size) const;
  void style_icon_button(QToolButton* button, const QString& icon_key, const QString& tip,
                         QMenu* menu = nullptr);
  void enable_fast_tooltip(QWidget* widget);
  void apply_zoom_bar_theme();
  void style_client_identity_button();
  const ThemeColors& colors() const;

  Translate translate_;
  const ThemeManager* theme_;
  QString language_;
  QHash<QString, QToolButton*> buttons_;
  QList<QPointer<QToolButton>> icon_buttons_;
  QFrame* zoom_bar_ = nullptr;
  QMenu* language_menu_ = nullptr;
  QHash<QString, QAction*> language_actions_;
  QMenu* signatures_menu_ = nullptr;
  QAction* signature_color_action_ = nullptr;
  QAction* signature_color_reset_action_ = nullptr;
  FastToolbarTooltipFilter* fast_tooltip_filter_ = nullptr;
};
