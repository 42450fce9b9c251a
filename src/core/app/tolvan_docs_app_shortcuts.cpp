// The window-wide keyboard shortcuts.
#include <QAction>

#include "controllers/window/window_navigation.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"

// Runs through a local table, so its order decides between equal keys: the first entry on a key
// gets the action and a later one is skipped. Keys already held in _shortcut_actions win over the
// whole table, so entries that should take precedence have to be registered there before this
// runs.
void TolvanDocsApp::setup_shortcuts() {
  struct Shortcut {
    QString key;
    const char* tag;
    // The tag goes to platform::guarded together with run; several keys may share one, as the
    // three ZOOM entries do.
    std::function<void()> run;
  };
  const std::vector<Shortcut> table = {
      {"Ctrl+F", "FIND", [this] { show_pdf_find_dialog(); }},
      {"Ctrl+O", "OPEN", [this] { select_pdf(); }},
      {"Ctrl+Shift+I", "IMAGES", [this] { insert_images_into_document(); }},
      {"Ctrl+I", "SIGNATURE", [this] { _add_signature_from_image(); }},
      {"Ctrl+S", "SAVE", [this] { save_pdf(); }},
      {"Ctrl+N", "NUMBERING", [this] { _apply_page_numbers(); }},
      {"Ctrl+P", "PRINT", [this] { _print_current_document(); }},
      {"Ctrl++", "ZOOM", [this] { _safe_zoom_in(); }},
      {"Ctrl+-", "ZOOM", [this] { _safe_zoom_out(); }},
      {"Ctrl+0", "ZOOM", [this] { fit_current_page_to_page(); }},
      {"Delete", "SIGNATURE", [this] { _remove_current_signature(); }},
      {"Backspace", "SIGNATURE", [this] { _remove_current_signature(); }},
      {"Ctrl+B", "SIDEBAR", [this] { toggle_sidebar(); }},
      {"Ctrl+T", "THEME", [this] { toggle_theme(); }},
      {"Ctrl+[", "ROTATE", [this] { rotate_view(-90); }},
      {"Ctrl+]", "ROTATE", [this] { rotate_view(90); }},
      {"Ctrl+Z", "UNDO", [this] { undo_page_change(); }},
      {"Ctrl+Shift+Z", "REDO", [this] { redo_page_change(); }},
      {"Meta+Z", "UNDO", [this] { undo_page_change(); }},
      {"Meta+Shift+Z", "REDO", [this] { redo_page_change(); }},
      {next_window_shortcut(), "WINDOW", [this] { cycle_to_next_window(); }},
      {previous_window_shortcut(), "WINDOW", [this] { cycle_to_previous_window(); }},
  };
  for (const Shortcut& shortcut : table) {
    const QKeySequence sequence(shortcut.key);
    // Compared in portable text, not as typed in the table, so that differently written or
    // localised spellings of one key meet in the same map entry.
    const QString portable = sequence.toString(QKeySequence::PortableText);
    // A key that a menu entry carries stays with that entry: two actions on one key
    // would both be ambiguous and neither would fire.
    if (_shortcut_actions.contains(portable)) continue;
    auto* action = new QAction(this);
    action->setShortcut(sequence);
    action->setShortcutContext(Qt::WindowShortcut);
    // Copies run and tag into the handler, because the table is gone once this method returns.
    connect(action, &QAction::triggered, this,
            [run = shortcut.run, tag = shortcut.tag] { platform::guarded(tag, run); });
    // A QAction's shortcut works only once the action belongs to a widget; being its child is not
    // enough.
    addAction(action);
    _shortcut_actions.insert(portable, action);
    // Reached only for an action made here; if the key was already taken, the pointer keeps its
    // earlier value.
    if (shortcut.key == next_window_shortcut()) next_window_action = action;
    if (shortcut.key == previous_window_shortcut()) previous_window_action = action;
  }
}
