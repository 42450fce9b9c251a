// The window's layout: menus, the pages rail, the content column, the workspace
// rail and the three-pane splitter.
#include <QAction>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/annotation_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/case_side.h"
#include "core/app/window/chrome_style.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"
#include "platform/startup_trace.h"
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "views/sidebar.h"

namespace {

// The rail's page operations go to the document pane.
void connect_pages_rail(SidebarWidget& rail, DocumentPane& pane_ref, QObject* context) {
  // The lambdas below copy this pointer, so they hold nothing local to this function. Each
  // connection ends when the rail or the context goes away, but none of them watches the pane, so
  // the pane has to live as long as both.
  DocumentPane* pane = &pane_ref;
  QObject::connect(&rail, &SidebarWidget::page_selected, context,
                   [pane](int index) { pane->page_view_controller()->scroll_to_page(index, true, true); });
  QObject::connect(&rail, &SidebarWidget::page_deleted, context,
                   [pane](int index) { pane->delete_page(index); });
  QObject::connect(&rail, &SidebarWidget::pages_deleted, context,
                   [pane](const QList<int>& pages) { pane->delete_pages(pages); });
  QObject::connect(&rail, &SidebarWidget::pages_reordered, context,
                   [pane](int from, int to) { pane->reorder_pages(from, to); });
  QObject::connect(&rail, &SidebarWidget::pages_reordered_batch, context,
                   [pane](const QList<std::pair<int, int>>& moves) { pane->reorder_pages_batch(moves); });
  // Both file handlers run inside platform::guarded under the tag DROP, unlike the page operations
  // above, which call the pane directly.
  QObject::connect(&rail, &SidebarWidget::files_dropped, context,
                   [pane](const QStringList& paths, int index) {
                     platform::guarded("DROP", [&] { pane->handle_files_dropped(paths, index); });
                   });
  QObject::connect(&rail, &SidebarWidget::files_refused, context, [pane](const QStringList& paths) {
    platform::guarded("DROP", [&] { pane->report_unusable_files(paths); });
  });
  pane->install_file_drop_handlers(&rail);
}

// The text tools bar, its requests going to the document pane.
TextToolsBar* make_text_tools_bar(TolvanDocsApp& window, DocumentPane& pane_ref) {
  DocumentPane* pane = &pane_ref;
  auto* bar = new TextToolsBar(window.translator());
  // The pane gets the bar's quick menu here because the pane is the one that rebuilds it:
  // _build_content_column, pin_text_tools_bar and toggle_text_tools_bar all go through
  // pane->rebuild_text_quick_menu().
  pane->set_text_quick_menu(bar->quick_menu());
  // One row per request: the signal, the tag for platform::guarded and the pane call to run. The
  // signal's type takes no arguments, so font_requested, which carries the font name, cannot be a
  // row and is connected on its own below.
  struct Wire {
    void (TextToolsBar::*signal)();
    const char* tag;
    std::function<void()> run;
  };
  const Wire wires[] = {
      {&TextToolsBar::add_text_requested, "TEXT", [pane] { pane->add_custom_text(); }},
      {&TextToolsBar::white_box_requested, "WHITE_BOX", [pane] { pane->add_white_box(); }},
      {&TextToolsBar::library_requested, "TEXT_LIBRARY", [pane] { pane->show_text_library(); }},
      {&TextToolsBar::delete_requested, "TEXT", [pane] { pane->delete_selected_text_item(); }},
      {&TextToolsBar::bold_requested, "TEXT", [pane] { pane->toggle_selected_text_bold(); }},
      {&TextToolsBar::underline_requested, "TEXT", [pane] { pane->toggle_selected_text_underline(); }},
      {&TextToolsBar::size_up_requested, "TEXT", [pane] { pane->increase_selected_text_size(); }},
      {&TextToolsBar::size_down_requested, "TEXT", [pane] { pane->decrease_selected_text_size(); }},
  };
  // The table is local and gone once this function returns, so each connection copies its action
  // and tag instead of referring to the row. The tag is only a pointer, which stays valid because
  // the rows use string literals.
  for (const Wire& wire : wires) {
    QObject::connect(bar, wire.signal, &window,
                     [run = wire.run, tag = wire.tag] { platform::guarded(tag, run); });
  }
  // The name is used while the signal is being handled, so the inner lambda can refer to it; the
  // outer one copies only the pane pointer.
  QObject::connect(bar, &TextToolsBar::font_requested, &window, [pane](const QString& name) {
    platform::guarded("TEXT", [&] { pane->change_selected_text_font(name); });
  });
  return bar;
}

}  // namespace

