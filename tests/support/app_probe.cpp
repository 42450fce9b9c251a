// A small program for the tests; the application object cannot be made twice
// in one process, so tests run it as a child.
//
// Without arguments it starts the application object and its first window as
// the program does, gives the window a child dialog, prints what the start-up
// set up, and quits the way closing the last window does. It exits with
// status 0 only when the whole run, the application object's destruction
// included, went through.
//
// With "--layout first.pdf second.pdf" it builds the same window on the same
// display as the program under test, goes through the steps the end-to-end
// test takes (open the first document, show the text tools, add a cover and a
// text, save, open the second document in a window of its own, give it a
// text, save) and prints, at each step, where the
// controls the test clicks stand in window coordinates ("name x y").
//
// With "--panel-layout document.pdf" it opens the document (of a case made by the
// test), opens the workspace rail, goes to its Dates section and prints where the
// section's button, the add-deadline button and the first deadline's row stand.
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_application.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_side.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "support/tolvan_docs_app_probe.h"
#include "support/workspace_panel_probe.h"
#include "views/account_chip.h"
#include "views/sidebar.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace {

void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// What a save leaves on screen: the placed items are burned into the pages
// and leave the scene; the document has no changes.
void mimic_save(TolvanDocsApp* window) {
  QList<QGraphicsItem*> placed;
  for (QGraphicsItem* item : window->document_pane()->scene()->items())
    if (!item->parentItem() && (item->type() == VeskTextItem::Type || item->type() == WhiteBoxItem::Type))
      placed.append(item);
  for (QGraphicsItem* item : placed) {
    window->document_pane()->scene()->removeItem(item);
    delete item;
  }
  if (window->document_pane()->pdf_controller())
    window->document_pane()->pdf_controller()->set_changed(false);
  settle();
}

// The program under test runs with the case workspace on, whose rail button stands
// in the toolbar; the probe runs with it off (no case question may hold it up), so
// it puts the button back to measure the same toolbar.
void show_rail_toggle(TolvanDocsApp* window) {
  MainToolbar* bar = window->toolbar_part();
  QToolButton* toggle = bar->button(QStringLiteral("workspace_toggle"));
  for (QAction* action : bar->actions())
    if (bar->widgetForAction(action) == toggle) action->setVisible(true);
  toggle->show();
  settle();
}

// The application's style as the first widget saw it, against which the start-up
// is checked: a style set after widgets exist restyles every one of them.
class FirstWidgetsStyle : public QObject {
 public:
  const QStyle* style = nullptr;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!style && watched->isWidgetType()) style = QApplication::style();
    return QObject::eventFilter(watched, event);
  }
};

int start_and_quit(TolvanApplication& app) {
  FirstWidgetsStyle first_widgets;
  app.installEventFilter(&first_widgets);
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments().mid(0, 1));
  window->show();
  app.removeEventFilter(&first_widgets);
  auto* dialog = new QDialog(window);
  dialog->setWindowTitle(QStringLiteral("child"));
  dialog->show();

  QTextStream out(stdout);
  const auto& resolve = window->document_pane()->pdf_controller()->resource_path();
  out << "resource_path=" << (resolve ? resolve(QStringLiteral("assets/icon.png")) : QString()) << '\n';
  out << "absolute_path=" << (resolve ? resolve(QStringLiteral("/tmp/x.pdf")) : QString()) << '\n';
  out << "application_icon=" << (QApplication::windowIcon().isNull() ? 0 : 1) << '\n';
  out << "window_icon=" << (window->windowIcon().isNull() ? 0 : 1) << '\n';
  out << "style_set_after_widgets=" << (first_widgets.style != QApplication::style() ? 1 : 0) << '\n';
  out << "dialog_button_icons="
      << QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons) << '\n';
  out.flush();

  QTimer::singleShot(0, window, [window] { window->close(); });
  return app.exec();
}

