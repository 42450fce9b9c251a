// The add-deadline dialog: default due moment by time of day, period presets, the live
// preview across a daylight-saving change, and typed dates and times that do not parse.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "support/add_deadline_dialog_probe.h"
#include "support/deadline_fixtures.h"

using namespace deadline_tests;

namespace {

QLineEdit* line_of(QAbstractSpinBox* box) {
  return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// Text in the field that the editor has not taken in yet, as while the user types.
void type_into(QAbstractSpinBox* box, const QString& text) {
  QLineEdit* line = line_of(box);
  const QSignalBlocker blocker(line);
  line->setText(text);
}

// Keys as typed: a key of an Arabic layout is known only by its text.
void type_keys(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 128) {
      QTest::keyClick(widget, char(ch.unicode()));
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(widget, &press);
    }
  }
}

QString shown_text(QAbstractSpinBox* box) {
  QString text = line_of(box)->text();
  return text.remove(QChar(0x202D)).remove(QChar(0x202C));
}

// Opens the field's right-click menu at its text and clicks the entry of the
// standard key (Paste: the entry that shows Ctrl+V).
void choose_from_context_menu(QAbstractSpinBox* box, QKeySequence::StandardKey key) {
  bool chosen = false;
  const QString shortcut = QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
  QTimer::singleShot(0, box, [&chosen, shortcut] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions())
      if (action->text().endsWith(shortcut)) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        chosen = true;
        return;
      }
    menu->close();
  });
  QLineEdit* line = line_of(box);
  const QPoint at = line->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, line->mapToGlobal(at));
  QApplication::sendEvent(box, &event);
  QApplication::processEvents();
  EXPECT_TRUE(chosen);
  // The window the menu stood over is active again, as a window manager makes it.
  QApplication::setActiveWindow(box->window());
}

QString preview_of(const QString& when) {
  return en("WS deadline calculated preview").replace(QStringLiteral("{value}"), when);
}

// The dialog shown and active, so that "Add" can move the focus.
struct ShownDialog {
  ShownDialog() : dialog(english(), QStringLiteral("en")) {
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    active = QTest::qWaitForWindowActive(&dialog);
  }
  bool active = false;
  AddDeadlineDialog dialog;
};

}  // namespace

