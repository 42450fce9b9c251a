// The window's commands, the menu bar built from them, the window-wide keys and
// the Help entries.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "controllers/window/document_events.h"
#include "controllers/window/window_navigation.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/window_menu.h"
#include "core/settings/version.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"

// The window's commands: menu entries first, in menu order, then the keys no menu shows.
void TolvanDocsApp::_register_commands() {
  using Command = CommandRegistry::Command;
  // A test that always fails, for entries that must stay grey through every refresh. A row with no
  // test at all is the opposite case and is never greyed.
  const auto never = [] { return false; };
  // What works on the shown document is greyed while the window shows none;
  // compression reads the document's file, so it waits for one as well.
  const auto document = [this] { return pane_->has_loaded_document(); };
  // A document can be shown without a file behind it. Its path is then empty, so Save is enabled
  // while Compress PDF stays grey; once it is saved and has a path, the refresh on document_saved
  // enables Compress PDF too.
  const auto document_file = [this] {
    return pane_->has_loaded_document() && !pane_->document_path().isEmpty();
  };
  // The fields go by position: id, menu text, key, tag, action, enabled test and a function giving
  // the text. Trailing fields may be left out, but one in the middle needs {}, as in theme_toggle,
  // which skips the test to reach its text function. That text names the theme a click would
  // switch to: Light Mode while the window is dark. Other code finds commands by id, such as
  // "text_tools" and "workspace_panel" in the layout, so renaming an id means changing it there
  // too. A row holds one key, so an action with two keys has two rows, like undo and undo_meta.
  const std::vector<Command> table = {
      {"open_file", "Open File", "Ctrl+O", {}, [this] { select_pdf(); }},
      {"open_case", "Open case", "Ctrl+Shift+F", {}, [this] { case_side_->home().show_case_find_dialog(); }},
      {"images_to_pdf",
       "Images to PDF",
       "Ctrl+Shift+I",
       {},
       [this] { pane_->insert_images_into_document(); }},
      {"save", "Save", "Ctrl+S", {}, [this] { pane_->save_pdf(std::nullopt, false); }, document},
      {"save_as", "Save As", "Ctrl+Shift+S", {}, [this] { pane_->save_pdf(std::nullopt, true); }, document},
      {"compress", "Compress PDF", {}, {}, [this] { pane_->show_compress_pdf_dialog(); }, document_file},
      {"print", "Print", "Ctrl+P", {}, [this] { pane_->print_current_document(); }, document},
      {"close_window", "Close Window", "Ctrl+Q", {}, [this] { exit_application(); }},
      {"find_pdf", "Find in PDF", "Ctrl+F", {}, [this] { pane_->show_pdf_find_dialog(); }, document},
      {"search_documents",
       "Search documents",
       "Ctrl+Alt+F",
       {},
       [this] { case_side_->home().show_search_dialog(); }},
      // Shown with their keys but never enabled; the keys stay with text fields.
      {"copy", "Copy", "Ctrl+C", {}, {}, never},
      {"cut", "Cut", "Ctrl+X", {}, {}, never},
      {"paste", "Paste", "Ctrl+V", {}, {}, never},
      {"zoom_in", "Zoom In", "Ctrl++", {}, [this] { pane_->safe_zoom_in(); }, document},
      {"zoom_out", "Zoom Out", "Ctrl+-", {}, [this] { pane_->safe_zoom_out(); }, document},
      {"fit_page", "Fit to Page", "Ctrl+0", {}, [this] { pane_->fit_current_page_to_page(); }, document},
      {"workspace_panel", "Smart Workspace", "Ctrl+Shift+W", {}, [this] { toggle_workspace_panel(); }},
      {"theme_toggle",
       {},
       {},
       "THEME",
       [this] { toggle_theme(); },
       {},
       [this] { return theme_manager->is_dark() ? t("☀️ Light Mode") : t("🌙 Dark Mode"); }},
      {"profile_settings",
       "WP profile settings menu",
       {},
       {},
       [this] { case_side_->show_workspace_profile_settings(); }},
      {"cloud_sync_settings",
       "Cloud sync settings menu",
       {},
       {},
       [this] { case_side_->sync().show_cloud_sync_settings(); }},
      {"import_cases_settings",
       "Import cases settings menu",
       {},
       {},
       [this] { case_side_->show_import_cases_from_folder_settings(); }},
      {"user_guide", "User Guide", {}, {}, [this] { show_user_guide(); }},
      {"technical_support", "Technical Support", {}, {}, [this] { show_technical_support(); }},
      {"check_updates", "Check for Updates", {}, {}, [this] { account_->show_check_for_updates(); }},
      {"about", "About Tolvan Docs", {}, {}, [this] { show_about_tolvan_docs(); }},
      {"logout", "Logout", {}, {}, [this] { account_->logout(); }},
      // Keys without a menu entry.
      {"signature_from_image",
       {},
       "Ctrl+I",
       "SIGNATURE",
       [this] { pane_->add_signature_from_image(); },
       document},
      {"page_numbers", {}, "Ctrl+N", "NUMBERING", [this] { pane_->apply_page_numbers(); }, document},
      // The toolbar's own buttons.
      {"text_tools", {}, {}, "TEXT", [this] { toggle_text_tools_bar(); }, document},
      {"fit_mode", {}, {}, "ZOOM", [this] { pane_->toggle_fit_mode(); }, document},
      {"appendices", {}, {}, "APPENDIX", [this] { pane_->create_appendices(); }, document},
      // Never greyed: a greyed key would go to whatever holds the focus. With no
      // signature placed it does nothing.
      {"remove_signature", {}, "Delete", "SIGNATURE", [this] { pane_->remove_current_signature(); }},
      {"remove_signature_back", {}, "Backspace", "SIGNATURE", [this] { pane_->remove_current_signature(); }},
      {"sidebar", {}, "Ctrl+B", "SIDEBAR", [this] { toggle_sidebar(); }},
      {"theme_key", {}, "Ctrl+T", "THEME", [this] { toggle_theme(); }},
      {"rotate_left", {}, "Ctrl+[", "ROTATE", [this] { pane_->rotate_view(-90); }, document},
      {"rotate_right", {}, "Ctrl+]", "ROTATE", [this] { pane_->rotate_view(90); }, document},
      {"undo", {}, "Ctrl+Z", "UNDO", [this] { pane_->undo_page_change(); }, document},
      {"redo", {}, "Ctrl+Shift+Z", "REDO", [this] { pane_->redo_page_change(); }, document},
      {"undo_meta", {}, "Meta+Z", "UNDO", [this] { pane_->undo_page_change(); }, document},
      {"redo_meta", {}, "Meta+Shift+Z", "REDO", [this] { pane_->redo_page_change(); }, document},
      {"next_window", {}, next_window_shortcut(), "WINDOW", [this] { window_menu_->cycle_to_next_window(); }},
      {"previous_window",
       {},
       previous_window_shortcut(),
       "WINDOW",
       [this] { window_menu_->cycle_to_previous_window(); }},
  };
  // The order here doesn't decide where an entry appears in the menus; the place calls in
  // _build_menus do that by id.
  for (const Command& command : table) commands_->add(command);

  // The enabled states follow the shown document: opened, shown again from its tab,
  // built from files, saved under a name, its pages changed, closed.
  CommandRegistry* registry = commands_;
  // The lambda takes no arguments, so it fits every signal below whatever the signal carries. The
  // registry is also the receiver, so the connections end with it and the captured pointer can't
  // outlive it.
  const auto refresh = [registry] { registry->refresh_enabled(); };
  // The enabled tests are run again on these signals. A new command whose test depends on
  // something else needs a signal of its own here, or its entry would keep an outdated state.
  connect(events_, &DocumentEvents::document_opened, registry, refresh);
  connect(events_, &DocumentEvents::document_view_changed, registry, refresh);
  connect(events_, &DocumentEvents::document_restored, registry, refresh);
  connect(events_, &DocumentEvents::new_document_shown, registry, refresh);
  connect(events_, &DocumentEvents::document_saved, registry, refresh);
  connect(events_, &DocumentEvents::pages_changed, registry, refresh);
  connect(events_, &DocumentEvents::document_closed, registry, refresh);
}

