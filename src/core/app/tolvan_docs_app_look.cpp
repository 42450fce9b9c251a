// The window's look and language at run time: the theme preference and following the
// desktop's appearance, re-styling the chrome from the current table, and switching the
// interface language with every open window re-texted.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "core/app/tolvan_application.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/chrome_style.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/settings/system_theme.h"
#include "core/ui/display_text.h"
#include "core/ui/text_only_dialog_buttons.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "smart_workspace/application/remind_later_names.h"
#include "translations/qt_interface_language.h"
#include "translations/translation_manager.h"

namespace {

// Suspends a widget's screen updates for a scope and puts back its own setting
// however the scope is left. Its own setting, not updatesEnabled(): a child inside
// a suspended window reads as suspended, and switching it off explicitly would keep
// it blank after the window resumes.
class UpdatesSuspended {
 public:
  explicit UpdatesSuspended(QWidget* widget)
      : widget_(widget), was_off_(widget && widget->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
    if (widget_) widget_->setUpdatesEnabled(false);
  }
  ~UpdatesSuspended() {
    if (widget_) widget_->setUpdatesEnabled(!was_off_);
  }
  UpdatesSuspended(const UpdatesSuspended&) = delete;
  UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

 private:
  QPointer<QWidget> widget_;
  bool was_off_;
};

}  // namespace

// ---------------------------------------------------------------- theme preference

QString TolvanDocsApp::_theme_preference() const {
  const QString value = settings.theme;
  if (value == QLatin1String("light") || value == QLatin1String("dark")) return value;
  return QStringLiteral("system");
}

bool TolvanDocsApp::_effective_is_dark() const {
  const QString preference = _theme_preference();
  if (preference == QLatin1String("dark")) return true;
  if (preference == QLatin1String("light")) return false;
  return is_system_dark();
}

void TolvanDocsApp::_apply_theme_from_settings() {
  theme_manager->set_dark(_effective_is_dark());
  is_dark_mode = theme_manager->is_dark();
}

void TolvanDocsApp::_on_system_theme_changed(std::optional<bool> is_dark) {
  if (_theme_preference() != QLatin1String("system")) return;
  const bool target = is_dark ? *is_dark : _effective_is_dark();
  // The same table again would only re-polish every widget.
  if (theme_manager->is_dark() == target) return;
  theme_manager->set_dark(target);
  is_dark_mode = target;
  _apply_theme_to_ui();
  _update_theme_toggle_ui();
}

void TolvanDocsApp::_poll_system_theme_if_needed() {
  if (_theme_preference() != QLatin1String("system")) return;
  _on_system_theme_changed(is_system_dark());
}

void TolvanDocsApp::_start_following_system_theme() {
  // Qt 6.4 signals no colour-scheme change: the desktop portal's late answers, the
  // theme-change event and this poll follow it.
  connect_system_theme_listener(
      this, [this](bool dark) { platform::guarded("THEME", [&] { _on_system_theme_changed(dark); }); });
  _system_theme_poll = new QTimer(this);
  _system_theme_poll->setInterval(SYSTEM_THEME_POLL_MS);
  connect(_system_theme_poll, &QTimer::timeout, this,
          [this] { platform::guarded("THEME", [this] { _poll_system_theme_if_needed(); }); });
  _system_theme_poll->start();
}

void TolvanDocsApp::_update_theme_toggle_ui() {
  if (toolbar_) toolbar_->show_theme_glyph();
  if (commands_) commands_->refresh_text("theme_toggle");
}

void TolvanDocsApp::toggle_theme() {
  const bool dark = !theme_manager->is_dark();
  const QString preference = dark ? QStringLiteral("dark") : QStringLiteral("light");
  // The preference is one setting and the application palette is shared: every
  // main window follows, or the others keep a light chrome on a dark palette and
  // write the old preference back when they save. This window goes last, so the
  // palette and the confirmation are its own.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* other = qobject_cast<TolvanDocsApp*>(widget);
    if (!other || other == this) continue;
    platform::guarded("THEME", [&] {
      other->settings.theme = preference;
      if (other->theme_manager->is_dark() != dark) {
        other->theme_manager->set_dark(dark);
        other->is_dark_mode = dark;
        other->_apply_theme_to_ui();
      }
      other->_update_theme_toggle_ui();
    });
  }
  settings.theme = preference;
  settings.touch(QStringLiteral("theme"));
  theme_manager->set_dark(dark);
  is_dark_mode = dark;
  _save_settings_quietly();
  _update_theme_toggle_ui();
  _apply_theme_to_ui();
  _show_success_message(t("✓ Switched to") + QLatin1Char(' ') +
                        (dark ? t("Dark Mode ✨") : t("Light Mode ☀️")));
}

