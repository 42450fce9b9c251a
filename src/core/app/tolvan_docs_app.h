#pragma once
// The main window of one document session. It keeps the settings, the look, the
// splitter and rails, closing and quitting and the Qt event overrides, builds the
// per-window controllers and widgets, and implements the small interfaces its
// parts and the window-level controllers use (DocumentPaneHost, CaseSideWindow,
// DocumentWindow).
// Optional parts (the case workspace and its bridge, the window registry) are
// pointers that may be null and are tested before use.
// One file per feature family, tolvan_docs_app_<family>.cpp: the window itself,
// _layout, _look, _menus (with the keys), _toolbar, _status, _help; what the
// document pane asks of the window in _pdf; several windows in _windows; the
// workspace rail in _workspace. The case side (case workspace, tabs, home page,
// context bar, recent files) is its CaseSide part; the account side (sign-in and
// sign-out, the session, the account chip, the cloud sync runs) its AccountSide
// part; the theme preference its ThemeFollower; the Window menu its WindowMenu.
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/settings/app_settings.h"
#include "core/settings/theme_manager.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "core/ui/look_protocol.h"
#include "platform/prompter.h"

class QFrame;
class QLabel;
class QSplitter;
class QToolButton;
class MainToolbar;
class CommandRegistry;
class TextToolsBar;
class StatusPresenter;
class ThemeFollower;
class WindowMenu;

// Per-window controllers and parts, used by pointer here.
class AccountSide;
class PDFController;
class CaseSessionController;
class WindowManager;
class DocumentOpener;
class WindowLifecycleController;
class DocumentSessionController;

