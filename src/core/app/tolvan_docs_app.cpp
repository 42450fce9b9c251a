// Construction of the main window, the rails and splitter sizing, the signed-in
// view, the unsaved-changes prompt and closing.
#include "core/app/tolvan_docs_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "core/app/window/account_side.h"
#include "core/app/window/case_page_tags.h"
#include "core/app/window/case_side.h"
#include "core/app/window/chrome_style.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/app/window/theme_follower.h"
#include "core/ui/display_text.h"
#include "platform/format_rules.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/startup_trace.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/shown_document.h"
#include "translations/qt_interface_language.h"
#include "translations/translation_manager.h"

namespace {

// The pages rail opens this long after a sign-in.
constexpr int kSidebarAfterLoginMs = 100;

bool is_last_visible_main_window(const QWidget* window) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::none_of(windows.begin(), windows.end(), [window](QWidget* w) {
    return w != window && w->isVisible() && qobject_cast<TolvanDocsApp*>(w) != nullptr;
  });
}

}  // namespace

// The window's chrome around the account side's two views.
void TolvanDocsApp::_follow_account_side(AccountSide& account) {
  QObject::connect(&account, &AccountSide::signed_out_view_shown, this, [this] {
    if (CommandRegistry* registry = commands()) {
      for (const char* id : {"account", "settings"})
        if (QMenu* menu = registry->menu(id)) menu->menuAction()->setVisible(false);
    }
    if (toolbar_part()) toolbar_part()->hide();
    if (sidebar_container) sidebar_container->hide();
    _sync_viewer_zoom_bar_visibility(false);
    if (workspace_container && workspace_visible)
      platform::guarded("WORKSPACE", [this] { toggle_workspace_panel(false); });
    else if (DocumentSessionBridge* bridge = case_side()->bridge())
      platform::guarded("WORKSPACE", [bridge] { bridge->on_document_closed(); });
    sidebar_visible = true;
    if (text_tools_bar()) text_tools_bar()->hide();
  });
  QObject::connect(&account, &AccountSide::signed_in_view_shown, this, [this] {
    if (toolbar_part()) toolbar_part()->show();
    if (!pending_pdf_path.isEmpty() && QFileInfo(pending_pdf_path).isFile()) {
      const QString path = pending_pdf_path;
      pending_pdf_path.clear();
      platform::guarded("OPEN", [&] { load_pdf_file(path); });
    }
    QTimer::singleShot(kSidebarAfterLoginMs, this,
                       [this] { platform::guarded("SIDEBAR", [this] { toggle_sidebar(true); }); });
    if (has_open_document()) update_sidebar_visibility(true);
  });
}

// The window's own answers to its document's events (title, status line, page tags).
void TolvanDocsApp::_follow_document_events(DocumentEvents& events) {
  QObject::connect(&events, &DocumentEvents::document_name_shown, this, [this](const QString& path, bool) {
    platform::guarded("STATUS", [&] { update_open_document_display(path); });
  });
  QObject::connect(&events, &DocumentEvents::new_document_shown, this,
                   [this](const QString& label, const QString&) {
                     if (status_presenter()) status_presenter()->show_open_file(label);
                     setWindowTitle(QStringLiteral("Tolvan Docs - ") + label);
                   });
  // The case's page tags are the window's (the case side sets them): they redraw.
  QObject::connect(&events, &DocumentEvents::pages_changed, this, [this] {
    CasePageTagHost* tags = case_side()->panel().page_tags();
    if (!smart_workspace_enabled || !tags) return;
    platform::guarded("TAGS", [&] {
      if (!tags->shown_case_id().isEmpty()) tags->refresh_after_page_change();
    });
  });
}

