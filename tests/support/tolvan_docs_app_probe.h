#pragma once
// The main window's own widgets and state, read by tests: they check what the window
// shows and set up the state a case needs. The window befriends this class and
// nothing else.
#include <memory>

#include "core/app/tolvan_docs_app.h"

class TolvanDocsAppProbe {
 public:
  explicit TolvanDocsAppProbe(TolvanDocsApp& window) : window_(&window) {}

  // Settings and look.
  AppSettings& settings() const { return window_->settings; }
  ThemeManager* theme_manager() const { return window_->theme_manager.get(); }
  bool is_dark_mode() const { return window_->is_dark_mode; }
  const QString& current_language() const { return window_->current_language; }
  bool& smart_workspace_enabled() const { return window_->smart_workspace_enabled; }

  // The rails and the splitter's panes.
  bool sidebar_visible() const { return window_->sidebar_visible; }
  int sidebar_width() const { return window_->sidebar_width; }
  bool& workspace_visible() const { return window_->workspace_visible; }
  int sidebar_pane_index() const { return window_->_sidebar_pane_index; }
  int content_pane_index() const { return window_->_content_pane_index; }
  int workspace_pane_index() const { return window_->_workspace_pane_index; }

  // The window's widgets.
  QFrame* sidebar_container() const { return window_->sidebar_container; }
  QWidget* sidebar() const { return window_->sidebar; }
  QLabel* sidebar_hint() const { return window_->sidebar_hint; }
  QToolButton* hide_sidebar_btn() const { return window_->hide_sidebar_btn; }
  QSplitter* main_splitter() const { return window_->main_splitter; }
  QWidget* content_widget() const { return window_->content_widget; }
  QFrame* workspace_container() const { return window_->workspace_container; }
  QWidget* central_widget() const { return window_->central_widget; }
  QWidget* welcome_widget() const { return window_->welcome_widget; }

 private:
  TolvanDocsApp* window_;
};

inline TolvanDocsAppProbe ui_of(TolvanDocsApp& window) { return TolvanDocsAppProbe(window); }
inline TolvanDocsAppProbe ui_of(TolvanDocsApp* window) { return TolvanDocsAppProbe(*window); }
inline TolvanDocsAppProbe ui_of(const std::unique_ptr<TolvanDocsApp>& window) {
  return TolvanDocsAppProbe(*window);
}

// Changes what the test takes over or shortens on the window's case side.
template <typename Change>
void change_case_side_seams(TolvanDocsApp& window, Change change) {
  CaseSideSeams seams = window.case_side()->seams();
  change(seams);
  window.case_side()->set_seams(std::move(seams));
}