// The three panes in a splitter that fills the window.
void TolvanDocsApp::_build_splitter() {
  // The splitter takes its place in the window, sheets set, before the panes go in:
  // each later sheet or new parent would polish every widget of the panes again.
  central_widget = new QWidget;
  central_widget->setObjectName(QStringLiteral("centralWidget"));
  central_widget->setStyleSheet(
      chrome::central_widget_sheet(chrome::theme_value(theme_manager->colors(), "background", "#eef1f5")));
  auto* layout = new QHBoxLayout(central_widget);
  layout->setContentsMargins(0, 0, 0, 0);
  main_splitter = new QSplitter(Qt::Horizontal);
  main_splitter->setStyleSheet(
      QStringLiteral("QSplitter::handle { background: transparent; }"
                     "QSplitter::handle:hover { background: rgba(44, 95, 138, 0.15); border-radius: 3px; }"
                     "QSplitter::handle:pressed { background: rgba(44, 95, 138, 0.25); }"));
  layout->addWidget(main_splitter);
  setCentralWidget(central_widget);

  // The splitter mirrors itself right to left: the first pane stands at the right edge.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The two orders put the rails on the same sides of the screen. Left to right, index 0 is the
  // left edge and holds the pages rail; right to left, index 0 is the right edge and holds the
  // workspace rail, which leaves the pages rail at index 2, again on the left. The direction is
  // read once, when the splitter is built.
  if (rtl) {
    _workspace_pane_index = 0;
    _content_pane_index = 1;
    _sidebar_pane_index = 2;
  } else {
    _sidebar_pane_index = 0;
    _content_pane_index = 1;
    _workspace_pane_index = 2;
  }
  // Filling the array by index and adding it in order makes each stored index equal the pane's
  // real position in the splitter, which the calls below rely on. The three containers must exist
  // by now, so init_ui builds them first. They were made without a parent, and the splitter
  // becomes their owner here.
  QWidget* panes[3] = {};
  panes[_sidebar_pane_index] = sidebar_container;
  panes[_content_pane_index] = content_widget;
  panes[_workspace_pane_index] = workspace_container;
  for (QWidget* pane : panes) main_splitter->addWidget(pane);
  main_splitter->setHandleWidth(6);
  // Only the content pane has a stretch factor above zero, so it takes up the change when the
  // window is resized and the rails keep their width.
  main_splitter->setStretchFactor(_sidebar_pane_index, 0);
  main_splitter->setStretchFactor(_content_pane_index, 1);
  main_splitter->setStretchFactor(_workspace_pane_index, 0);
  // A user may drag either rail shut, even past its minimum width, but the content pane can't be
  // closed that way.
  main_splitter->setCollapsible(_sidebar_pane_index, true);
  main_splitter->setCollapsible(_workspace_pane_index, true);
  main_splitter->setCollapsible(_content_pane_index, false);
}

