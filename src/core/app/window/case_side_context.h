#pragma once
// The context bar above the page view (the active case, the document and the
// page), the window title that follows it, the bar's window switcher, opening a
// case folder in a new window, and the client identity of the active case: its
// dialog, the identity text it places on the page, and closing it when the page is
// edited. It asks the rest of the case side through CaseSideContextHost.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/app/window/case_side_window.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

class ClientIdentityDialog;
class ContextBarWidget;
class ThemeManager;
class WorkspacePanel;
struct CaseSideSeams;
namespace sw {
class WorkspaceService;
struct ClientIdentity;
}  // namespace sw

// What the context part asks of the rest of the case side.
class CaseSideContextHost {
 public:
  virtual ~CaseSideContextHost() = default;
  // The bridge's active case with the account's service.
  virtual std::optional<CaseSideWindow::ActiveCase> active_case() const = 0;
  // False while the window has no case bridge (the workspace is off).
  virtual bool has_case_bridge() const = 0;
  virtual QString default_work_folder() const = 0;
  // The panel reloads the bound case (the saved notice with notify).
  virtual void refresh_panel(bool notify) = 0;
  // The workspace panel when it was made; never makes it.
  virtual WorkspacePanel* panel_if_made() const = 0;
};

class CaseSideContext : public QObject {
 public:
  CaseSideContext(CaseSideWindow& window, CaseSideContextHost& host, ThemeManager* theme,
                  const CaseSideSeams& seams, QObject* parent);

  // ---- the context bar ----
  // Made hidden; the window lays it out above the page view.
  ContextBarWidget* create_context_bar();
  ContextBarWidget* context_bar() const { return context_bar_; }
  void refresh_open_file_icon();
  void retranslate();
  void update_context_bar();
  void refresh_window_switcher();
  // The name of the bridge's active case, read from the case service; empty
  // when the window shows no case or the case cannot be read.
  QString context_case_name() const;
  // Client name, id number and "File number …", each when set, joined by " · ".
  static QString client_summary_text(const sw::ClientIdentity& identity,
                                     const std::function<QString(const QString&)>& translate);
  void open_case_folder_in_new_window();

  // ---- the windows that show the account's cases, at sign-out ----
  // Unsaved typing in them is asked about (Save stores it into the account's case);
  // false on a Cancel or a save that failed.
  bool settle_account_windows();
  // Closes the client identity, Today's Work and all-deadlines windows, asking nothing.
  void close_account_windows();

  // ---- the client identity of the active case ----
  ClientIdentityDialog* client_identity_dialog() const;
  // Set after identity text was placed: the next press on the page view saves and closes the dialog.
  bool dismiss_identity_on_view_click() const { return dismiss_identity_on_view_click_; }
  void open_client_identity_dialog();
  void place_client_identity_text(const QString& text);
  void close_client_identity_for_page_edit();
  // The dialog closed: a saved identity shows on the context bar and is confirmed.
  void on_client_identity_finished(ClientIdentityDialog* dialog, int result_code, const QString& case_id,
                                   const std::shared_ptr<sw::WorkspaceService>& service);

 private:
  QString t(const QString& key) const { return window_.t(key); }
  QWidget* window() const { return window_.window_widget(); }

  CaseSideWindow& window_;
  CaseSideContextHost& host_;
  ThemeManager* theme_ = nullptr;
  const CaseSideSeams& seams_;
  ContextBarWidget* context_bar_ = nullptr;
  QPointer<ClientIdentityDialog> client_identity_dialog_;
  bool dismiss_identity_on_view_click_ = false;
  // What the other windows' switchers last heard of this window (case, document, title).
  QString switcher_summary_told_;
  // The bar reads its case at every page change: one connection kept for it.
  mutable sw::LocalStore::KeptReadConnection case_reads_;
};
