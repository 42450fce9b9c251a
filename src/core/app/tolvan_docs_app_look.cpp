// The window's look and language at run time: switching the theme (its ThemeFollower
// keeps the preference and follows the desktop), re-styling the chrome from the
// current table, and switching the interface language with every open window re-texted.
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
#include "core/app/window/theme_follower.h"
#include "core/ui/display_text.h"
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

// The language menu checks the language's entry and no other.
void check_language(const TolvanDocsApp& window, const QString& language_code) {
  if (MainToolbar* toolbar = window.toolbar_part()) toolbar->check_language(language_code);
}

}  // namespace

// ---------------------------------------------------------------- theme preference

void TolvanDocsApp::toggle_theme() {
  // Every window takes the new preference; this one's table changes last, so the
  // palette and the confirmation are its own.
  const bool dark = theme_->toggle();
  _save_settings_quietly();
  show_success_text(t("✓ Switched to") + QLatin1Char(' ') +
                        (dark ? t("Dark Mode ✨") : t("Light Mode ☀️")));
}

void TolvanDocsApp::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) {
    platform::guarded("THEME", [this] { theme_->on_system_changed(); });
  } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    if (auto* app = TolvanApplication::instance()) app->last_active_window = this;
    account_->request_sync_on_focus();
    // Back from another program, which may have rewritten the open file.
    if (pane_) platform::guarded("FILE", [this] { pane_->check_file_on_disk(); });
  }
  QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------- theme on the chrome

void TolvanDocsApp::apply_theme_to_ui() {
  is_dark_mode = theme_manager->is_dark();
  theme_->apply_application_palette();
  const auto c = [this](const char* key, const char* fallback) {
    return chrome::theme_value(theme_manager->colors(), QString::fromLatin1(key),
                               QString::fromLatin1(fallback));
  };
  const QString background = c("background", "#eef1f5");
  const QString surface = c("surface", "#ffffff");
  const QString border = c("border", "#d5dce5");
  const QString text_primary = c("text_primary", "#1a2332");
  const QString primary = c("primary", "#1b4a6e");

  look::set_style_sheet(this, chrome::window_sheet(*theme_manager));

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

  // Widgets of the other parts re-style themselves; the parts above are styled already.
  look::apply_theme_to_descendants(this, theme_manager->colors(), themed_parts_);
}

void TolvanDocsApp::_apply_welcome_theme() {
  const auto c = [this](const char* key, const char* fallback) {
    return chrome::theme_value(theme_manager->colors(), QString::fromLatin1(key),
                               QString::fromLatin1(fallback));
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

void TolvanDocsApp::_localize_remind_later_workspaces(const QString& language_code) {
  const std::optional<QString> database = _case_database_path();
  if (!database) return;
  // The names are cosmetic: a database that cannot be written never stops a switch.
  try {
    sw::localize_remind_later_workspaces(*database, language_code);
  } catch (const std::exception& e) {
    platform::log("LANGUAGE", "remind-later cases not renamed: " + QString::fromUtf8(e.what()));
  }
}

void TolvanDocsApp::on_language_changed(const QString& language_code) {
  if (language_code.isEmpty()) return;
  if (language_code == settings.language) {
    // Choosing the checked entry again would otherwise uncheck it.
    check_language(*this, language_code);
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
    check_language(*other, language_code);
  }
  check_language(*this, language_code);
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

  check_language(*this, settings.language);

  // The chrome parts: menus and their entries, the toolbar, the text tools bar, the status bar.
  for (Retranslatable* part : texted_parts_)
    platform::guarded("LANGUAGE", [part] { part->retranslate_ui(); });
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
