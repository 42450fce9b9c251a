// The tab strip: tabs as given, arrows on overflow, stepping one tab at a time,
// click versus drag, and trackpad panning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "views/case_session_bar.h"

namespace {

// Builds `count` tabs with ids t0, t1 and so on, marking as active the one whose index equals
// `active`. The default of -1 matches no index, so no tab is active; tabs(2, 1) gives an inactive
// t0 and an active t1.
QList<CaseTabInfo> tabs(int count, int active = -1) {
  QList<CaseTabInfo> list;
  for (int i = 0; i < count; ++i)
    list << CaseTabInfo{QStringLiteral("t%1").arg(i), QStringLiteral("Document %1").arg(i), std::nullopt,
                        i == active};
  return list;
}

// Each test gets its own parentless bar, 420 px wide. The overflow checks rest on that width: two
// tabs must fit in it and twelve must not.
class CaseSessionBarTest : public ::testing::Test {
 protected:
  CaseSessionBarTest() : bar_(nullptr) { bar_.resize(420, 42); }
  // Handling one batch of events can post further ones, such as layout requests, so several passes
  // run before a test reads scroll ranges or positions.
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  QScrollBar* scroll() { return bar_.scroll_area->horizontalScrollBar(); }
  // Looks the button up by object name inside the tab. The id must belong to a current tab,
  // because the result of tab_widget is dereferenced unchecked.
  QPushButton* title(const QString& id) {
    return bar_.tab_widget(id)->findChild<QPushButton*>("caseTabTitle");
  }
  // Only the global x varies while the local point stays at (5, 5), so a drag distance shows up in
  // global coordinates alone. A move names no causing button, but `buttons` still says which are
  // held. sendEvent delivers synchronously, so results can be checked straight afterwards.
  void send_mouse(QWidget* to, QEvent::Type type, int global_x, Qt::MouseButtons buttons) {
    const QPointF local(5, 5);
    QMouseEvent event(type, local, local, QPointF(global_x, 10),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
  }

  CaseSessionBar bar_;
};

TEST_F(CaseSessionBarTest, EmptyListHidesAndTabsFollowTheList) {
  EXPECT_TRUE(bar_.isHidden());
  bar_.set_tabs(tabs(2, 1));
  settle();
  EXPECT_FALSE(bar_.isHidden());
  EXPECT_EQ(bar_.tab_widget("t1")->objectName(), "caseTabActive");
  EXPECT_EQ(bar_.tab_widget("t0")->objectName(), "caseTab");
  EXPECT_TRUE(bar_.back_button->isHidden()) << "two tabs fit: no arrows";
  bar_.set_tabs({});
  EXPECT_TRUE(bar_.isHidden());
  // A bar hidden by an empty list has to come back by itself once a tab arrives.
  bar_.set_tabs(tabs(1));
  EXPECT_FALSE(bar_.isHidden());
  EXPECT_EQ(bar_.tabs().size(), 1);
  EXPECT_FALSE(bar_.tab_widget("t0") == nullptr);
}

TEST_F(CaseSessionBarTest, OverflowShowsArrowsAndStepsOneTabAtATime) {
  bar_.show();
  bar_.set_tabs(tabs(12));
  settle();
  // Without a scroll range the stepping checks below would mean nothing, so the test stops here.
  ASSERT_GT(scroll()->maximum(), 0);
  EXPECT_FALSE(bar_.back_button->isHidden());
  EXPECT_FALSE(bar_.back_button->isEnabled());
  EXPECT_TRUE(bar_.forward_button->isEnabled());

  const QList<int> offsets = bar_.tab_scroll_offsets();
  bar_.forward_button->click();
  EXPECT_EQ(scroll()->value(), offsets[1]) << "the next tab's start, not the end";
  bar_.forward_button->click();
  EXPECT_EQ(scroll()->value(), offsets[2]);
  bar_.back_button->click();
  EXPECT_EQ(scroll()->value(), offsets[1]);
  EXPECT_EQ(bar_.forward_button->autoRepeatDelay(), 400);
  EXPECT_EQ(bar_.forward_button->autoRepeatInterval(), 80);

  // Twenty clicks exceed the twelve tabs, so the end is reached from any position. Surplus clicks
  // do no harm, since click() on a disabled button has no effect.
  for (int i = 0; i < 20; ++i) bar_.forward_button->click();
  EXPECT_EQ(scroll()->value(), scroll()->maximum());
  EXPECT_FALSE(bar_.forward_button->isEnabled());
  EXPECT_TRUE(bar_.back_button->isEnabled());
}

TEST_F(CaseSessionBarTest, ShortMoveClicksLongMovePansWithoutClicking) {
  bar_.show();
  bar_.set_tabs(tabs(12));
  settle();
  QSignalSpy activated(&bar_, &CaseSessionBar::tab_activated);
  QPushButton* t0 = title("t0");

  send_mouse(t0, QEvent::MouseButtonPress, 300, Qt::LeftButton);
  send_mouse(t0, QEvent::MouseMove, 296, Qt::LeftButton);  // 4 px: still a click
  send_mouse(t0, QEvent::MouseButtonRelease, 296, Qt::NoButton);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0][0].toString(), "t0");
  EXPECT_EQ(scroll()->value(), 0);