TEST(AddDeadlineDialog, DefaultDueMomentFollowsTheTimeOfDay) {
  struct Case {
    int hh, mm;
    QDate date;
    QTime time;
  };
  const Case cases[] = {
      {16, 0, QDate(2025, 3, 10), QTime(17, 0)},
      {17, 0, QDate(2025, 3, 10), QTime(17, 30)},
      {16, 45, QDate(2025, 3, 10), QTime(17, 0)},
      {23, 45, QDate(2025, 3, 11), QTime(0, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1:%2").arg(c.hh).arg(c.mm).toStdString());
    ClockAt at(2025, 3, 10, c.hh, c.mm);
    at.clock().advance_ms(42 * 1000);  // seconds are dropped
    AddDeadlineDialog dialog(english(), QStringLiteral("en"));
    EXPECT_EQ(ui_of(dialog).base_date_edit()->date(), c.date);
    EXPECT_EQ(ui_of(dialog).direct_date_edit()->date(), c.date);
    EXPECT_EQ(ui_of(dialog).time_edit()->time(), c.time);
    EXPECT_EQ(shown_text(ui_of(dialog).base_date_edit()), c.date.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(ui_of(dialog).duration_days_spin()->value(), 21);
    EXPECT_EQ(dialog.current_mode(), QStringLiteral("from_document"));
    // Document date + 21 calendar days at the default time.
    EXPECT_EQ(ui_of(dialog).preview_label()->text(),
              preview_of(c.date.addDays(21).toString(QStringLiteral("dd/MM/yyyy ")) +
                         c.time.toString(QStringLiteral("HH:mm"))));
  }
}

TEST(AddDeadlineDialog, YearPresetsFillOnlyAnEmptyTitleAndFixTheCount) {
  ClockAt at(2025, 3, 10, 9, 0);
  AddDeadlineDialog dialog(english(), QStringLiteral("en"));
  ui_of(dialog).duration_days_spin()->setValue(40);
  ui_of(dialog).calculation_mode_combo()->setCurrentIndex(1);

  ui_of(dialog).duration_combo()->setCurrentIndex(1);  // 7 years, bodily injury
  EXPECT_EQ(ui_of(dialog).title_edit()->text(), en("WS deadline title 7 years bodily"));
  EXPECT_FALSE(ui_of(dialog).duration_days_spin()->isEnabled());
  EXPECT_FALSE(ui_of(dialog).calculation_mode_combo()->isEnabled());
  EXPECT_EQ(ui_of(dialog).calculation_mode_combo()->currentData().toString(),
            sw::DeadlineCalculationMode::CALENDAR_DAYS);
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("10/03/2032 17:00"));

  ui_of(dialog).title_edit()->setText(QStringLiteral("Statement of defence"));
  ui_of(dialog).duration_combo()->setCurrentIndex(2);  // 3 years
  EXPECT_EQ(ui_of(dialog).title_edit()->text(), QStringLiteral("Statement of defence"));
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("10/03/2028 17:00"));

  ui_of(dialog).duration_combo()->setCurrentIndex(0);  // custom days again
  EXPECT_TRUE(ui_of(dialog).duration_days_spin()->isEnabled());
  EXPECT_TRUE(ui_of(dialog).calculation_mode_combo()->isEnabled());
  EXPECT_EQ(ui_of(dialog).duration_days_spin()->value(), 21);

  // Re-texting keeps the chosen preset and does not run its selection again.
  ui_of(dialog).duration_combo()->setCurrentIndex(3);
  ui_of(dialog).title_edit()->clear();
  dialog.retranslate_ui();
  EXPECT_EQ(ui_of(dialog).duration_combo()->currentIndex(), 3);
  EXPECT_TRUE(ui_of(dialog).title_edit()->text().isEmpty());
  EXPECT_EQ(ui_of(dialog).calculation_mode_combo()->itemText(1),
            QStringLiteral("Business days (excl. Fri/Sat)"));
}

TEST(AddDeadlineDialog, PreviewAndValueKeepTheChosenLocalTime) {
  ClockAt at(2025, 1, 5, 9, 0);
  AddDeadlineDialog dialog(english(), QStringLiteral("en"));
  ui_of(dialog).title_edit()->setText(QStringLiteral("Appeal"));

  // 29 February plus the one-year preset.
  type_into(ui_of(dialog).base_date_edit(), QStringLiteral("29/02/2024"));
  ASSERT_TRUE(dialog.commit_date_text(ui_of(dialog).base_date_edit()));
  ui_of(dialog).duration_combo()->setCurrentIndex(3);
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("28/02/2025 17:00"));

  // Winter base date, due after the spring change, at 23:30.
  ui_of(dialog).duration_combo()->setCurrentIndex(0);
  ui_of(dialog).base_date_edit()->setDate(QDate(2025, 3, 10));
  ui_of(dialog).time_edit()->setTime(QTime(23, 30));
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("31/03/2025 23:30"));
  const auto due = dialog.due_datetime();
  ASSERT_TRUE(due);
  EXPECT_EQ(sw::normalize_due_datetime(*due), UtcTime::from_parts(2025, 3, 31, 20, 30));

  // Business days from Thursday pass the weekend.
  ui_of(dialog).base_date_edit()->setDate(QDate(2025, 3, 13));
  ui_of(dialog).duration_days_spin()->setValue(1);
  ui_of(dialog).calculation_mode_combo()->setCurrentIndex(1);
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("16/03/2025 23:30"));

  // A specific date is taken as it is.
  ui_of(dialog).mode_combo()->setCurrentIndex(1);
  ui_of(dialog).direct_date_edit()->setDate(QDate(2025, 10, 27));
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), preview_of("27/10/2025 23:30"));
  EXPECT_EQ(sw::normalize_due_datetime(*dialog.due_datetime()), UtcTime::from_parts(2025, 10, 27, 21, 30));
}

