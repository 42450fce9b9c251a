// The window's document tabs: the case tabs controller, built before the
// widgets, and the tab bar's signals, connected once the bar exists.
#include "controllers/case_session_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "views/case_session_bar.h"

// Must run before _connect_case_tabs(), which connects nothing while the controller is missing. A
// second call keeps the existing controller.
void TolvanDocsApp::_build_session_controllers() {
  if (!case_session_controller) case_session_controller = new CaseSessionController(*this, this);
}

// Call it once per bar: each further call would add a second set of handlers, and one click would
// then act twice.
void TolvanDocsApp::_connect_case_tabs() {
  if (!case_session_bar || !case_session_controller) return;
  // The handlers capture this pointer by value and name the controller as receiver, so Qt drops
  // the connections when it is destroyed.
  CaseSessionController* tabs = case_session_controller;
  connect(case_session_bar, &CaseSessionBar::tab_activated, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->activate_tab(id); }); });
  connect(case_session_bar, &CaseSessionBar::tab_close_requested, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->close_tab(id); }); });
  connect(case_session_bar, &CaseSessionBar::open_case_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(); }); });
  // False and true fix where the case opens; the plain request above leaves the argument to its
  // default.
  connect(case_session_bar, &CaseSessionBar::open_case_here_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(false); }); });
  connect(case_session_bar, &CaseSessionBar::open_case_new_window_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(true); }); });
}