  // The scroll value is still 0 here, so moving from 300 to 240 must leave it at exactly 60.
  send_mouse(t0, QEvent::MouseButtonPress, 300, Qt::LeftButton);
  send_mouse(t0, QEvent::MouseMove, 240, Qt::LeftButton);  // 60 px to the left pans forward
  EXPECT_TRUE(bar_.scroll_area->is_dragging());
  send_mouse(t0, QEvent::MouseButtonRelease, 240, Qt::NoButton);
  EXPECT_EQ(scroll()->value(), 60);
  EXPECT_EQ(activated.size(), 1) << "a drag's release is no click";
  // The press put the button down, and the drag must release that state even though no click
  // follows.
  EXPECT_FALSE(t0->isDown());
}

TEST_F(CaseSessionBarTest, TrackpadVerticalSwipePansAndActiveTabIsScrolledIntoView) {
  bar_.show();
  bar_.set_tabs(tabs(12));
  settle();
  // Only the pixel delta is set and the angle delta is zero, so the vertical 35 px must itself
  // become 35 px of horizontal scroll. The event goes to a title button, which shows that panning
  // works with the pointer over a tab.
  QWheelEvent swipe(QPointF(5, 5), QPointF(5, 5), QPoint(0, 35), QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(title("t1"), &swipe);
  EXPECT_EQ(scroll()->value(), 35);

  bar_.set_tabs(tabs(12, 10));
  settle();
  QWidget* active = bar_.tab_widget("t10");
  // Subtracting the scroll value turns the tab's position in the scrolled content into one
  // relative to the viewport's left edge.
  const int left_in_view = active->x() - scroll()->value();
  EXPECT_GE(left_in_view, 0);
  // The tab's right edge plus a 24 px margin must fit in the viewport, with 1 px of tolerance.
  EXPECT_LE(left_in_view + active->width() + 24, bar_.scroll_area->viewport()->width() + 1);
}

TEST_F(CaseSessionBarTest, LongTitleKeepsItsTextInANarrowButton) {
  const QString long_title(80, QChar(u'א'));
  bar_.set_tabs({CaseTabInfo{"x", long_title}});
  QPushButton* button = title("x");
  // The width limit must not shorten the stored text: the button keeps all 80 characters, and the
  // tooltip carries them too.
  EXPECT_EQ(button->text(), long_title);
  EXPECT_LE(button->width(), 220);
  EXPECT_EQ(button->toolTip(), long_title);
}

TEST_F(CaseSessionBarTest, SignalsOfCloseAndTheOpenCaseButton) {
  bar_.set_tabs(tabs(2));
  QSignalSpy closing(&bar_, &CaseSessionBar::tab_close_requested);
  QSignalSpy here(&bar_, &CaseSessionBar::open_case_here_requested);
  QSignalSpy new_window(&bar_, &CaseSessionBar::open_case_new_window_requested);
  // Closing the second tab rather than the first shows that the signal carries the id of the tab
  // clicked.
  bar_.tab_widget("t1")->findChild<QToolButton*>("caseTabClose")->click();
  ASSERT_EQ(closing.size(), 1);
  EXPECT_EQ(closing[0][0].toString(), "t1");
  const QList<QAction*> entries = bar_.add_menu->actions();
  ASSERT_EQ(entries.size(), 2);
  entries[0]->trigger();
  entries[1]->trigger();
  EXPECT_EQ(here.size(), 1);
  EXPECT_EQ(new_window.size(), 1);
}

TEST_F(CaseSessionBarTest, ALanguageChangeReachesTheTabsAlreadyDrawn) {
  QString language = "one";
  // The lambda captures `language` by reference, so assigning to it later changes what the same
  // translator returns.
  bar_.retranslate_ui([&](const QString& key) { return language + ": " + key; });
  bar_.set_tabs(tabs(2));
  language = "two";
  // Through the window's walk, which knows only the protocol.
  Retranslatable& walked = bar_;
  // No translator is passed this time, so the bar has to reuse the one it was given earlier. The
  // tabs were built under "one", so "two" in their tooltips proves that existing widgets were
  // updated.
  walked.retranslate_ui();
  EXPECT_EQ(bar_.add_button->toolTip(), "two: Case tab open tip");
  for (const QString& id : {QStringLiteral("t0"), QStringLiteral("t1")})
    EXPECT_EQ(bar_.tab_widget(id)->findChild<QToolButton*>("caseTabClose")->toolTip(),
              "two: Case tab close tip");
}

}  // namespace
