// The menu bar and the Help entries.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/app/tolvan_docs_app.h"
#include "core/app/version.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"

namespace {
QString portable(const QString& shortcut) {
  return QKeySequence(shortcut).toString(QKeySequence::PortableText);
}
}  // namespace

QAction* TolvanDocsApp::_add_menu_action(QMenu* menu, const QString& key, const QString& shortcut,
                                         std::function<void()> callback) {
  if (!shortcut.isEmpty()) {
    // Qt fires neither of two actions that share a key: an entry listed in two menus
    // is one action shown in both.
    if (QAction* existing = _shortcut_actions.value(portable(shortcut))) {
      if (existing->data().toString() == key) {
        menu->addAction(existing);
        return existing;
      }
    }
  }
  auto* action = new QAction(t(key), menu);
  action->setData(key);
  if (!shortcut.isEmpty()) {
    action->setShortcut(QKeySequence(shortcut));
    action->setText(ui_text::menu_entry_text(t(key), action->shortcut()));
    _shortcut_actions.insert(portable(shortcut), action);
  }
  const QByteArray tag = key.toUtf8();
  connect(action, &QAction::triggered, this, [callback = std::move(callback), tag] {
    if (callback) platform::guarded(tag.constData(), callback);
  });
  menu->addAction(action);
  return action;
}

void TolvanDocsApp::_build_menus() {
  QMenuBar* bar = menuBar();

  file_menu = bar->addMenu(t("📁 File"));
  _add_menu_action(file_menu, "Open File", "Ctrl+O", [this] { select_pdf(); });
  open_case_action =
      _add_menu_action(file_menu, "Open case", "Ctrl+Shift+F", [this] { show_case_find_dialog(); });
  _add_menu_action(file_menu, "Images to PDF", "Ctrl+Shift+I", [this] { insert_images_into_document(); });
  _add_menu_action(file_menu, "Save", "Ctrl+S", [this] { save_pdf(); });
  _add_menu_action(file_menu, "Save As", "Ctrl+Shift+S", [this] { save_pdf(true); });
  file_menu->addSeparator();
  _add_menu_action(file_menu, "Compress PDF", {}, [this] { show_compress_pdf_dialog(); });
  _add_menu_action(file_menu, "Print", "Ctrl+P", [this] { _print_current_document(); });
  file_menu->addSeparator();
  close_window_action = _add_menu_action(file_menu, "Close Window", "Ctrl+Q", [this] { exit_application(); });
  close_window_action->setMenuRole(QAction::NoRole);

  edit_menu = bar->addMenu(t("✏️ Edit"));
  find_pdf_action = _add_menu_action(edit_menu, "Find in PDF", "Ctrl+F", [this] { show_pdf_find_dialog(); });
  search_documents_action =
      _add_menu_action(edit_menu, "Search documents", "Ctrl+Alt+F", [this] { show_search_dialog(); });
  edit_menu->addSeparator();
  // Shown with their keys but never enabled; the keys stay with text fields.
  copy_action = _add_menu_action(edit_menu, "Copy", "Ctrl+C", {});
  cut_action = _add_menu_action(edit_menu, "Cut", "Ctrl+X", {});
  paste_action = _add_menu_action(edit_menu, "Paste", "Ctrl+V", {});
  for (QAction* action : {copy_action, cut_action, paste_action}) action->setEnabled(false);

  view_menu = bar->addMenu(t("👁️ View"));
  _add_menu_action(view_menu, "Zoom In", "Ctrl++", [this] { _safe_zoom_in(); });
  _add_menu_action(view_menu, "Zoom Out", "Ctrl+-", [this] { _safe_zoom_out(); });
  view_menu->addSeparator();
  _add_menu_action(view_menu, "Fit to Page", "Ctrl+0", [this] { fit_current_page_to_page(); });
  workspace_panel_action =
      _add_menu_action(view_menu, "Smart Workspace", "Ctrl+Shift+W", [this] { toggle_workspace_panel(); });
  view_menu->addSeparator();
  _add_menu_action(view_menu, "Open case", "Ctrl+Shift+F", [this] { show_case_find_dialog(); });
  view_menu->addSeparator();
  theme_menu_action = view_menu->addAction(is_dark_mode ? t("☀️ Light Mode") : t("🌙 Dark Mode"));
  theme_menu_action->setData(QStringLiteral("theme_toggle"));
  connect(theme_menu_action, &QAction::triggered, this,
          [this] { platform::guarded("THEME", [this] { toggle_theme(); }); });

  settings_menu = bar->addMenu(t("⚙️ Settings"));
  _add_menu_action(settings_menu, "WP profile settings menu", {},
                   [this] { show_workspace_profile_settings(); });
  _add_menu_action(settings_menu, "Cloud sync settings menu", {}, [this] { show_cloud_sync_settings(); });
  _add_menu_action(settings_menu, "Import cases settings menu", {},
                   [this] { show_import_cases_from_folder_settings(); });

  window_menu = bar->addMenu(t("🪟 Window"));
  setup_window_menu();

  help_menu = bar->addMenu(t("❓ Help"));
  _add_menu_action(help_menu, "User Guide", {}, [this] { show_user_guide(); });
  _add_menu_action(help_menu, "Technical Support", {}, [this] { show_technical_support(); });
  help_menu->addSeparator();
  _add_menu_action(help_menu, "Check for Updates", {}, [this] { show_check_for_updates(); });
  _add_menu_action(help_menu, "About Tolvan Docs", {}, [this] { show_about_tolvan_docs(); });

  // Kept in the bar but never shown: the account chip's menu is how users sign out.
  account_menu = bar->addMenu(t("👤 Account"));
  logout_action = _add_menu_action(account_menu, "Logout", {}, [this] { logout(); });
  account_menu_action = account_menu->menuAction();
  account_menu_action->setVisible(false);
}

void TolvanDocsApp::show_user_guide() {
  current_language = settings.language.isEmpty() ? QStringLiteral("en") : settings.language;
  _open_user_guide_dialog();
}

void TolvanDocsApp::show_technical_support() {
  platform::prompter().information(this, t("Technical Support"),
                                   t("Technical support module is under construction."));
}

void TolvanDocsApp::show_about_tolvan_docs() {
  platform::prompter().information(this, t("About Tolvan Docs"),
                                   t("Tolvan Docs - Professional Document Management and PDF Editing") +
                                       QStringLiteral("\n\n") + t("Version") + QStringLiteral(": ") +
                                       QString::fromLatin1(APP_VERSION));
}