int print_layout(TolvanApplication& app, const QString& first, const QString& second) {
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments().mid(0, 1));
  window->show();
  show_rail_toggle(window);
  QTextStream out(stdout);
  const auto place = [&](const char* name, QWidget* widget) {
    const bool shown = widget && widget->isVisible();
    const QPoint centre = shown ? widget->mapTo(window, widget->rect().center()) : QPoint(-1, -1);
    out << name << ' ' << centre.x() << ' ' << centre.y() << '\n';
  };
  const auto place_in = [&](const char* name, QWidget* top, QWidget* widget) {
    const bool shown = widget && widget->isVisible();
    const QPoint centre = shown ? widget->mapTo(top, widget->rect().center()) : QPoint(-1, -1);
    out << name << ' ' << centre.x() << ' ' << centre.y() << '\n';
  };
  const auto click = [&](QAbstractButton* button) {
    if (button) button->click();
    settle();
  };

  window->load_pdf_file(first);
  settle();
  // The rail's cards of the first and second pages: the test deletes the
  // second and goes back to the first before it places a cover there.
  const auto card_centre = [&](int index) {
    QPoint centre(-1, -1);
    if (auto* rail = qobject_cast<SidebarWidget*>(ui_of(window).sidebar())) {
      if (ThumbnailGraphicsItem* card = rail->card(index)) {
        const QPoint in_view = rail->thumbnail_view->mapFromScene(card->sceneBoundingRect().center());
        centre = rail->thumbnail_view->viewport()->mapTo(window, in_view);
      }
    }
    return centre;
  };
  const QPoint first_card = card_centre(0);
  const QPoint second_card = card_centre(1);
  out << "first_page_card " << first_card.x() << ' ' << first_card.y() << '\n';
  out << "second_page_card " << second_card.x() << ' ' << second_card.y() << '\n';
  place("text_button", window->toolbar_part()->button("text"));
  click(window->toolbar_part()->button("text"));
  place("cover_button", window->text_tools_bar()->control(TextToolsBar::Control::WhiteBox));
  click(window->text_tools_bar()->control(TextToolsBar::Control::WhiteBox));
  place("add_text_button", window->text_tools_bar()->control(TextToolsBar::Control::Add));
  click(window->text_tools_bar()->control(TextToolsBar::Control::Add));
  // The test saves the first document before it opens the second, which
  // comes in a window of its own.
  mimic_save(window);
  window->open_document_via_opener(second);
  settle();
  TolvanDocsApp* other =
      window->registry() ? qobject_cast<TolvanDocsApp*>(window->registry()->windows().last()) : nullptr;
  if (!other || other == window) return 1;
  show_rail_toggle(other);
  place_in("second_text_button", other, other->toolbar_part()->button("text"));
  click(other->toolbar_part()->button("text"));
  place_in("second_add_text_button", other, other->text_tools_bar()->control(TextToolsBar::Control::Add));
  click(other->text_tools_bar()->control(TextToolsBar::Control::Add));
  mimic_save(other);
  place_in("third_add_text_button", other, other->text_tools_bar()->control(TextToolsBar::Control::Add));
  // Back in the first window, after its save.
  place("first_again_add_text_button", window->text_tools_bar()->control(TextToolsBar::Control::Add));
  place("first_tab_close", window->findChild<QToolButton*>(QStringLiteral("caseTabClose")));
  out.flush();
  return 0;
}

int print_panel_layout(TolvanApplication& app, const QString& document) {
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments().mid(0, 1));
  window->show();
  settle();
  window->load_pdf_file(document);
  settle();
  window->toggle_workspace_panel(true);
  settle();
  WorkspacePanel* panel = window->case_side()->panel().workspace_panel();
  if (!panel || !ui_of(window).workspace_visible()) return 1;
  QTextStream out(stdout);
  const auto place = [&](const char* name, QWidget* widget) {
    const bool shown = widget && widget->isVisible();
    const QPoint centre = shown ? widget->mapTo(window, widget->rect().center()) : QPoint(-1, -1);
    out << name << ' ' << centre.x() << ' ' << centre.y() << '\n';
  };
  place("deadlines_section", ui_of(panel).section_buttons().value(QStringLiteral("deadlines")));
  panel->switch_section(QStringLiteral("deadlines"));
  settle();
  place("add_deadline_button", ui_of(panel).add_deadline_btn());
  QPoint row(-1, -1);
  if (ui_of(panel).deadlines_list()->count() > 0) {
    const QRect rect = ui_of(panel).deadlines_list()->visualItemRect(ui_of(panel).deadlines_list()->item(0));
    row = ui_of(panel).deadlines_list()->viewport()->mapTo(window, rect.center());
  }
  out << "first_deadline_row " << row.x() << ' ' << row.y() << '\n';
  out.flush();
  return 0;
}

}  // namespace

// A signed-in window on the same display: where the account chip stands.
int print_account_layout(TolvanApplication& app) {
  TolvanDocsApp* window = app.start_up(QCoreApplication::arguments().mid(0, 1));
  window->show();
  settle();
  QTextStream out(stdout);
  QWidget* chip = window->status_presenter() ? window->status_presenter()->account_chip() : nullptr;
  const bool shown = chip && chip->isVisible();
  const QPoint centre = shown ? chip->mapTo(window, chip->rect().center()) : QPoint(-1, -1);
  out << "account_chip " << centre.x() << ' ' << centre.y() << '\n';
  out.flush();
  return 0;
}

int main(int argc, char** argv) {
  TolvanApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--account-layout")) return print_account_layout(app);
  if (args.size() == 4 && args[1] == QLatin1String("--layout")) return print_layout(app, args[2], args[3]);
  if (args.size() == 3 && args[1] == QLatin1String("--panel-layout")) return print_panel_layout(app, args[2]);
  return start_and_quit(app);
}