TolvanDocsApp::TolvanDocsApp(QWidget* parent) : QMainWindow(parent) {
  // Settings, language and theme first: every later part is built with them.
  platform::startup_step("window: begins");
  settings = AppSettings::load();
  platform::startup_step("window: settings");
  current_language = settings.language.isEmpty() ? QStringLiteral("he") : settings.language;
  translation_manager.set_language(current_language);
  apply_qt_interface_language(current_language);
  // The window itself was made under the locale of before; its widgets inherit this one.
  setLocale(QLocale());
  platform::startup_step("window: language");
  theme_manager = std::make_unique<ThemeManager>();
  theme_ = new ThemeFollower(settings, *theme_manager, this);
  theme_->apply_preference();
  is_dark_mode = theme_manager->is_dark();
  // Widgets made under the window's own sheet are polished once with it; set after
  // them it would polish each of them again.
  theme_->apply_application_palette();
  setStyleSheet(chrome::window_sheet(*theme_manager));
  platform::startup_step("window: theme");

  // The window follows its document's events before any part does: its title
  // and status line show a change first.
  events_ = new DocumentEvents(this);
  _follow_document_events(*events_);
  pane_ = new DocumentPane(*this, *events_, settings, theme_manager.get(), this);
  platform::startup_step("window: document pane");

  sidebar_visible = !settings.sidebar_hidden;
  sidebar_width = MIN_SIDEBAR_WIDTH;
  workspace_visible = false;

  setWindowTitle(t("Tolvan Docs - Professional Document Management and PDF Editing"));
  setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
  resize(1400, 850);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect full = screen->geometry();
    move(full.x() + static_cast<int>(platform::floor_div(full.width() - width(), 2)),
         full.y() + static_cast<int>(platform::floor_div(full.height() - height(), 2)));
  }
  setLayoutDirection(Qt::RightToLeft);

  smart_workspace_enabled = settings.smart_workspace_enabled;
  case_side_ = new CaseSide(*this, theme_manager.get(), smart_workspace_enabled, this);
  // Without its account folder the window works as with the workspace off.
  smart_workspace_enabled = case_side_->enabled();
  // Renaming the remind-later cases opens the account's database (on a first
  // start it builds it): the first page does not wait for it.
  if (smart_workspace_enabled)
    QTimer::singleShot(DEFERRED_START_WORK_MS, this, [this] {
      platform::guarded("LANGUAGE", [this] { _localize_remind_later_workspaces(current_language); });
    });
  _register_part(case_side_);
  platform::startup_step("window: case side");
  // The pane holds the live document that the case tabs park and restore.
  document_session_controller = new DocumentSessionController(pane_, this);
  account_ = new AccountSide(*this, *case_side_, this);
  _register_part(account_);
  _follow_account_side(*account_);
  account_->setup_cloud_sync();
  platform::startup_step("window: controllers and cloud sync");

  init_ui();
  platform::startup_step("window: widgets");
  case_side_->cases().connect_case_tabs();
  setup_shortcuts();
  setup_status_bar();
  platform::startup_step("window: shortcuts and status bar");

  apply_theme_to_ui();
  platform::startup_step("window: look");
  // A new table re-styles the chrome and re-draws the theme toggle.
  connect(theme_, &ThemeFollower::table_changed, this, [this] {
    apply_theme_to_ui();
    if (toolbar_) toolbar_->show_theme_glyph();
    if (commands_) commands_->refresh_text("theme_toggle");
  });
  theme_->start_following_system();
  case_side_->watch_data_notices();
  platform::startup_step("window: look and notices");

  if (VeskGraphicsView* view = pane_->view()) {
    view->viewport()->installEventFilter(this);
    view->viewport()->setMouseTracking(true);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
      platform::guarded("VIEW", [this] {
        if (PageViewController* pages = pane_->page_view_controller()) pages->on_view_scrolled();
      });
    });
  }
}

TolvanDocsApp::~TolvanDocsApp() {
  account_->stop_cloud_sync();
  case_side_->stop_watching_data_notices();
  // Background tabs' documents go while everything they were shown with is whole.
  case_side_->clear_sessions();
  // The scene's selection changes while its items go would reach widgets already deleted.
  if (QGraphicsScene* scene = pane_->scene()) disconnect(scene, nullptr, this, nullptr);
  // The page view's viewport goes after the view's own scroll-area part: the
  // window's filter must not see its last events and ask the half-gone view.
  // The scene deletes its items before it leaves the view, and the view's scroll bar
  // falls back to the top while it does: no one (this window, the page column) may lay
  // the column out again from page items gone with it.
  if (VeskGraphicsView* view = pane_->view()) {
    view->viewport()->removeEventFilter(this);
    disconnect(view->verticalScrollBar(), &QScrollBar::valueChanged, nullptr, nullptr);
  }
  // Children are deleted while the window is still whole, so a signal a child sends
  // while it goes (the scene's selection change, a rail's hide) reaches a complete object.
  const QObjectList children = this->children();
  for (QObject* child : children) {
    if (child->isWidgetType() || qobject_cast<QGraphicsScene*>(child)) delete child;
  }
}

