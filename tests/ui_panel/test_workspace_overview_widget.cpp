// The overview strip at the top of the panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimeEdit>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "panel_fixtures.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/todays_work_bell_icon.h"
#include "smart_workspace/presentation/views/panel/workspace_overview_widget.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/add_deadline_dialog_probe.h"
#include "support/deadline_fixtures.h"
#include "support/rtl_layout.h"
#include "support/scripted_prompter.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

using namespace deadline_tests;
using namespace panel_tests;

namespace {

// One widget is bound again and again here, so each check is about the last model as a whole: bind
// replaces what the widget showed before rather than adding to it.
TEST(WorkspaceOverviewWidget, BindShowsWhatTheModelHas) {
  WorkspaceOverviewWidget widget;
  sw::OverviewModel status_only;
  status_only.status_label = QStringLiteral("In progress");
  widget.bind(english(), status_only);
  EXPECT_FALSE(widget.isHidden());
  EXPECT_FALSE(widget.status_label->isHidden());
  EXPECT_EQ(widget.status_label->text(), QStringLiteral("Status: In progress"));
  EXPECT_TRUE(widget.strip->isHidden());

  // An empty model hides the whole widget. The status line from the bind just before must not keep
  // it on screen.
  widget.bind(english(), sw::OverviewModel{});
  EXPECT_TRUE(widget.isHidden());

  // show_no_status is what tells this model from the empty one above: neither carries a status,
  // but this one says so in words while the empty one hides the widget.
  sw::OverviewModel no_status;
  no_status.show_no_status = true;
  widget.bind(english(), no_status);
  EXPECT_EQ(widget.status_label->text(), QStringLiteral("Status: not set"));

  // Both the due text and the time left are set here, and the time left wins: the strip ends in "2
  // days left" and the date is not in it.
  sw::OverviewModel next;
  next.next_deadline_title = QStringLiteral("Hearing");
  next.next_deadline_due_text = QStringLiteral("18/07/2028 09:30");
  next.next_deadline_remaining = QStringLiteral("2 days left");
  next.next_deadline_urgency = QStringLiteral("upcoming");
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Next deadline: Hearing — 2 days left"));
  EXPECT_EQ(widget.strip->toolTip(), QStringLiteral("Dates"));
  EXPECT_TRUE(widget.strip->styleSheet().isEmpty());  // unstyled before the first theme
  // With no time left given, the due text takes its place after the dash. Once that is reset too,
  // the strip falls back to the bare title, without the "Next deadline:" prefix.
  next.next_deadline_remaining = QString();
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Next deadline: Hearing — 18/07/2028 09:30"));
  next.next_deadline_due_text.reset();
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Hearing"));

  // A click on the strip comes out as the widget's own clicked signal, which the panel uses to
  // show its Dates section.
  QSignalSpy clicked(&widget, &WorkspaceOverviewWidget::clicked);
  widget.strip->click();
  EXPECT_EQ(clicked.count(), 1);
  // clear() must also forget the urgency kept from the "upcoming" model, or a later theme change
  // could colour the strip for a deadline that is gone.
  widget.clear();
  EXPECT_TRUE(widget.isHidden());
  EXPECT_FALSE(widget.urgency());
}

// The window is right to left in every language: the strip's line reads in the
// direction of its own language, a title of the other direction kept apart.
TEST(WorkspaceOverviewWidget, TheStripReadsInItsLanguagesDirection) {
  // The rows cross both languages with both kinds of title, so a strip that took its direction
  // from the title instead of the language fails in the second and fourth rows.
  const struct {
    const char* language;
    const char* title;
    const char* remaining;
    Qt::LayoutDirection direction;
    const char* before;  // read first, at the line's start
    const char* after;   // read last
  } rows[] = {
      {"en", "Hearing", "13 days left", Qt::LeftToRight, "Next", "days"},
      {"en", "הגשת כתב הגנה", "13 days left", Qt::LeftToRight, "Next", "days"},
      {"he", "הגשת כתב הגנה", "נותרו 13 ימים", Qt::RightToLeft, "המועד", "ימים"},
      {"he", "Hearing", "נותרו 13 ימים", Qt::RightToLeft, "המועד", "ימים"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.language) + " " + r.title);
    // The widget would inherit right to left from this parent, so the English rows pass only if
    // the strip sets its own direction.
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* widget = new WorkspaceOverviewWidget(&window);
    sw::OverviewModel next;
    next.next_deadline_title = QString::fromUtf8(r.title);
    next.next_deadline_remaining = QString::fromUtf8(r.remaining);
    widget->bind(table(r.language), next);
    EXPECT_EQ(widget->strip->layoutDirection(), r.direction);
    const QString text = widget->strip->text();
    // A button cannot be asked where it draws a character, so its text is laid out again here with
    // the strip's own font and direction, and positions are read from that line.
    QTextLayout layout(text, widget->strip->font());
    QTextOption option;
    option.setTextDirection(widget->strip->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to hold the text without wrapping: createLine is called once, so a piece pushed
    // to a second line would have no position in this one.
    line.setLineWidth(4000);
    layout.endLayout();
    // Inside each piece, between its first two characters: never at a run's edge.
    const auto x = [&](const QString& piece) { return line.cursorToX(int(text.indexOf(piece) + 1)); };
    const qreal start = x(QString::fromUtf8(r.before));
    const qreal title = x(QString::fromUtf8(r.title));
    const qreal count = x(QStringLiteral("13"));
    const qreal end = x(QString::fromUtf8(r.after));
    // In a left-to-right line x grows from the start to the end. Right to left the start has the
    // largest x, so each comparison below has to come out false.
    const bool ltr = r.direction == Qt::LeftToRight;
    // The line's own order on screen: its start, the title, the count, its end.
    EXPECT_EQ(start < title, ltr);
    EXPECT_EQ(title < count, ltr);
    EXPECT_EQ(count < end, ltr);
  }
}

TEST(WorkspaceOverviewWidget, UrgencyColours) {
  // "overdue" and "today" share the danger accent and differ only in how strong the background is,
  // 0.14 against 0.10. A missing urgency is coloured like "upcoming", from the table's primary and
  // overlay.
  ThemeColors dark = ThemeManager::DARK_THEME();
  struct Case {
    std::optional<QString> urgency;
    QString accent, background;
  } cases[] = {
      {QStringLiteral("overdue"), dark.value("danger"), QStringLiteral("rgba(180, 35, 46, 0.14)")},
      {QStringLiteral("today"), dark.value("danger"), QStringLiteral("rgba(180, 35, 46, 0.10)")},
      {QStringLiteral("tomorrow"), dark.value("warning"), QStringLiteral("rgba(196, 146, 20, 0.12)")},
      {QStringLiteral("upcoming"), dark.value("primary"), dark.value("overlay")},
      {std::nullopt, dark.value("primary"), dark.value("overlay")},
  };
  for (const Case& c : cases) {
    const auto [accent, background] = WorkspaceOverviewWidget::urgency_colors(c.urgency, dark);
    EXPECT_EQ(accent, c.accent);
    EXPECT_EQ(background, c.background);
  }
  // A table without warning, danger and overlay takes the defaults.
  ThemeColors bare{
      {"primary", "#123456"}, {"background", "#fff"}, {"text_primary", "#000"}, {"border", "#ccc"}};
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(QStringLiteral("tomorrow"), bare).first,
            QStringLiteral("#c49214"));
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(QStringLiteral("overdue"), bare).first,
            QStringLiteral("#b4232e"));
  // The default background is a fixed colour, not one worked out from the table: primary is
  // #123456 here, which is 18, 52, 86, yet the result is 27, 74, 110.
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(std::nullopt, bare).second,
            QStringLiteral("rgba(27, 74, 110, 0.08)"));

  // The bind comes before the theme, so the widget has to keep the urgency until apply_theme can
  // turn it into a border colour.
  WorkspaceOverviewWidget widget;
  sw::OverviewModel model;
  model.next_deadline_title = QStringLiteral("Hearing");
  model.next_deadline_urgency = QStringLiteral("overdue");
  widget.bind(english(), model);
  widget.apply_theme(dark);
  EXPECT_TRUE(
      widget.strip->styleSheet().contains(QStringLiteral("border-left: 3px solid ") + dark.value("danger")));
}

}  // namespace