void TolvanDocsApp::_build_menus() {
  // The registry must exist before _register_commands, which adds to it and connects to it without
  // testing the pointer. Later steps of init_ui use it as well.
  commands_ = new CommandRegistry(translator(), this);
  _register_part(commands_);
  _register_commands();
  QMenuBar* bar = menuBar();
  CommandRegistry& c = *commands_;

  // The menus hold only ids; text, key and action come from the command's row. An id placed here
  // therefore has to be in the table of _register_commands.
  QMenu* file = c.add_menu(bar, "file", "📁 File");
  for (const char* id : {"open_file", "open_case", "images_to_pdf", "save", "save_as"}) c.place(file, id);
  file->addSeparator();
  for (const char* id : {"compress", "print"}) c.place(file, id);
  file->addSeparator();
  // On macOS Qt may move an entry to the application menu, judging by its role or its text. NoRole
  // keeps this one in the File menu.
  c.place(file, "close_window")->setMenuRole(QAction::NoRole);

  QMenu* edit = c.add_menu(bar, "edit", "✏️ Edit");
  for (const char* id : {"find_pdf", "search_documents"}) c.place(edit, id);
  edit->addSeparator();
  for (const char* id : {"copy", "cut", "paste"}) c.place(edit, id);

  QMenu* view = c.add_menu(bar, "view", "👁️ View");
  for (const char* id : {"zoom_in", "zoom_out"}) c.place(view, id);
  view->addSeparator();
  for (const char* id : {"fit_page", "workspace_panel"}) c.place(view, id);
  view->addSeparator();
  // The same id is already placed in the File menu, so both entries share one row in the command
  // table.
  c.place(view, "open_case");
  view->addSeparator();
  c.place(view, "theme_toggle");

  QMenu* settings_entries = c.add_menu(bar, "settings", "⚙️ Settings");
  for (const char* id : {"profile_settings", "cloud_sync_settings", "import_cases_settings"})
    c.place(settings_entries, id);

  // The commands next_window and previous_window were registered before this object existed. That
  // works because their lambdas capture the window and read window_menu_ only when they run, so
  // the keys must not be used before this line. This menu is filled by WindowMenu and not by place
  // calls.
  window_menu_ = new WindowMenu(*this, *case_side_, c.add_menu(bar, "window", "🪟 Window"), this);
  _register_part(window_menu_);

  QMenu* help = c.add_menu(bar, "help", "❓ Help");
  for (const char* id : {"user_guide", "technical_support"}) c.place(help, id);
  help->addSeparator();
  for (const char* id : {"check_updates", "about"}) c.place(help, id);

  // Kept in the bar but never shown: the account chip's menu is how users sign out.
  QMenu* account = c.add_menu(bar, "account", "👤 Account");
  c.place(account, "logout");
  // Hiding the menu's own action removes the whole menu from the bar, while the logout command
  // inside it stays registered.
  account->menuAction()->setVisible(false);
}

// Does nothing without a registry, so it has to be called after _build_menus; called earlier, it
// would leave the window without these keys and give no sign of it.
void TolvanDocsApp::setup_shortcuts() {
  if (commands_) commands_->install_window_shortcuts();
}

void TolvanDocsApp::show_technical_support() {
  platform::prompter().information(this, t("Technical Support"),
                                   t("Technical support module is under construction."));
}

// The sentence and the word for version are translated separately and joined with a blank line
// between them. With an APP_VERSION of "1.2" the English text ends in "Version: 1.2". The number
// itself is read as Latin-1, so it should hold plain characters only.
void TolvanDocsApp::show_about_tolvan_docs() {
  platform::prompter().information(this, t("About Tolvan Docs"),
                                   t("Tolvan Docs - Professional Document Management and PDF Editing") +
                                       QStringLiteral("\n\n") + t("Version") + QStringLiteral(": ") +
                                       QString::fromLatin1(APP_VERSION));
}