QString TolvanDocsApp::t(const QString& key) const { return translation_manager.translate(key); }

std::function<QString(const QString&)> TolvanDocsApp::translator() const {
  return [](const QString& key) { return translation_manager.translate(key); };
}

void TolvanDocsApp::show_success_text(const QString& message, int duration_ms) {
  if (status_) status_->show_success(message, duration_ms);
}

void TolvanDocsApp::_save_settings_quietly() {
  try {
    settings.save();
  } catch (const std::exception& e) {
    // The save has told the user (once per session); the window goes on with its copy.
    platform::log("SETTINGS", "save failed: " + QString::fromUtf8(e.what()));
  }
}

bool TolvanDocsApp::has_open_document() const {
  return _has_loaded_document() && !pane_->page_items.isEmpty();
}

void TolvanDocsApp::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      pane_->commit_live_signature_on_enter()) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------- signed-in view

QWidget* TolvanDocsApp::side_sign_in_view() const { return account_ ? account_->sign_in_view() : nullptr; }

void TolvanDocsApp::show_authenticated_ui() {
  if (QWidget* card = account_->sign_in_view()) card->hide();
  if (toolbar_) toolbar_->show();
  if (QMenu* settings_entries = commands_ ? commands_->menu("settings") : nullptr)
    settings_entries->menuAction()->setVisible(true);
  account_->refresh_account_chip();

  const bool document_open = has_open_document();
  if (welcome_widget) welcome_widget->setVisible(!document_open);
  if (pane_->view()) pane_->view()->setVisible(document_open);
  _sync_viewer_zoom_bar_visibility(document_open);

  if (!document_open) refresh_home_work_context();
  QTimer::singleShot(case_side_->seams().profile_question_delay_ms, this, [this] {
    platform::guarded("WORK_PROFILE", [this] { case_side_->maybe_show_workspace_profile_onboarding(); });
  });

  if (document_open) {
    if (sidebar_container) sidebar_container->show();
    DocumentSessionBridge* bridge = case_side_->bridge();
    if (bridge && pane_->pdf_controller()) {
      const QString path = pane_->shown_document().file_path();
      if (!path.isEmpty()) platform::guarded("WORKSPACE", [&] { bridge->on_document_opened(path); });
    }
  }
  account_->apply_session_data();
  if (!document_open) {
    if (status_) status_->show_no_document();
  }
  if (!pending_pdf_path.isEmpty() && QFileInfo(pending_pdf_path).isFile()) {
    const QString path = pending_pdf_path;
    pending_pdf_path.clear();
    platform::guarded("OPEN", [&] { load_pdf_file(path); });
  }
}

// ---------------------------------------------------------------- save prompt

platform::UnsavedChoice TolvanDocsApp::ask_save_changes_before_close() {
  platform::UnsavedQuestion question;
  question.parent = this;
  question.title = t("Unsaved Changes");
  question.text = t("You have unsaved changes. Do you want to save them before closing?");
  return platform::ask_unsaved_changes(platform::prompter(), question,
                                       [this](const QString& key) { return t(key); });
}

// ---------------------------------------------------------------- closing

void TolvanDocsApp::closeEvent(QCloseEvent* event) {
  if (window_lifecycle_controller) {
    window_lifecycle_controller->request_close_window(this, event);
    return;
  }
  // Closing hides the window with its state. Nothing on this system could show a hidden
  // window again, so closing the last visible one ends the program instead. Either way
  // unsaved changes are asked about first; Cancel or a failed save keeps the window.
  if (!WindowLifecycleController::settle_unsaved_documents(this)) {
    event->ignore();
    return;
  }
  const bool last_visible = is_last_visible_main_window(this);
  _save_settings_quietly();
  if (last_visible) {
    event->accept();
    return;
  }
  event->ignore();
  if (CaseSessionController* tabs = case_side_->case_tabs()) tabs->clear_sessions();
  hide();
}