// The workspace rail: the case side's panel in a frame, hidden until a case is shown.
void TolvanDocsApp::_build_workspace_rail() {
  workspace_container = new QFrame;
  // The sheet selects the frame by this name so that the border and the rounding don't spread to
  // frames inside the panel. _apply_welcome_theme sets the same rules again on a theme change, so
  // a change to the name, the border or the radius has to be made there too.
  workspace_container->setObjectName(QStringLiteral("workspaceSidebarRail"));
  workspace_container->setStyleSheet(
      QStringLiteral(
          "QFrame#workspaceSidebarRail { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
          .arg(chrome::theme_value(theme_manager->colors(), "surface", "#ffffff"),
               chrome::theme_value(theme_manager->colors(), "border", "#d5dce5")));
  auto* layout = new QVBoxLayout(workspace_container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  case_side()->panel().build_workspace_panel(layout);
  // The panel's All Deadlines asks this window's scheduler for a sync.
  case_side()->sync().set_cloud_sync_request([this] { return account_side()->request_cloud_sync(); });
  // The splitter handle can size the rail only between these two widths; below the minimum it can
  // only collapse.
  workspace_container->setMinimumWidth(WORKSPACE_PANEL_WIDTH);
  workspace_container->setMaximumWidth(WORKSPACE_PANEL_MAX_WIDTH);
  // An explicit hide is remembered by Qt: neither adding the rail to the splitter nor showing the
  // window later brings it up.
  workspace_container->hide();

  // Without the case workspace the rail would be an empty pane: its controls stay hidden too.
  if (case_side()->panel().offers_workspace_panel()) return;
  // The toolbar and the commands are made by earlier steps of init_ui. Run before them, this would
  // find nothing to hide and the controls would stay visible.
  if (toolbar_part()) toolbar_part()->hide_workspace_toggle();
  if (QAction* entry = commands() ? commands()->action("workspace_panel") : nullptr) entry->setVisible(false);
}

// The order of the steps matters. The menus come first because they create the command registry,
// which the content column and the workspace rail look up. The page view must exist before the
// content column places it, and the splitter comes last because it takes the three finished
// containers.
void TolvanDocsApp::init_ui() {
  _build_menus();
  platform::startup_step("window: menus");
  _build_pages_rail_frame();
  platform::startup_step("window: pages rail");

  VeskGraphicsView* view = pane_->create_page_view(this);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setRenderHint(QPainter::Antialiasing, true);
  view->setRenderHint(QPainter::TextAntialiasing, true);
  // Left off, so a pixmap drawn at another scale is sampled without filtering, while lines and
  // text stay antialiased.
  view->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Any change repaints the whole viewport, so no item has to report its changed area exactly, at
  // the price of more painting.
  view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  // No cached background: the view's own colour is filled as fast as a copy
  // of it would be drawn, and a copy would hold a window-sized image.
  view->setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
  // The scene point under the mouse pointer keeps its place when the view is zoomed or resized.
  view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  view->setResizeAnchor(QGraphicsView::AnchorUnderMouse);
  view->setStyleSheet(theme_manager->get_stylesheet(QStringLiteral("view")));
  view->setAcceptDrops(true);
  // Set on the viewport and not on the view, because in a scroll area it is the viewport that
  // receives the input events.
  view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, true);
  QGraphicsScene* scene = pane_->scene();
  // An explicit rectangle stops Qt from deriving the scene's size from its items, a size that
  // would only ever grow. It is set before the scene is attached, so the view starts with a known
  // range.
  scene->setSceneRect(0, 0, 1000, 1000);
  pane_->attach_scene();
  // This is connected before _build_content_column makes the text tools bar, which is why
  // update_text_format_visibility tests for the bar. The annotation controller is looked up on
  // each change, as it may be absent.
  connect(scene, &QGraphicsScene::selectionChanged, this, [this] {
    platform::guarded("SELECTION", [this] {
      update_text_format_visibility();
      if (pane_->annotation_controller())
        pane_->annotation_controller()->on_scene_selection_changed_for_cover();
    });
  });

  platform::startup_step("window: page view");
  _build_content_column();
  platform::startup_step("window: content column");
  _build_workspace_rail();
  platform::startup_step("window: case panel");
  _build_splitter();
  update_sidebar_visibility(sidebar_visible);
}

// The colours are read once here. On a theme change _apply_welcome_theme sets the frame, title and
// hint sheets again under the same object names, so the rules in both places have to stay alike.
void TolvanDocsApp::_build_pages_rail_frame() {
  const ThemeColors& colors = theme_manager->colors();
  const QString background = chrome::theme_value(colors, "background", "#eef1f5");
  const QString border = chrome::theme_value(colors, "border", "#d5dce5");
  const QString text_primary = chrome::theme_value(colors, "text_primary", "#1a2332");
  const QString text_secondary = chrome::theme_value(colors, "text_secondary", "#5a6a7a");

  sidebar_container = new QFrame;
  sidebar_container->setObjectName(QStringLiteral("pagesSidebarRail"));
  sidebar_container->setStyleSheet(
      QStringLiteral(
          "QFrame#pagesSidebarRail { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(background, border));
  auto* rail_layout = new QVBoxLayout(sidebar_container);
  rail_layout->setContentsMargins(6, 8, 6, 6);
  rail_layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(6, 2, 4, 2);
  header->setSpacing(8);
  sidebar_title = new QLabel(t("Pages"));
  sidebar_title->setObjectName(QStringLiteral("sidebarTitle"));
  sidebar_title->setStyleSheet(
      QStringLiteral("QLabel#sidebarTitle { color: %1; font-size: 12px; font-weight: 700; "
                     "letter-spacing: 0.4px; background: transparent; border: none; }")
          .arg(text_primary));
  // apply_theme_to_ui and retranslate_ui set this text again through the same two helpers in the
  // same order; a change here belongs there as well.
  sidebar_hint =
      new QLabel(ui_text::isolate_shortcuts(ui_text::platform_shortcut_text(t("Pages delete tip"))));
  sidebar_hint->setObjectName(QStringLiteral("sidebarHint"));
  sidebar_hint->setWordWrap(false);
  sidebar_hint->setStyleSheet(
      QStringLiteral("QLabel#sidebarHint { color: %1; font-size: 10px; font-weight: 500; "
                     "background: transparent; border: none; }")
          .arg(text_secondary));
  hide_sidebar_btn = new QToolButton;
  hide_sidebar_btn->setText(QStringLiteral("✕"));
  hide_sidebar_btn->setFixedSize(26, 26);
  // The key named in this text belongs to the "sidebar" command in _register_commands. The text
  // doesn't follow a change made there, and retranslate_ui uses the same string.
  hide_sidebar_btn->setToolTip(ui_text::isolate_shortcuts(t("Hide Sidebar (Ctrl+B)")));
  hide_sidebar_btn->setCursor(Qt::PointingHandCursor);
  chrome::style_chrome_button(hide_sidebar_btn, theme_manager->colors(), false);
  connect(hide_sidebar_btn, &QToolButton::clicked, this,
          [this] { platform::guarded("SIDEBAR", [this] { toggle_sidebar(false); }); });
  header->addWidget(sidebar_title);
  // The stretch gives the hint all the spare width, which pushes the close button to the far end
  // of the header.
  header->addWidget(sidebar_hint, 1);
  header->addWidget(hide_sidebar_btn);
  rail_layout->addLayout(header);

  auto* rail = new SidebarWidget;
  rail->apply_theme(theme_manager->colors());
  sidebar = rail;
  pane_->set_pages_rail(sidebar);
  sidebar->setAcceptDrops(true);
  rail_layout->addWidget(sidebar, 1);
  sidebar_container->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The rail is connected last, so anything it signals while being set up doesn't reach the pane
  // as a page operation.
  connect_pages_rail(*rail, *pane_, this);
}

// The position in the column follows the order of the add calls, not the order of creation:
// toolbar, text tools, document tabs, context bar, then the home page and the page view. The home
// page is made first but placed near the end.
void TolvanDocsApp::_build_content_column() {
  content_widget = new QWidget;
  auto* column = new QVBoxLayout(content_widget);
  column->setContentsMargins(10, 2, 10, 10);
  column->setSpacing(6);

  welcome_widget = case_side_->home().create_home_page();
  platform::startup_step("window: home page");

  setup_professional_toolbar();
  column->addWidget(toolbar_);
  platform::startup_step("window: toolbar");

  text_tools_bar_ = make_text_tools_bar(*this, *pane_);
  _register_part(text_tools_bar_);
  // The bar works on the shown document: greyed with its toolbar button while none is shown.
  if (QAction* text_tools = commands_->action(QStringLiteral("text_tools"))) {
    // enabledChanged reports only later changes, so the present state is copied once before
    // connecting. The action is found only because init_ui has already built the menus and
    // registered the commands.
    text_tools_bar_->setEnabled(text_tools->isEnabled());
    connect(text_tools, &QAction::enabledChanged, text_tools_bar_, &QWidget::setEnabled);
  }
  text_tools_bar_->apply_theme(theme_manager->colors());
  pane_->rebuild_text_quick_menu();
  // The equal stretches on both sides keep the bar centred at its own width. The row has no parent
  // yet, so the bar gets its parent widget when the row joins the column.
  auto* text_row = new QHBoxLayout;
  text_row->setContentsMargins(0, 0, 0, 0);
  text_row->addStretch(1);
  text_row->addWidget(text_tools_bar_);
  text_row->addStretch(1);
  column->addLayout(text_row);

  // The document tabs above the page view, then the bar naming the case and document shown.
  case_side_->create_case_bars();
  column->addWidget(case_side_->cases().case_tab_bar());
  column->addWidget(case_side_->context().context_bar());

  // The home page takes the page view's place, so the toolbar stays at the top of the
  // column whether a document is open or not.
  column->addWidget(welcome_widget, 1);
  // The home page and the page view have the same stretch, so whichever is visible fills the
  // height the bars leave. With both visible they would share it equally.
  column->addWidget(pane_->view(), 1);
}

// ---------------------------------------------------------------- the text tools bar and the status line

// Without a duration the text is a confirmation ("✨ " and 3000 ms); with one
// it is shown as given.
void TolvanDocsApp::show_status_message(const QString& text, int ms) {
  // Zero and negative values both count as no duration. A call with 5000 shows the text as given
  // for 5 seconds, and is silently dropped if there is no status line.
  if (ms <= 0) {
    show_success_text(text);
  } else if (status_) {
    status_->showMessage(text, ms);
  }
}

void TolvanDocsApp::pin_text_tools_bar() {
  pane_->rebuild_text_quick_menu();
  if (text_tools_bar_) text_tools_bar_->pin();
}

// Passes on two facts, whether a document is open and whether a text item is selected; the bar
// decides from them whether to show.
void TolvanDocsApp::update_text_format_visibility() {
  if (text_tools_bar_)
    text_tools_bar_->update_visibility(has_open_document(), pane_->selected_text_item() != nullptr);
}

void TolvanDocsApp::toggle_text_tools_bar() {
  if (!text_tools_bar_) return;
  // The bar does the toggling itself and returns what happened, so only the consequences are
  // handled here: a message when a document is needed, a fresh quick menu when the bar appears,
  // and nothing when it hides. The text_tools command is greyed by has_loaded_document, a
  // different test from has_open_document, so the first case still needs an answer.
  switch (text_tools_bar_->toggle(has_open_document(), pane_->selected_text_item() != nullptr)) {
    case AnnotationController::ToggleResult::NeedDocument:
      show_success_text(t("Text tools need document"));
      break;
    case AnnotationController::ToggleResult::Show:
      pane_->rebuild_text_quick_menu();
      break;
    case AnnotationController::ToggleResult::Hide:
      break;
  }
}
