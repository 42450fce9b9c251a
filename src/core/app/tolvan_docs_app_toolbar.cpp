// The icon toolbar of the content column, wired to the window's operations.
#include <QToolButton>

#include "core/app/tolvan_docs_app.h"
#include "core/app/window/chrome_style.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/ui/toolbar_icons.h"
#include "platform/guarded.h"

namespace {

// The toolbar's icons are drawn in the table's primary text colour.
QString toolbar_icon_color(const ThemeManager& theme) {
  return chrome::theme_value(theme.colors(), QStringLiteral("text_primary"),
                             QString::fromLatin1(toolbar_icons::kDefaultIconColor));
}

}  // namespace

// The colour is looked up at each call, so icons made before a theme change have to be requested
// again to follow it.
QIcon TolvanDocsApp::_toolbar_make_icon(const QString& key, int size) const {
  return toolbar_icons::make_toolbar_icon(key, size, toolbar_icon_color(*theme_manager));
}

// Needs the theme manager, command registry, pane and case side in place. The toolbar must exist
// before any step below, as its buttons, signals and menu are what they connect.
void TolvanDocsApp::setup_professional_toolbar() {
  toolbar_ = new MainToolbar(translator(), theme_manager.get(), layoutDirection(), current_language);
  // The buttons of the window's commands are those commands: one action, one
  // enabled state with the menus and keys.
  const std::pair<const char*, const char*> commands[] = {
      {"sidebar_toggle", "sidebar"}, {"workspace_toggle", "workspace_panel"},
      {"theme", "theme_key"},        {"text", "text_tools"},
      {"find_pdf", "find_pdf"},      {"zoom_out", "zoom_out"},
      {"fit_page", "fit_mode"},      {"zoom_in", "zoom_in"},
      {"numbering", "page_numbers"}, {"appendices", "appendices"},
  };
  // The first name of a pair is the toolbar's button key and the second the command's id. They
  // often differ: the "theme" button carries the command "theme_key".
  for (const auto& [key, id] : commands)
    commands_->attach(toolbar_->button(QString::fromLatin1(key)), QString::fromLatin1(id));
  // Holds only signals without arguments; language_requested brings a language code and is
  // therefore connected separately below.
  struct Wire {
    void (MainToolbar::*signal)();
    const char* tag;
    std::function<void()> run;
  };
  const Wire wires[] = {
      {&MainToolbar::signature_color_requested, "SIGNATURE", [this] { pane_->color_selected_signature(); }},
      {&MainToolbar::signature_color_reset_requested, "SIGNATURE",
       [this] { pane_->reset_selected_signature_color(); }},
      {&MainToolbar::client_identity_requested, "CLIENT_ID",
       [this] { case_side_->context().open_client_identity_dialog(); }},
  };
  for (const Wire& wire : wires) {
    // Copies run and tag, since the wires array ends with this method while the connections live
    // on.
    connect(toolbar_, wire.signal, this, [run = wire.run, tag = wire.tag] { platform::guarded(tag, run); });
  }
  connect(toolbar_, &MainToolbar::language_requested, this, [this](const QString& code) {
    platform::guarded("LANGUAGE", [&] { on_language_changed(code); });
  });
  _register_part(toolbar_);
  // Handed over before the refresh below, so that the pane already has the menu it is to fill.
  pane_->set_signature_menu(toolbar_->signatures_menu(), toolbar_->signature_color_action(),
                            toolbar_->signature_color_reset_action());
  pane_->refresh_signatures_menu();
}

// May be called before the toolbar is built and then does nothing.
void TolvanDocsApp::_sync_viewer_zoom_bar_visibility(bool has_open_pdf) {
  if (toolbar_) toolbar_->sync_zoom_bar_visibility(has_open_pdf);
}