TEST(AddDeadlineDialog, TypedDatesCommitOrRestoreTheField) {
  ClockAt at(2025, 3, 10, 9, 0);
  AddDeadlineDialog dialog(english(), QStringLiteral("en"));
  struct Case {
    const char* typed;
    bool ok;
    QDate after;
  };
  const Case cases[] = {
      {"2028/07/16", true, QDate(2028, 7, 16)},  {"16.07.2028", true, QDate(2028, 7, 16)},
      {"16/07/2028", true, QDate(2028, 7, 16)},  {"31/02/2025", false, QDate(2028, 7, 16)},
      {"29/02/2025", false, QDate(2028, 7, 16)}, {"31.04.2025", false, QDate(2028, 7, 16)},
      {"yesterday", false, QDate(2028, 7, 16)},  {"", false, QDate(2028, 7, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_into(ui_of(dialog).base_date_edit(), QString::fromUtf8(c.typed));
    EXPECT_EQ(dialog.commit_date_text(ui_of(dialog).base_date_edit()), c.ok);
    if (QString::fromUtf8(c.typed).isEmpty()) continue;  // an empty text changes nothing
    EXPECT_EQ(ui_of(dialog).base_date_edit()->date(), c.after);
    EXPECT_EQ(shown_text(ui_of(dialog).base_date_edit()), c.after.toString(QStringLiteral("dd/MM/yyyy")));
  }
}

TEST(AddDeadlineDialog, AddRefusesBadInputWithTheFocusOnTheField) {
  ClockAt at(2025, 3, 10, 9, 0);
  ShownDialog shown;
  ASSERT_TRUE(shown.active);
  AddDeadlineDialog& dialog = shown.dialog;
  QSignalSpy accepted(&dialog, &QDialog::accepted);

  ui_of(dialog).add_button()->click();  // no title
  EXPECT_TRUE(focus_within(ui_of(dialog).title_edit()));
  ui_of(dialog).title_edit()->setText(QStringLiteral("  Reply  "));
  EXPECT_EQ(dialog.title_text(), QStringLiteral("Reply"));

  type_into(ui_of(dialog).base_date_edit(), QStringLiteral("31/02/2025"));
  ui_of(dialog).add_button()->click();
  EXPECT_TRUE(focus_within(ui_of(dialog).base_date_edit()));
  EXPECT_EQ(shown_text(ui_of(dialog).base_date_edit()), QStringLiteral("10/03/2025"));

  type_into(ui_of(dialog).time_edit(), QStringLiteral("25:00"));
  ui_of(dialog).add_button()->click();
  EXPECT_TRUE(focus_within(ui_of(dialog).time_edit()));
  EXPECT_EQ(ui_of(dialog).time_edit()->time(), QTime(17, 0));

  // A period that runs past the last storable day gives nothing to add.
  ui_of(dialog).time_edit()->setTime(QTime(17, 0));
  ui_of(dialog).base_date_edit()->setDate(QDate(9999, 12, 31));
  EXPECT_EQ(ui_of(dialog).preview_label()->text(), en("WS deadline calculated preview empty"));
  EXPECT_FALSE(dialog.due_datetime());
  ui_of(dialog).add_button()->click();
  EXPECT_TRUE(focus_within(ui_of(dialog).base_date_edit()));

  // In the specific-date mode the same date is fine.
  ui_of(dialog).mode_combo()->setCurrentIndex(1);
  ui_of(dialog).direct_date_edit()->setDate(QDate(9999, 12, 31));
  EXPECT_EQ(accepted.count(), 0);
  ui_of(dialog).add_button()->click();
  EXPECT_EQ(accepted.count(), 1);
}

TEST(AddDeadlineDialog, TypedTimesAcceptOneOrTwoHourDigits) {
  ClockAt at(2025, 3, 10, 9, 0);
  AddDeadlineDialog dialog(english(), QStringLiteral("en"));
  struct Case {
    const char* typed;
    bool ok;
    QTime after;
  };
  const Case cases[] = {
      {"7:05", true, QTime(7, 5)},     {"07:05", true, QTime(7, 5)},  {"23:59", true, QTime(23, 59)},
      {"24:00", false, QTime(23, 59)}, {"7:5", false, QTime(23, 59)}, {"7.05", true, QTime(7, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_into(ui_of(dialog).time_edit(), QString::fromUtf8(c.typed));
    EXPECT_EQ(dialog.commit_time_text(), c.ok);
    EXPECT_EQ(ui_of(dialog).time_edit()->time(), c.after);
  }
}

TEST(AddDeadlineDialog, ADayTheMonthLacksIsRefusedNotMovedIntoTheMonth) {
  ClockAt at(2025, 3, 10, 9, 0);
  ShownDialog shown;
  ASSERT_TRUE(shown.active);
  AddDeadlineDialog& dialog = shown.dialog;
  ui_of(dialog).title_edit()->setText(QStringLiteral("Reply"));
  QSignalSpy accepted(&dialog, &QDialog::accepted);

  // What the field's own validation would do with it: keep it as typed, not correct it.
  for (const char* text : {"31/02/2025", "29/02/2025", "31/04/2025", "31.06.2025"}) {
    SCOPED_TRACE(text);
    QString input = QString::fromUtf8(text);
    int pos = input.size();
    EXPECT_EQ(ui_of(dialog).base_date_edit()->validate(input, pos), QValidator::Intermediate);
    ui_of(dialog).base_date_edit()->fixup(input);
    EXPECT_EQ(input, QString::fromUtf8(text));
    ui_of(dialog).base_date_edit()->take_rejected_text();
  }

  // Editing ends on 31/04: the field shows its date again and "Add" refuses once.
  ui_of(dialog).base_date_edit()->setFocus();
  type_into(ui_of(dialog).base_date_edit(), QStringLiteral("31/04/2025"));
  ui_of(dialog).time_edit()->setFocus();  // editing of the date ends
  EXPECT_EQ(ui_of(dialog).base_date_edit()->date(), QDate(2025, 3, 10));
  EXPECT_EQ(shown_text(ui_of(dialog).base_date_edit()), QStringLiteral("10/03/2025"));
  ui_of(dialog).add_button()->click();
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_TRUE(focus_within(ui_of(dialog).base_date_edit()));
  // The date now shown is what the user sees; a second "Add" takes it.
  ui_of(dialog).add_button()->click();
  EXPECT_EQ(accepted.count(), 1);

  // Typing a real date afterwards clears the refusal.
  dialog.show();
  type_into(ui_of(dialog).base_date_edit(), QStringLiteral("29/02/2025"));
  ui_of(dialog).base_date_edit()->interpretText();
  ui_of(dialog).base_date_edit()->setDate(QDate(2025, 4, 30));
  EXPECT_TRUE(ui_of(dialog).base_date_edit()->rejected_text().isEmpty());
  EXPECT_TRUE(dialog.commit_date_text(ui_of(dialog).base_date_edit(), true));
}

// Keys typed over the whole field (Ctrl+A, the date, Tab) become the field's
// date in every form the field reads; a day the month lacks leaves the old date.
TEST(AddDeadlineDialog, ADateTypedWithTheKeyboardIsTaken) {
  ClockAt at(2025, 3, 10, 9, 0);
  ShownDialog shown;
  ASSERT_TRUE(shown.active);
  AddDeadlineDialog& dialog = shown.dialog;
  enum Pasted { kTyped, kCtrlV, kMenu };
  const struct {
    const char* typed;
    QDate after;
    Pasted pasted = kTyped;
  } cases[] = {
      {"10/12/2026", QDate(2026, 12, 10)},
      {"1/2/27", QDate(2027, 2, 1)},
      {"10.12.2026", QDate(2026, 12, 10)},
      {"١٠/١٢/٢٠٢٦", QDate(2026, 12, 10)},
      {"١١/١٢/٢٠٢٦", QDate(2026, 12, 11), kCtrlV},
      {"1.3.27", QDate(2027, 3, 1), kCtrlV},
      {"10/12/2026", QDate(2026, 12, 10), kCtrlV},
      // Pasted through the menu: a right-click where the cursor stands, then Paste.
      {"1.4.27", QDate(2027, 4, 1), kMenu},
      {"٢/٥/٢٠٢٧", QDate(2027, 5, 2), kMenu},
      {"10/12/2026", QDate(2026, 12, 10)},
      {"31/02/2027", QDate(2026, 12, 10)},  // refused: the date before it stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui_of(dialog).base_date_edit()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(ui_of(dialog).base_date_edit()->hasFocus());
    if (c.pasted == kMenu) {
      QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
      choose_from_context_menu(ui_of(dialog).base_date_edit(), QKeySequence::Paste);
    } else {
      QTest::keyClick(ui_of(dialog).base_date_edit(), Qt::Key_A, Qt::ControlModifier);
    }
    if (c.pasted == kCtrlV) {
      QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
      QTest::keyClick(ui_of(dialog).base_date_edit(), Qt::Key_V, Qt::ControlModifier);
    }
    if (c.pasted == kTyped) type_keys(ui_of(dialog).base_date_edit(), QString::fromUtf8(c.typed));
    if (c.pasted == kMenu)  // the menu's window came and went: the mouse is there
      QTest::mouseClick(ui_of(dialog).title_edit(), Qt::LeftButton);
    else
      QTest::keyClick(ui_of(dialog).base_date_edit(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(focus_within(ui_of(dialog).base_date_edit()));
    EXPECT_EQ(ui_of(dialog).base_date_edit()->date(), c.after);
    EXPECT_EQ(shown_text(ui_of(dialog).base_date_edit()), c.after.toString(QStringLiteral("dd/MM/yyyy")));
  }
}

// The hour is typed as the user types it, with key events on the dialog's
// time field: over the whole field in each written form, over the hour alone,
// after a click into it, or stepped with the arrows (only the minutes took a
// typed value). A time that does not read as one stays in the field, marked,
// and "Add" refuses it: the last time is never stored in its place.
TEST(AddDeadlineDialog, TheHourIsTypedWithKeysInEveryWay) {
  ClockAt at(2025, 3, 10, 9, 0);
  const auto select_all_and_type = [](const char* text) {
    return [text](QTimeEdit* edit) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      type_keys(edit, QString::fromUtf8(text));
    };
  };
  // On the hour's first digit: the field reads left to right.
  const auto on_the_hour = [](QLineEdit* line) {
    return QPoint(line->contentsRect().left() + line->textMargins().left() + 4, line->height() / 2);
  };
  const auto click_the_hour_and_type = [on_the_hour](const char* text) {
    return [text, on_the_hour](QTimeEdit* edit) {
      QTest::mouseClick(line_of(edit), Qt::LeftButton, Qt::NoModifier, on_the_hour(line_of(edit)));
      QApplication::processEvents();
      type_keys(edit, QString::fromUtf8(text));
    };
  };
  // Ctrl+V into the hour (after a click there), or the right-click menu's Paste.
  const auto paste_into_the_hour = [on_the_hour](const char* text, bool from_menu = false) {
    return [text, on_the_hour, from_menu](QTimeEdit* edit) {
      QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
      QTest::mouseClick(line_of(edit), Qt::LeftButton, Qt::NoModifier, on_the_hour(line_of(edit)));
      QApplication::processEvents();
      if (from_menu)
        choose_from_context_menu(edit, QKeySequence::Paste);
      else
        QTest::keySequence(edit, QKeySequence::Paste);
    };
  };
  const struct {
    const char* how;
    std::function<void(QTimeEdit*)> keys;
    std::optional<QTime> after;                          // none: refused
    std::function<void(AddDeadlineDialog&)> leave = {};  // else Tab
  } cases[] = {
      {"select all and type", select_all_and_type("21:05"), QTime(21, 5)},
      {"select all and type with a full stop", select_all_and_type("21.05"), QTime(21, 5)},
      {"select all and type four digits", select_all_and_type("2105"), QTime(21, 5)},
      {"select all and type Eastern digits", select_all_and_type("٢١:٠٥"), QTime(21, 5)},
      {"type over the hour",
       [](QTimeEdit* edit) {
         QTest::keyClick(edit, Qt::Key_Home);
         QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClicks(edit, QStringLiteral("21"));
       },
       QTime(21, 30)},
      {"double-click the hour and type",
       [on_the_hour](QTimeEdit* edit) {
         QTest::mouseDClick(line_of(edit), Qt::LeftButton, Qt::NoModifier, on_the_hour(line_of(edit)));
         QTest::keyClicks(edit, QStringLiteral("21"));
       },
       QTime(21, 30)},
      {"click into the hour and type", click_the_hour_and_type("21"), QTime(21, 30)},
      {"click into the hour and type a full stop", click_the_hour_and_type("21.05"), QTime(21, 5)},
      {"click into the hour and type four digits", click_the_hour_and_type("2105"), QTime(21, 5)},
      {"arrow up on the hour",
       [](QTimeEdit* edit) {
         QTest::keyClick(edit, Qt::Key_Home);
         QTest::keyClick(edit, Qt::Key_Up);
       },
       QTime(18, 30)},
      {"type the minutes",
       [](QTimeEdit* edit) {
         QTest::keyClick(edit, Qt::Key_End);
         QTest::keyClick(edit, Qt::Key_Backspace);
         QTest::keyClick(edit, Qt::Key_Backspace);
         QTest::keyClicks(edit, QStringLiteral("45"));
       },
       QTime(17, 45)},
      {"typed, then a mouse click into the title", select_all_and_type("21.05"), QTime(21, 5),
       [](AddDeadlineDialog& dialog) {
         QTest::mouseClick(ui_of(dialog).title_edit(), Qt::LeftButton);
         QApplication::processEvents();
       }},
      {"pasted with a full stop", paste_into_the_hour("21.50"), QTime(21, 50)},
      {"pasted in Eastern digits", paste_into_the_hour("٠٩:٤٥"), QTime(9, 45)},
      {"pasted in Eastern digits from the menu", paste_into_the_hour("٢٢:١٥", true), QTime(22, 15)},
      {"pasted as four Eastern digits", paste_into_the_hour("٠٩٤٥"), QTime(9, 45)},
      {"pasted after a direction mark", paste_into_the_hour("\u200F21:40"), QTime(21, 40)},
      {"pasted, no time: refused", paste_into_the_hour("25.00"), std::nullopt},
      {"no time: refused", select_all_and_type("25.00"), std::nullopt},
      {"no time, then a mouse click into the title", select_all_and_type("2160"), std::nullopt,
       [](AddDeadlineDialog& dialog) {
         QTest::mouseClick(ui_of(dialog).title_edit(), Qt::LeftButton);
         QApplication::processEvents();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ShownDialog shown;
    ASSERT_TRUE(shown.active);
    AddDeadlineDialog& dialog = shown.dialog;
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    ui_of(dialog).title_edit()->setText(QStringLiteral("Reply"));
    ASSERT_EQ(ui_of(dialog).time_edit()->time(), QTime(17, 0));
    // Minutes of its own: a time typed over the hour keeps them.
    ui_of(dialog).time_edit()->setTime(QTime(17, 30));
    ui_of(dialog).time_edit()->setFocus();
    ASSERT_TRUE(focus_within(ui_of(dialog).time_edit()));
    c.keys(ui_of(dialog).time_edit());
    const QString typed = shown_text(ui_of(dialog).time_edit());
    if (c.leave) {
      c.leave(dialog);
      ASSERT_TRUE(focus_within(ui_of(dialog).title_edit()));
    } else {
      QTest::keyClick(ui_of(dialog).time_edit(), Qt::Key_Tab);
    }
    if (c.after) {
      EXPECT_EQ(ui_of(dialog).time_edit()->time(), *c.after) << typed.toStdString();
      const std::optional<QDateTime> due = dialog.due_datetime();
      ASSERT_TRUE(due);
      EXPECT_EQ(due->time(), *c.after);
      EXPECT_FALSE(ui_of(dialog).time_edit()->property("invalidTime").toBool());
      continue;
    }
    // Refused: the typed text stays, marked, no due moment is offered, and "Add"
    // keeps the dialog open with the focus on the time.
    EXPECT_EQ(shown_text(ui_of(dialog).time_edit()), typed);
    EXPECT_TRUE(ui_of(dialog).time_edit()->property("invalidTime").toBool());
    EXPECT_EQ(ui_of(dialog).preview_label()->text(), en("WS deadline calculated preview empty"));
    ui_of(dialog).add_button()->click();
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(focus_within(ui_of(dialog).time_edit()));
    EXPECT_EQ(shown_text(ui_of(dialog).time_edit()), typed);
    // Mended, it is taken.
    QTest::keyClick(ui_of(dialog).time_edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(ui_of(dialog).time_edit(), QStringLiteral("21.05"));
    ui_of(dialog).add_button()->click();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(ui_of(dialog).time_edit()->time(), QTime(21, 5));
    EXPECT_FALSE(ui_of(dialog).time_edit()->property("invalidTime").toBool());
  }
}