void TolvanDocsApp::_apply_application_palette() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // In place already when the program started the window; a window built without it
  // (the tests) sets it here.
  use_text_only_dialog_buttons();
  const auto color = [this](const char* key, const char* fallback) {
    return QColor(_theme_color(QString::fromLatin1(key), QString::fromLatin1(fallback)));
  };
  QPalette palette;
  palette.setColor(QPalette::Window, color("background", "#eef1f5"));
  palette.setColor(QPalette::WindowText, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Base, color("surface", "#ffffff"));
  palette.setColor(QPalette::AlternateBase, color("background", "#eef1f5"));
  palette.setColor(QPalette::Text, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Button, color("surface", "#ffffff"));
  palette.setColor(QPalette::ButtonText, color("text_primary", "#1a2332"));
  palette.setColor(QPalette::Highlight, color("primary", "#1b4a6e"));
  palette.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#ffffff")));
  palette.setColor(QPalette::PlaceholderText, color("text_secondary", "#5a6a7a"));
  palette.setColor(QPalette::ToolTipBase, color("surface", "#ffffff"));
  palette.setColor(QPalette::ToolTipText, color("text_primary", "#1a2332"));
  QApplication::setPalette(palette);
}

void TolvanDocsApp::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) {
    platform::guarded("THEME", [this] { _on_system_theme_changed(); });
  } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    if (auto* app = TolvanApplication::instance()) app->_last_active_window = this;
    account_->request_sync_on_focus();
    // Back from another program, which may have rewritten the open file.
    if (pane_) platform::guarded("FILE", [this] { pane_->check_file_on_disk(); });
  }
  QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------- theme on the chrome

