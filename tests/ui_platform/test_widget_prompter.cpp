/*
 * Drives real modal dialogs through WidgetPrompter and checks the answers it returns, how message
 * texts are displayed and where keyboard focus ends up. Each prompter call that opens a dialog
 * blocks until it closes, so a test first schedules an action with when_modal and only then makes
 * the call. The action runs inside the dialog's own event loop, reads what is needed into the
 * test's local variables and closes the dialog. Control then returns to the test, which compares
 * those values and the answer.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "views/dialogs/widget_prompter.h"

using namespace platform;
using views::WidgetPrompter;

namespace {

// Acts on the modal box once it is up (the prompter's exec() blocks meanwhile).
void when_modal(std::function<void(QWidget*)> act) {
  // Polls every 10 ms, because the box does not exist yet when this is called. The timer keeps
  // firing inside the nested event loop that exec() runs, so it must be started before the
  // blocking call.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopping before acting makes the action run once, even if it spins the event loop itself.
      // deleteLater is needed because the timer is still emitting the signal that runs this
      // lambda; deleting it directly would destroy the lambda in use.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

QAbstractButton* button_with_text(QWidget* box, const QString& text) {
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

TEST(WidgetPrompter, ReportsTheStandardButtonClicked) {
  views::WidgetPrompter prompter;
  MessageRequest r;
  r.icon = MessageIcon::Question;
  r.title = QStringLiteral("Save Changes");
  r.text = QStringLiteral("Unsaved changes");
  r.buttons = StdButton::Save | StdButton::Discard | StdButton::Cancel;
  r.default_button = StdButton::Save;
  QString title;
  QMessageBox::StandardButton default_seen = QMessageBox::NoButton;
  // Capturing locals by reference is sound here because message() blocks in this scope until the
  // action has closed the box.
  when_modal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    default_seen = box->standardButton(box->defaultButton());
    box->button(QMessageBox::Discard)->click();
  });
  const MessageAnswer a = prompter.message(r);
  EXPECT_TRUE(a.is(StdButton::Discard));
  EXPECT_EQ(title, QStringLiteral("Save Changes"));
  EXPECT_EQ(default_seen, QMessageBox::Save);
}

TEST(WidgetPrompter, MessageTextsThatLookLikeMarkupAreShownAsTheyAre) {
  views::WidgetPrompter prompter;
  MessageRequest r;
  r.text = QStringLiteral("Could not open <b>Draft</b>.pdf");
  r.informative_text = QStringLiteral("<i>Cohen</i> & Sons");
  QStringList shown;
  when_modal([&](QWidget* w) {
    // These are the object names Qt gives the main and informative labels of a QMessageBox. Only
    // labels in plain text format are collected, so one left to detect markup would make the list
    // too short and fail the comparison.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      auto* label = w->findChild<QLabel*>(QLatin1String(name));
      if (label && label->textFormat() == Qt::PlainText) shown << label->text();
    }
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  prompter.message(r);
  EXPECT_EQ(shown, QStringList({r.text, r.informative_text}));
}

TEST(WidgetPrompter, TheFileLineSitsOnTheSideOfTheQuestion) {
  views::WidgetPrompter prompter;
  MessageRequest r;
  r.text = QStringLiteral("במסמך הנוכחי יש שינויים שלא נשמרו.");
  r.informative_text = QStringLiteral("report.pdf");
  QString question, file_line;
  when_modal([&](QWidget* w) {
    question = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    file_line = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  prompter.message(r);
  EXPECT_TRUE(question.isRightToLeft());
  EXPECT_TRUE(file_line.isRightToLeft()) << "a Latin file name is still read as the Hebrew question is";
  // One leading character precedes the name and gives the line its right-to-left direction;
  // "report.pdf" alone starts with a Latin letter and would read left to right. mid(1) drops that
  // character before comparing.
  EXPECT_EQ(file_line.mid(1), "report.pdf");

  // An English question keeps its file line as it is.
  r.text = QStringLiteral("The current document has unsaved changes.");
  when_modal([&](QWidget* w) {
    file_line = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  prompter.message(r);
  // Comparing the whole string shows that no direction character was added this time.
  EXPECT_EQ(file_line, "report.pdf");
}

TEST(WidgetPrompter, CustomButtonsAndEscape) {
  views::WidgetPrompter prompter;
  MessageRequest r;
  // With no standard buttons, the box offers just the custom ones, and the answer's custom field
  // is an index into that list: "Add to case" gives 0.
  r.buttons = 0;
  r.custom_buttons = {{QStringLiteral("Add to case"), ButtonRole::Accept},
                      {QStringLiteral("Leave standalone"), ButtonRole::Reject}};
  when_modal([](QWidget* w) { button_with_text(w, QStringLiteral("Add to case"))->click(); });
  EXPECT_EQ(prompter.message(r).custom, 0);

  // Names the custom button to report when the box is dismissed without a click. reject() stands
  // for Escape here, and the answer is 1, "Leave standalone".
  r.escape_custom = 1;
  when_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(prompter.message(r).custom, 1);
}

TEST(WidgetPrompter, ExecRunsTheProgramsOwnDialog) {
  views::WidgetPrompter prompter;
  QDialog dialog;
  when_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
  EXPECT_EQ(prompter.exec_dialog(&dialog), int(QDialog::Accepted));
  QObject not_a_dialog;
  // No when_modal is scheduled for this call, so it has to return Rejected without opening
  // anything that waits.
  EXPECT_EQ(prompter.exec_dialog(&not_a_dialog), int(QDialog::Rejected));
}

// Nothing gives a window its focus back when a modal box over it closes unless a
// window manager does: keys (Ctrl+S, Ctrl+Q) then reach nothing until a click.
TEST(WidgetPrompter, TheWindowGetsItsKeyboardFocusBackWhenTheQuestionCloses) {
  // Each entry reaches the prompter by a different call but with the same parent window, and
  // schedules its own closing before it blocks. The loop below runs the same focus checks on all
  // three.
  const std::vector<std::pair<const char*, std::function<void(WidgetPrompter&, QWidget*)>>> asks = {
      {"question",
       [](WidgetPrompter& p, QWidget* parent) {
         MessageRequest r;
         r.parent = parent;
         r.text = QStringLiteral("Delete page 2?");
         r.buttons = StdButton::Yes | StdButton::No;
         when_modal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
         p.message(r);
       }},
      {"dialog",
       [](WidgetPrompter& p, QWidget* parent) {
         QDialog dialog(parent);
         when_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
         p.exec_dialog(&dialog);
       }},
      {"text",
       [](WidgetPrompter& p, QWidget* parent) {
         TextRequest r;
         r.parent = parent;
         when_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
         p.get_text(r);
       }},
  };
  for (const auto& [name, ask] : asks) {
    SCOPED_TRACE(name);
    QWidget window;
    // A first field that never gets the focus: returning to the window's first widget instead of
    // the one used last would fail the check.
    new QLineEdit(&window);
    auto* page_view = new QLineEdit(&window);
    page_view->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    page_view->setFocus();
    // Without focus here beforehand, the check after the dialog would prove nothing about it being
    // given back.
    ASSERT_EQ(QApplication::focusWidget(), page_view);

    WidgetPrompter prompter;
    ask(prompter, &window);
    // Lets events still queued after the dialog closed run before activation and focus are
    // checked.
    QApplication::processEvents();

    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), page_view);
  }
}