// The open document lives in its DocumentPane, which asks the window through
// DocumentPaneHost for what lies outside the document; the case side asks it
// through CaseSideWindow.
class TolvanDocsApp : public QMainWindow,
                      private DocumentPaneHost,
                      public Retranslatable,
                      public CaseSideWindow {
  Q_OBJECT

 public:
  static constexpr double SIDEBAR_RATIO = 0.15;
  static constexpr int MIN_SIDEBAR_WIDTH = 180;
  static constexpr int MAX_SIDEBAR_WIDTH = 320;
  static constexpr int WORKSPACE_PANEL_WIDTH = 320;
  static constexpr int WORKSPACE_PANEL_MAX_WIDTH = 420;
  static constexpr int MIN_WINDOW_WIDTH = 860;
  static constexpr int MIN_WINDOW_HEIGHT = 560;
  static constexpr int SPLITTER_CHROME_ALLOWANCE = 40;
  static constexpr int MIN_CONTENT_WIDTH = 400;
  static constexpr int SUCCESS_MESSAGE_MS = 3000;
  // Start-up work the first page does not need waits this long after the window
  // is made: past the start-up open's timer and the page it shows.
  static constexpr int DEFERRED_START_WORK_MS = 2000;

  explicit TolvanDocsApp(QWidget* parent = nullptr);
  ~TolvanDocsApp() override;

  // ---- services every part uses ----
  QString t(const QString& key) const override;
  std::function<QString(const QString&)> translator() const override;
  void show_success_text(const QString& message, int duration_ms = SUCCESS_MESSAGE_MS);

  // ---- the open document, its page view and its controllers ----
  DocumentPane* document_pane() const { return pane_; }

  // ---- a document to open once the window is ready (start-up, the desktop's open) ----
  QString pending_document() const { return pending_pdf_path; }
  void set_pending_document(const QString& path) { pending_pdf_path = path; }

  // ---- the case side: the case workspace (when on), the tabs, the home page ----
  CaseSide* case_side() const { return case_side_; }

  // ---- the application's window services, given after construction ----
  void set_registry(WindowManager* manager) { window_manager = manager; }
  void set_opener(DocumentOpener* opener) { document_opener = opener; }
  void set_lifecycle(WindowLifecycleController* lifecycle) { window_lifecycle_controller = lifecycle; }

  // ---- menus ----
  // The commands, their menus and keys (for tests and the other windows).
  CommandRegistry* commands() const { return commands_; }
  // The Window menu: the next and previous window and the list of shown windows.
  WindowMenu* window_menu() const { return window_menu_; }

  // ---- toolbar ----
  // The icon toolbar (for tests and the probe).
  MainToolbar* toolbar_part() const { return toolbar_; }

  // ---- status bar ----
  // The status bar with its labels (for tests).
  StatusPresenter* status_presenter() const { return status_; }

  // Pane sizes in splitter order for the current state (see _update_splitter_sizes).
  std::array<int, 3> compute_splitter_sizes() const;
  // (window width - 40) * 0.15, clamped to the rail's bounds.
  static int compute_sidebar_width(int window_width);

  // ---- layout (tolvan_docs_app_layout.cpp) ----
  void init_ui();

  // ---- construction, rails, closing ----
  void show_authenticated_ui() override;
  // Save, Discard or Cancel (also for Escape or a closed box).
  platform::UnsavedChoice ask_save_changes_before_close() override;
  void exit_application();
  void update_sidebar_visibility(bool visible);
  void update_sidebar_width();
  void toggle_sidebar(std::optional<bool> force_state = std::nullopt);
  bool has_open_document() const;

  // ---- menus (tolvan_docs_app_menus.cpp) ----
  void show_user_guide();
  void show_technical_support();
  void show_about_tolvan_docs();

  // ---- toolbar (tolvan_docs_app_toolbar.cpp) ----
  void setup_professional_toolbar();

  // ---- status bar and title (tolvan_docs_app_status.cpp) ----
  void setup_status_bar();
  void update_open_document_display(const QString& file_path = {}) override;
  void update_window_title_for_context(const QString& case_name = {}, const QString& document_name = {});

  // ---- shortcuts (tolvan_docs_app_menus.cpp) ----
  void setup_shortcuts();

  // ---- the document and its page view (tolvan_docs_app_pdf.cpp) ----
  // The work is the document pane's; these stay for the other windows, the
  // application and the controllers that ask the window.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // File > Save (as_new: Save As). True when the file was written.
  virtual bool save_pdf(bool as_new = false);
  bool save_pdf(const QString& file_path, bool as_new = false);
  // A string literal would otherwise turn into the bool of Save As.
  bool save_pdf(const char* file_path, bool as_new = false) = delete;
  virtual void select_pdf();
  // The new window when the document went to one, else null.
  virtual TolvanDocsApp* load_pdf_file(const QString& path, bool force_in_place = false);

  // ---- the text tools bar and the status line (tolvan_docs_app_layout.cpp) ----
  // The text tools bar under the toolbar (for tests and the probe).
  TextToolsBar* text_tools_bar() const { return text_tools_bar_; }
  void toggle_text_tools_bar();
  // Without a duration the text is a confirmation; with one it is shown as given.
  void show_status_message(const QString& text, int ms = 0);
  // Pins the text tools bar and shows it with fresh texts.
  void pin_text_tools_bar();
  // Shows the text tools bar while a document is open and a text is selected or the bar is pinned.
  void update_text_format_visibility();

  // ---- the start folder of file dialogs ----
  QString get_default_work_folder() const { return case_side_->default_work_folder(); }

  void toggle_workspace_panel(std::optional<bool> force_state = std::nullopt);
  void toggle_theme();
  void on_language_changed(const QString& language_code);
  // ---- several windows, document sessions and routing (tolvan_docs_app_windows.cpp) ----
  // DocumentWindow
  QWidget* window_widget() override { return this; }
  DocumentEvents* events() const override { return events_; }
  DocumentWindow* make_new_window() const override;
  PDFController* live_pdf_controller() const override { return pane_->pdf_controller(); }
  DocumentWindow* load_pdf_here(const QString& path, bool force_in_place = false) override;
  bool save_live_document() override { return save_pdf(); }
  void save_window_settings() override { settings.save(); }
  WindowManager* registry() const override { return window_manager; }
  DocumentOpener* opener() const override { return document_opener; }
  WindowLifecycleController* lifecycle() const override { return window_lifecycle_controller; }
  void join_registry(WindowManager* manager, DocumentWindow* source) override;
  DocumentSessionController* document_sessions() const override { return document_session_controller; }
  CaseSessionController* case_tabs() const override { return case_side_->case_tabs(); }
  CaseDocumentEvents* case_bridge() const override;
  CaseSideHost* case_side_host() const override { return case_side_; }
  QString context_case_name() const override { return case_side_->context().context_case_name(); }
  void show_success_message(const QString& translated) override { show_success_text(translated); }
  void prepare_for_opened_file(const QString& path, bool force_create_case, bool suppress_ownership) override;

  // The document router's open; false for an empty path.
  bool open_document_path(const QString& path, bool in_place = true) {
    return case_side_->open_document_path(path, in_place);
  }
  // Opens a chosen file through the document opener (a new window when this one shows a document).
  void open_document_via_opener(const QString& path);

  void refresh_home_work_context() override { case_side_->home().refresh_home_work_context(); }

  // ---- the account side: sign-in, sign-out, the session and the account's cloud sync ----
  AccountSide* account_side() const { return account_; }

  // ---- the context bar ----
  void update_context_bar() override { case_side_->context().update_context_bar(); }
  void refresh_window_switcher() override { case_side_->context().refresh_window_switcher(); }

  void present_case_after_folder_open(const std::optional<QString>& initial_file_path = std::nullopt,
                                      bool prompt_document = false) override {
    case_side_->cases().present_case_after_folder_open(initial_file_path, prompt_document);
  }

  // ---- look and language (tolvan_docs_app_look.cpp) ----
  // The theme preference and following the desktop's appearance.
  ThemeFollower* theme_follower() const { return theme_; }
  void apply_theme_to_ui();
  void retranslate_ui() override;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The account's case database when the case workspace is on.
  virtual std::optional<QString> _case_database_path() const;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Which case and document the window shows; the document features fill these in.
  virtual QString _active_case_name() const;
  // None while the window shows no case (and always while the case side is not built in).
  virtual std::optional<ActiveCase> _active_case() const;
  virtual QString _current_document_path() const;
  virtual bool _has_loaded_document() const;

 private:
  void _update_splitter_sizes();
  QIcon _toolbar_make_icon(const QString& key, int size = 24) const;
  void _sync_viewer_zoom_bar_visibility(bool has_open_pdf);
  void _apply_welcome_theme();
  void _localize_remind_later_workspaces(const QString& language_code);
  // Tests read the window's widgets and state through it.
  friend class TolvanDocsAppProbe;

  // ---- settings, look ----
  AppSettings settings;
  std::unique_ptr<ThemeManager> theme_manager;
  bool is_dark_mode = false;
  QString current_language;

  // ---- document state ----
  QString pending_pdf_path;

  // ---- rails ----
  bool sidebar_visible = true;
  int sidebar_width = MIN_SIDEBAR_WIDTH;
  bool workspace_visible = false;
  // Pane indices inside main_splitter (redone when the splitter is built).
  int _sidebar_pane_index = 2;
  int _content_pane_index = 1;
  int _workspace_pane_index = 0;

  bool smart_workspace_enabled = false;

  WindowManager* window_manager = nullptr;
  DocumentOpener* document_opener = nullptr;
  WindowLifecycleController* window_lifecycle_controller = nullptr;
  DocumentSessionController* document_session_controller = nullptr;

  // ---- layout widgets ----
  QFrame* sidebar_container = nullptr;
  QWidget* sidebar = nullptr;  // the pages rail
  QLabel* sidebar_hint = nullptr;
  QToolButton* hide_sidebar_btn = nullptr;
  QSplitter* main_splitter = nullptr;
  QWidget* content_widget = nullptr;
  QFrame* workspace_container = nullptr;
  QWidget* central_widget = nullptr;
  QWidget* welcome_widget = nullptr;
  QLabel* sidebar_title = nullptr;
  QString _document_display_path() const;

  void _build_menus();
  void _register_commands();
  void _build_pages_rail_frame();
  void _build_content_column();
  void _save_settings_quietly();
  // The splitter with its three panes, and the workspace rail (tolvan_docs_app_layout.cpp).
  void _build_splitter();
  void _build_workspace_rail();
  // The window's chrome around the account side's views, and its own answers to the
  // document's events (title, status line, page tags).
  void _follow_account_side(AccountSide& account);
  void _follow_document_events(DocumentEvents& events);

  DocumentEvents* events_ = nullptr;
  ThemeFollower* theme_ = nullptr;
  DocumentPane* pane_ = nullptr;
  CaseSide* case_side_ = nullptr;
  AccountSide* account_ = nullptr;

  // CaseSideWindow
  AppSettings& side_settings() override { return settings; }
  void side_save_settings() override { _save_settings_quietly(); }
  DocumentPane& side_pane() const override { return *pane_; }
  bool side_has_open_document() const override { return has_open_document(); }
  bool side_has_loaded_document() const override { return _has_loaded_document(); }
  std::optional<ActiveCase> side_active_case() const override { return _active_case(); }
  void side_select_pdf() override { select_pdf(); }
  void side_show_status_text(const QString& text) override;
  void side_show_context_title(const QString& case_name, const QString& document_name) override {
    update_window_title_for_context(case_name, document_name);
  }
  QIcon side_toolbar_icon(const QString& key, int size) const override { return _toolbar_make_icon(key, size); }
  QString side_current_language() const override { return current_language; }
  void side_change_language(const QString& language_code) override { on_language_changed(language_code); }
  void side_pin_text_tools_bar() override { pin_text_tools_bar(); }
  void side_show_case_rail(bool shown) override;
  QWidget* side_sign_in_view() const override;
  QWidget* side_home_screen() const override { return welcome_widget; }

  // DocumentPaneHost
  QWidget* pane_window() override { return this; }
  void pane_show_status(const QString& text, int ms) override { show_status_message(text, ms); }
  void pane_pin_text_tools_bar() override { pin_text_tools_bar(); }
  void pane_update_text_tools_bar() override { update_text_format_visibility(); }
  QString pane_default_work_folder() const override { return get_default_work_folder(); }
  void pane_update_splitter_sizes() override { _update_splitter_sizes(); }
  void pane_show_page_view() override;
  QString pane_case_id() const override;
  CaseFileProvider pane_case_files() const override;
  bool pane_dismiss_identity_on_view_click() const override { return case_side_->context().dismiss_identity_on_view_click(); }
  void pane_close_client_identity_for_page_edit() override { case_side_->context().close_client_identity_for_page_edit(); }
  void pane_open_document_via_opener(const QString& path) override { open_document_via_opener(path); }
  bool pane_has_window_manager() const override { return window_manager != nullptr; }
  QObject* pane_open_document_in_new_window(const QString& path) override;
  bool pane_prepare_open_document() override;
  platform::UnsavedChoice pane_ask_save_changes() override { return ask_save_changes_before_close(); }
  void pane_lay_out_pages_rail() override;

  // The chrome parts; the look and the language reach them by walking these lists.
  TextToolsBar* text_tools_bar_ = nullptr;
  StatusPresenter* status_ = nullptr;
  MainToolbar* toolbar_ = nullptr;
  CommandRegistry* commands_ = nullptr;
  WindowMenu* window_menu_ = nullptr;
  QList<Themeable*> themed_parts_;
  QList<Retranslatable*> texted_parts_;
  // Puts a built part on the walks of the look and the language.
  template <typename Part>
  void _register_part(Part* part) {
    if constexpr (std::is_base_of_v<Themeable, Part>) themed_parts_ << part;
    if constexpr (std::is_base_of_v<Retranslatable, Part>) texted_parts_ << part;
  }
};