void TolvanDocsApp::exit_application() {
  if (window_lifecycle_controller)
    window_lifecycle_controller->request_hide_window(this);
  else
    close();
}

// ---------------------------------------------------------------- splitter and rails

int TolvanDocsApp::compute_sidebar_width(int window_width) {
  const int width = static_cast<int>((window_width - SPLITTER_CHROME_ALLOWANCE) * SIDEBAR_RATIO);
  return std::clamp(width, MIN_SIDEBAR_WIDTH, MAX_SIDEBAR_WIDTH);
}

std::array<int, 3> TolvanDocsApp::compute_splitter_sizes() const {
  const int total = std::max(width(), MIN_WINDOW_WIDTH);
  const bool rail_shows = sidebar_visible && sidebar_container && sidebar_container->isVisibleTo(this);
  const int pages = rail_shows ? std::clamp(sidebar_width, MIN_SIDEBAR_WIDTH, MAX_SIDEBAR_WIDTH) : 0;
  const bool workspace_shows =
      workspace_visible && workspace_container && workspace_container->isVisibleTo(this);
  const int workspace = workspace_shows ? WORKSPACE_PANEL_WIDTH : 0;
  const int content = std::max(MIN_CONTENT_WIDTH, total - pages - workspace - SPLITTER_CHROME_ALLOWANCE);
  std::array<int, 3> sizes{};
  sizes[_sidebar_pane_index] = pages;
  sizes[_content_pane_index] = content;
  sizes[_workspace_pane_index] = workspace;
  return sizes;
}

void TolvanDocsApp::_update_splitter_sizes() {
  if (!main_splitter) return;
  const auto sizes = compute_splitter_sizes();
  main_splitter->setSizes({sizes[0], sizes[1], sizes[2]});
}

void TolvanDocsApp::update_sidebar_width() {
  if (!sidebar_visible || !main_splitter) return;
  sidebar_width = compute_sidebar_width(width());
  _update_splitter_sizes();
}

void TolvanDocsApp::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A file dragged over the window must not make the rails jump under the pointer.
  if (pane_->is_dragging || !main_splitter) return;
  if (sidebar_visible) sidebar_width = compute_sidebar_width(width());
  _update_splitter_sizes();
}

void TolvanDocsApp::update_sidebar_visibility(bool visible) {
  sidebar_visible = visible;
  if (visible) {
    if (sidebar_container) sidebar_container->show();
    if (sidebar) sidebar->show();
    if (hide_sidebar_btn) {
      hide_sidebar_btn->setText(QStringLiteral("✕"));
      hide_sidebar_btn->setToolTip(ui_text::isolate_shortcuts(t("Hide Sidebar (Ctrl+B)")));
    }
    update_sidebar_width();
  } else {
    if (sidebar_container) sidebar_container->hide();
    if (hide_sidebar_btn) hide_sidebar_btn->setText(QStringLiteral("☰"));
  }
  _update_splitter_sizes();
}

void TolvanDocsApp::toggle_sidebar(std::optional<bool> force_state) {
  const bool shown_now = sidebar_container && sidebar_container->isVisibleTo(this);
  const bool new_state = force_state.value_or(!shown_now);
  sidebar_visible = new_state;
  settings.sidebar_hidden = !new_state;
  settings.touch(QStringLiteral("sidebar_hidden"));
  _save_settings_quietly();
  update_sidebar_visibility(new_state);
}

// ---------------------------------------------------------------- keys

bool TolvanDocsApp::event(QEvent* event) {
  // Delete and Backspace are window shortcuts (remove the live signature), but the pages
  // rail and the page view need them for their own deletions while they hold the focus;
  // text editors claim them on their own.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && mods == Qt::NoModifier) {
      QWidget* focus = QApplication::focusWidget();
      const auto holds = [focus](QWidget* area) {
        return area && (focus == area || area->isAncestorOf(focus));
      };
      if (focus && (holds(sidebar) || holds(pane_->view()))) {
        event->accept();
        return true;
      }
    }
  }
  return QMainWindow::event(event);
}