// The window's own style sheet: every widget inherits it.
QString TolvanDocsApp::_window_style_sheet() const {
  const auto c = [this](const char* key, const char* fallback) {
    return _theme_color(QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  return QStringLiteral(
             "* { font-family: -apple-system, BlinkMacSystemFont, 'Helvetica Neue', Arial; }\n"
             "QMainWindow { background: %1; color: %2; }\n")
             .arg(c("background", "#eef1f5"), c("text_primary", "#1a2332")) +
         theme_manager->get_stylesheet(QStringLiteral("button")) +
         QStringLiteral(
             "QGroupBox { font-weight: 600; color: %1; border: 1px solid %2; border-radius: 10px; "
             "margin-top: 12px; padding-top: 10px; background: %3; }\n"
             "QGroupBox::title { subcontrol-origin: margin; right: 12px; left: auto; "
             "padding: 0 8px; color: %4; }\n")
             .arg(c("text_primary", "#1a2332"), c("border", "#d5dce5"), c("surface", "#ffffff"),
                  c("gold", "#b8962e"));
}

void TolvanDocsApp::_apply_theme_to_ui() {
  is_dark_mode = theme_manager->is_dark();
  _apply_application_palette();
  const auto c = [this](const char* key, const char* fallback) {
    return _theme_color(QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  const QString background = c("background", "#eef1f5");
  const QString surface = c("surface", "#ffffff");
  const QString border = c("border", "#d5dce5");
  const QString text_primary = c("text_primary", "#1a2332");
  const QString primary = c("primary", "#1b4a6e");

  look::set_style_sheet(this, _window_style_sheet());

  _apply_welcome_theme();
  if (sidebar_hint)
    sidebar_hint->setText(ui_text::isolate_shortcuts(ui_text::platform_shortcut_text(t("Pages delete tip"))));
  if (pane_->view())
    look::set_style_sheet(pane_->view(), theme_manager->get_stylesheet(QStringLiteral("view")));

  chrome::style_chrome_button(hide_sidebar_btn, theme_manager->colors(), false);

  look::set_style_sheet(
      menuBar(),
      QStringLiteral(
          "QMenuBar { background: %1; border-bottom: 1px solid %2; padding: 4px 8px; }\n"
          "QMenuBar::item { padding: 6px 16px; border-radius: 6px; color: %3; font-weight: 500; }\n"
          "QMenuBar::item:selected { background: %4; color: %5; }\n")
          .arg(surface, border, text_primary, background, primary));
  const QString toolbar_sheet = theme_manager->get_stylesheet(QStringLiteral("toolbar"));
  for (QToolBar* bar : findChildren<QToolBar*>()) look::set_style_sheet(bar, toolbar_sheet);
  for (Themeable* part : themed_parts_) {
    platform::guarded("THEME", [&] { part->apply_theme(theme_manager->colors()); });
  }
  if (central_widget) look::set_style_sheet(central_widget, chrome::central_widget_sheet(background));

  // Widgets of the other parts re-style themselves.
  look::apply_theme_to_descendants(this, theme_manager->colors());
}

void TolvanDocsApp::_apply_welcome_theme() {
  const auto c = [this](const char* key, const char* fallback) {
    return _theme_color(QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  const QString border = c("border", "#d5dce5");
  if (sidebar_container) {
    look::set_style_sheet(
        sidebar_container,
        QStringLiteral(
            "QFrame#pagesSidebarRail { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(c("background", "#eef1f5"), border));
  }
  if (sidebar_title) {
    look::set_style_sheet(
        sidebar_title, QStringLiteral("QLabel#sidebarTitle { color: %1; font-size: 12px; font-weight: 700; "
                                      "letter-spacing: 0.4px; background: transparent; border: none; }")
                           .arg(c("text_primary", "#1a2332")));
  }
  if (sidebar_hint) {
    look::set_style_sheet(sidebar_hint,
                          QStringLiteral("QLabel#sidebarHint { color: %1; font-size: 10px; font-weight: 500; "
                                         "background: transparent; border: none; }")
                              .arg(c("text_secondary", "#5a6a7a")));
  }
  if (workspace_container) {
    look::set_style_sheet(workspace_container,
                          QStringLiteral("QFrame#workspaceSidebarRail { background-color: %1; "
                                         "border: 1px solid %2; border-radius: 10px; }")
                              .arg(c("surface", "#ffffff"), border));
  }
}

// ---------------------------------------------------------------- language

void TolvanDocsApp::_sync_language_menu_checks(const QString& language_code) {
  if (toolbar_) toolbar_->check_language(language_code);
}

void TolvanDocsApp::_localize_remind_later_workspaces(const QString& language_code) {
  const std::optional<QString> database = _case_database_path();
  if (!database) return;
  // The names are cosmetic: a database that cannot be written never stops a switch.
  try {
    sw::localize_remind_later_workspaces(sw::WorkspaceRepository(sw::LocalStore(*database)), language_code);
  } catch (const std::exception& e) {
    platform::log("LANGUAGE", "remind-later cases not renamed: " + QString::fromUtf8(e.what()));
  }
}

void TolvanDocsApp::on_language_changed(const QString& language_code) {
  if (language_code.isEmpty()) return;
  if (language_code == settings.language) {
    // Choosing the checked entry again would otherwise uncheck it.
    _sync_language_menu_checks(language_code);
    return;
  }
  settings.language = language_code;
  // Written even when it is the language this window loaded: another window may have changed it.
  settings.touch(QStringLiteral("language"));
  current_language = language_code;
  _save_settings_quietly();
  // Every window's record names the language, so a later save of another window
  // does not write the old one back.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* other = qobject_cast<TolvanDocsApp*>(widget);
    if (!other || other == this) continue;
    other->settings.language = language_code;
    other->current_language = language_code;
    other->_sync_language_menu_checks(language_code);
  }
  _sync_language_menu_checks(language_code);
  translation_manager.set_language(language_code);
  apply_qt_interface_language(language_code);
  _localize_remind_later_workspaces(language_code);

  {
    UpdatesSuspended suspended(this);
    retranslate_ui();
    if (toolbar_) {
      UpdatesSuspended toolbar_suspended(toolbar_);
      toolbar_->hide();
      toolbar_->show();
      toolbar_->adjustSize();
      if (toolbar_->layout()) toolbar_->layout()->invalidate();
    }
    pane_->refresh_signatures_menu();
    QTimer::singleShot(
        0, this, [this] { platform::guarded("SIGNATURE", [this] { pane_->refresh_signatures_menu(); }); });
    look::retranslate_descendants(this);
    look::retranslate_other_top_levels(this);
    if (toolbar_) toolbar_->update();
    menuBar()->update();
    updateGeometry();
    update();
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QTimer::singleShot(0, this, [this] {
    if (toolbar_) toolbar_->update();
  });
  QTimer::singleShot(0, this, [this] {
    if (toolbar_) toolbar_->repaint();
  });
  QTimer::singleShot(0, this, [this] { updateGeometry(); });
  QTimer::singleShot(0, this, [this] { update(); });
  QTimer::singleShot(0, this, [this] { repaint(); });
}

void TolvanDocsApp::retranslate_ui() {
  // Widgets made from here on format with the new language's locale; this window's
  // own locale was fixed when it was built. Date, time and number editors keep the
  // C locale they set for themselves.
  setLocale(QLocale());

  update_open_document_display();

  if (hide_sidebar_btn) hide_sidebar_btn->setToolTip(ui_text::isolate_shortcuts(t("Hide Sidebar (Ctrl+B)")));
  if (sidebar_title) sidebar_title->setText(t("Pages"));
  if (sidebar_hint)
    sidebar_hint->setText(ui_text::isolate_shortcuts(ui_text::platform_shortcut_text(t("Pages delete tip"))));
  if (hide_workspace_btn) hide_workspace_btn->setToolTip(t("Show/Hide Smart Workspace"));

  _sync_language_menu_checks(settings.language);

  // The chrome parts: menus and their entries, the toolbar, the text tools bar, the status bar.
  for (Retranslatable* part : texted_parts_)
    platform::guarded("LANGUAGE", [part] { part->retranslate_ui(); });
  // The Window menu is rebuilt in the new language (its keys are the window's).
  setup_window_menu();
  pane_->refresh_signatures_menu();
  pane_->rebuild_text_quick_menu();

  if (toolbar_) {
    toolbar_->update();
    toolbar_->repaint();
  }
  menuBar()->update();
  updateGeometry();
  update();
}
