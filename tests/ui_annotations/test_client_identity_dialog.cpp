// The client identity dialog: its optional date fields, the file-number suggestion,
// the limitation lines and a save that is refused or fails without losing the typing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "platform/clock.h"
#include "smart_workspace/presentation/i18n/date_input.h"
#include "support/scripted_prompter.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/dialogs/optional_date_edit.h"

using sw::ClientIdentity;

namespace {

// The date field wraps its own text in U+202A (left-to-right embedding) and U+202C (pop
// directional formatting), so day, month and year keep their order in a right-to-left layout.
// Expected texts need both marks, as a bare "15/01/2024" would not compare equal.
const QString kLtr = QString(QChar(0x202A));
const QString kPop = QString(QChar(0x202C));
QString shown(const char* date) { return kLtr + QString::fromLatin1(date) + kPop; }

// 2024-01-15 in Asia/Jerusalem.
struct FixedToday {
  // 09:00 UTC is 11:00 in Jerusalem in January, so the date is the 15th in both zones. The clock
  // is declared before the seam because members are destroyed in reverse order: the seam ends
  // while the clock it was given still exists.
  platform::FakeClock clock{UtcTime::from_parts(2024, 1, 15, 9, 0, 0), "Asia/Jerusalem"};
  platform::ScopedSeam<platform::Clock> installed{clock};
};

// Types the text into the field's line input and leaves it as the user would.
void type_and_leave(OptionalDateEdit& field, const QString& text) {
  field.line_edit()->setFocus();
  field.line_edit()->selectAll();
  // The old text is selected and then removed by a key press, so an empty `text` still leaves the
  // field emptied by the user.
  QTest::keyClick(field.line_edit(), Qt::Key_Backspace);
  field.line_edit()->insert(text);  // as typed, any script
  // Return ends the entry: the text is read or refused here, without the focus having to move to
  // another widget.
  QTest::keyClick(field.line_edit(), Qt::Key_Return);
}

// No Return is sent, unlike in type_and_leave, so whatever the dialog updates afterwards must be a
// response to the edits themselves.
void type_into(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  if (!text.isEmpty()) edit->insert(text);
}

}  // namespace

// An unset field shows today's date but holds no value. Code that needs the date must ask is_set()
// or iso_date() and not read the text, which looks like a real date in both states.
TEST(OptionalDateEdit, UnsetShowsTodayMutedAndReturnWithoutChangeLeavesItUnset) {
  FixedToday today;
  OptionalDateEdit field;
  QSignalSpy changed(&field, &OptionalDateEdit::dateChanged);
  EXPECT_FALSE(field.is_set());
  EXPECT_EQ(field.iso_date(), "");
  EXPECT_EQ(field.line_edit()->text(), shown("15/01/2024"));
  EXPECT_EQ(field.line_edit()->toolTip(), "Client identity date unset tip");
  EXPECT_EQ(field.line_edit()->objectName(), "clientIdentityDateEdit");
  EXPECT_EQ(field.line_edit()->layoutDirection(), Qt::LeftToRight);

  field.line_edit()->setFocus();
  // Return on untouched text must not turn the displayed date into a value, or a user passing
  // through the field would store 2024-01-15 without having chosen it.
  QTest::keyClick(field.line_edit(), Qt::Key_Return);
  EXPECT_FALSE(field.is_set());
  EXPECT_EQ(changed.count(), 0);

  field.set_iso_date("2020-03-05");  // loading: no signal
  EXPECT_TRUE(field.is_set());
  EXPECT_EQ(field.line_edit()->toolTip(), "");
  EXPECT_EQ(changed.count(), 0);
  // clear() emits dateChanged, while set_iso_date() above stayed silent. The count of 1 below
  // therefore belongs to this call alone.
  field.clear();
  EXPECT_FALSE(field.is_set());
  EXPECT_EQ(field.line_edit()->text(), shown("15/01/2024"));
  EXPECT_EQ(changed.count(), 1);
}

// Every case starts from a field already set to 2019-07-01. A refusal can then be told from a
// reset, because the old date must still be there afterwards.
TEST(OptionalDateEdit, TypedDatesAreReadOrRefusedKeepingTheTyping) {
  FixedToday today;
  struct Case {
    const char* typed;
    const char* iso;  // nullptr: refused
  };
  // Day-first dates are accepted with dots or slashes and with one-digit parts. Five-digit years
  // are refused in both orders. The empty string is refused like any nonsense, so deleting the
  // text by hand does not unset the date.
  const Case cases[] = {
      {"5.3.2020", "2020-03-05"},
      {"29/02/2024", "2024-02-29"},
      {"٠٥/٠٣/٢٠٢٠", "2020-03-05"},  // Arabic-Indic digits
      {"31/02/2024", nullptr},
      {"29/02/2023", nullptr},  // not a leap year
      {"01/01/10000", nullptr},
      {"10000-01-01", nullptr},
      {"", nullptr},
      {"next week", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new field for each case keeps a refusal or a signal count from carrying over into the next
    // one.
    OptionalDateEdit field;
    field.set_iso_date("2019-07-01");
    QSignalSpy changed(&field, &OptionalDateEdit::dateChanged);
    QSignalSpy refused(&field, &OptionalDateEdit::invalidDateTyped);
    field.show();
    type_and_leave(field, QString::fromUtf8(c.typed));
    if (c.iso) {
      EXPECT_FALSE(field.has_invalid_text());
      EXPECT_EQ(field.iso_date(), c.iso);
      // An accepted date is rewritten in the display format, so "5.3.2020" and the Arabic-Indic
      // spelling of the same day end up with identical text.
      EXPECT_EQ(field.line_edit()->text(), kLtr + format_date_text(field.value()) + kPop);
      EXPECT_EQ(changed.count(), 1);
    } else {
      EXPECT_TRUE(field.has_invalid_text());
      EXPECT_EQ(field.line_edit()->text(), QString::fromUtf8(c.typed));  // kept as typed
      EXPECT_EQ(field.line_edit()->toolTip(), OptionalDateEdit::INVALID_DATE_KEY);
      // While has_invalid_text() is true, iso_date() still returns the earlier date. A caller that
      // saves must check has_invalid_text() first, or it would store a date the user no longer
      // sees in the field.
      EXPECT_EQ(field.iso_date(), "2019-07-01");  // the value it had
      EXPECT_EQ(changed.count(), 0);
      EXPECT_EQ(refused.count(), 1);
      field.clear();  // Clear ends the refusal
      EXPECT_FALSE(field.has_invalid_text());
      EXPECT_EQ(field.line_edit()->text(), shown("15/01/2024"));
    }
  }
}

TEST(OptionalDateEdit, CalendarPickSetsTheValueAndClosesThePopup) {
  FixedToday today;
  OptionalDateEdit field;
  field.show();
  QSignalSpy changed(&field, &OptionalDateEdit::dateChanged);
  field.open_calendar();
  // QPointer becomes null when the frame is deleted, so the checks at the end hold whether a
  // closed pop-up is destroyed or merely hidden.
  QPointer<QFrame> first = field.calendar_popup();
  ASSERT_TRUE(first);
  field.open_calendar();  // a second opening replaces the first pop-up
  QApplication::processEvents();
  ASSERT_TRUE(field.calendar());
  // The field is unset, so the calendar opens on today as the fake clock gives it.
  EXPECT_EQ(field.calendar()->selectedDate(), QDate(2024, 1, 15));
  EXPECT_EQ(field.calendar()->firstDayOfWeek(), Qt::Sunday);
  // The calendar's own signal is emitted in place of a mouse click on 9 January, which keeps the
  // test independent of the layout of the day cells.
  emit field.calendar()->clicked(QDate(2024, 1, 9));
  EXPECT_EQ(field.iso_date(), "2024-01-09");
  EXPECT_EQ(changed.count(), 1);
  QApplication::processEvents();
  EXPECT_TRUE(!first || !first->isVisible());
  EXPECT_TRUE(!field.calendar_popup() || !field.calendar_popup()->isVisible());
}

// The suggestion is followed through its sources. An ID number wins over the name, a set incident
// date also wins over the name, and today's date is used when none of these is known.
TEST(ClientIdentityDialog, FileNumberIsSuggestedUntilTheUserTypesOne) {
  FixedToday today;
  {
    // A stored file number stays while the name changes; Suggest replaces it.
    ClientIdentity stored;
    // A number loaded from storage counts as entered by hand, so later edits of the name must
    // leave it alone.
    stored.file_number = "TA-77";
    stored.id_number = "123456782";
    ClientIdentityDialog dialog(nullptr, stored);
    EXPECT_EQ(dialog.file_edit->text(), "TA-77");
    EXPECT_TRUE(dialog.file_number_by_hand());
    type_into(dialog.name_edit, "Dana Levi");
    EXPECT_EQ(dialog.file_edit->text(), "TA-77");
    // Suggest overwrites the number and also drops the by-hand state. The name is filled in by
    // now, yet the ID number is what gets used.
    dialog.suggest_button->click();
    EXPECT_EQ(dialog.file_edit->text(), "123456782");
    EXPECT_FALSE(dialog.file_number_by_hand());
  }
  {
    ClientIdentityDialog dialog(nullptr, ClientIdentity{});
    EXPECT_EQ(dialog.file_edit->text(), "20240115");  // today, nothing else known
    EXPECT_FALSE(dialog.file_number_by_hand());
    // The two spaces in the name become a single dash in the suggestion.
    type_into(dialog.name_edit, "Dana  Levi");
    EXPECT_EQ(dialog.file_edit->text(), "Dana-Levi");
    // The ID number is used as text, so its leading zero stays.
    type_into(dialog.id_edit, "0123");
    EXPECT_EQ(dialog.file_edit->text(), "0123");
    dialog.incident_date->show();
    type_into(dialog.id_edit, "");
    // The name is still "Dana  Levi" here, so the result 20240305 shows that the incident date
    // outranks it.
    type_and_leave(*dialog.incident_date, "5/3/2024");
    EXPECT_EQ(dialog.file_edit->text(), "20240305");
    type_into(dialog.file_edit, "MY-1");
    type_into(dialog.name_edit, "Dana Cohen");
    EXPECT_EQ(dialog.file_edit->text(), "MY-1");  // typed by hand: kept
    // Emptying the field ends the by-hand state. The next edit of the name triggers a suggestion,
    // and the incident date again supplies it.
    type_into(dialog.file_edit, "");
    type_into(dialog.name_edit, "Dana");
    EXPECT_EQ(dialog.file_edit->text(), "20240305");  // an emptied field takes suggestions again
  }
}

TEST(ClientIdentityDialog, LimitationLinesFollowTheIncidentDate) {
  FixedToday today;  // 15/01/2024
  // Two keys are given short templates with {due} and {left}, and every other key is returned
  // unchanged. The text put in for {left} therefore appears below as its bare key.
  const auto lines = [](const QString& key) {
    if (key == "Client identity prescription bodily") return QStringLiteral("bodily {due} {left}");
    if (key == "Client identity prescription bituach") return QStringLiteral("bituach {due} {left}");
    return key;
  };
  ClientIdentityDialog dialog(lines, ClientIdentity{});
  EXPECT_EQ(dialog.prescription_bodily->text(), "Client identity prescription need incident");
  EXPECT_EQ(dialog.prescription_bituach->text(), "");
  dialog.show();
  // A leap day has no counterpart in 2027 or 2021, so both due dates fall on 28 February. Against
  // today, 15/01/2024, the one seven years on is still ahead and the one a single year on has
  // passed.
  type_and_leave(*dialog.incident_date, "29/02/2020");
  EXPECT_EQ(dialog.prescription_bodily->text(), "bodily 28/02/2027 Client identity prescription remaining");
  EXPECT_EQ(dialog.prescription_bituach->text(), "bituach 28/02/2021 Client identity prescription expired");
  dialog.incident_date->clear();
  EXPECT_EQ(dialog.prescription_bodily->text(), "Client identity prescription need incident");
  EXPECT_EQ(dialog.prescription_bituach->text(), "");
}

// current_identity() has to start from the stored identity. Fields that were not edited, such as
// judge_name, would otherwise be wiped by the next save.
TEST(ClientIdentityDialog, CurrentIdentityKeepsHiddenFieldsAndSplitsParties) {
  FixedToday today;
  ClientIdentity stored;
  stored.client_name = "Dana";
  stored.judge_name = "Judge Amir";
  stored.parties_one = "Second Plaintiff";
  stored.parties_two = "Acme Ltd\nBeta Insurance";
  stored.birth_date = "1980-12-01";
  ClientIdentityDialog dialog(nullptr, stored);
  // Parties are stored one per line but edited on a single line with semicolons. Reading back
  // splits on the semicolon with or without a space after it.
  EXPECT_EQ(dialog.parties_two_edit->text(), "Acme Ltd; Beta Insurance");
  type_into(dialog.parties_two_edit, "Acme Ltd;Gamma");
  const ClientIdentity identity = dialog.current_identity();
  EXPECT_EQ(identity.parties_two, "Acme Ltd\nGamma");
  EXPECT_EQ(identity.judge_name, "Judge Amir");
  EXPECT_EQ(identity.parties_one, "Second Plaintiff");
  EXPECT_EQ(identity.birth_date, "1980-12-01");
  EXPECT_EQ(identity.incident_date, "");  // unset shows today but stores nothing
}

// Three clicks on Save are traced: one refused because of bad dates, one that fails in the
// handler, and one that succeeds. Only the last may close the dialog.
TEST(ClientIdentityDialog, RefusedDateAndFailedSaveKeepTheDialogOpenWithTheTyping) {
  FixedToday today;
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> installed(prompter);
  QList<ClientIdentity> stored;
  QString failure;
  ClientIdentityDialog dialog(nullptr, ClientIdentity{});
  // The handler returns an error text, and an empty one means success. It captures `failure` by
  // reference, so assigning that variable between clicks decides the next outcome. Failed attempts
  // are recorded in `stored` too.
  dialog.set_save_handler([&](const ClientIdentity& identity) {
    stored << identity;
    return failure;
  });
  dialog.show();
  type_into(dialog.name_edit, "Dana Levi");
  type_and_leave(*dialog.birth_date, "31/02/1990");
  // isVisibleTo() asks whether the label itself is hidden within the dialog, apart from whether
  // the dialog is on the screen.
  EXPECT_TRUE(dialog.date_error->isVisibleTo(&dialog));

  // Typed into the incident date and saved without leaving the field.
  dialog.incident_date->line_edit()->setFocus();
  dialog.incident_date->line_edit()->selectAll();
  // No Return follows, and click() on a button does not move the focus. Save must therefore read
  // the text still being typed, or this bad date would slip past it.
  QTest::keyClicks(dialog.incident_date->line_edit(), "29/02/2023");
  dialog.save_button->click();
  EXPECT_TRUE(stored.isEmpty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // Both dates are invalid at this point, yet the user gets one notice and not one per field.
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Notice");
  EXPECT_EQ(prompter.last_message().text, OptionalDateEdit::INVALID_DATE_KEY);
  EXPECT_EQ(prompter.last_message().parent, &dialog);
  EXPECT_EQ(dialog.name_edit->text(), "Dana Levi");
  EXPECT_EQ(dialog.birth_date->line_edit()->text(), "31/02/1990");
  EXPECT_EQ(dialog.incident_date->line_edit()->text(), "29/02/2023");

  type_and_leave(*dialog.birth_date, "28/02/1990");
  type_and_leave(*dialog.incident_date, "28/02/2023");
  EXPECT_FALSE(dialog.date_error->isVisibleTo(&dialog));
  failure = "database is locked";
  dialog.save_button->click();
  // The count is 1 because the refused click never reached the handler; this entry comes from the
  // failing save.
  ASSERT_EQ(stored.size(), 1);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_EQ(prompter.last_message().text, "database is locked");
  EXPECT_EQ(prompter.last_message().parent, &dialog);
  EXPECT_EQ(dialog.name_edit->text(), "Dana Levi");

  failure.clear();
  dialog.save_button->click();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored.last().client_name, "Dana Levi");
  // Dates typed day first reach the handler in ISO form.
  EXPECT_EQ(stored.last().birth_date, "1990-02-28");
  EXPECT_EQ(stored.last().incident_date, "2023-02-28");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ClientIdentityDialog, RowButtons) {
  FixedToday today;
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> installed(prompter);
  // The last argument decides whether the two place buttons are enabled.
  ClientIdentityDialog closed(nullptr, ClientIdentity{}, "Case A", false);
  EXPECT_FALSE(closed.place_name_button->isEnabled());
  EXPECT_FALSE(closed.place_id_button->isEnabled());

  ClientIdentityDialog dialog(nullptr, ClientIdentity{}, "Case A", true);
  QSignalSpy names(&dialog, &ClientIdentityDialog::place_name_requested);
  QSignalSpy ids(&dialog, &ClientIdentityDialog::place_id_requested);
  // The two buttons treat an empty field differently: the name button does nothing, while the ID
  // button shows a notice. That is why exactly one message is expected below.
  dialog.place_name_button->click();
  EXPECT_EQ(names.count(), 0);  // empty name: nothing
  dialog.place_id_button->click();
  EXPECT_EQ(ids.count(), 0);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().text, "Client identity place empty id");
  // The spaces around both values must be gone from the emitted signals, while those inside the
  // name stay.
  dialog.name_edit->setText("  שרה כהן ");
  dialog.id_edit->setText(" 123 ");
  dialog.place_name_button->click();
  dialog.place_id_button->click();
  ASSERT_EQ(names.count(), 1);
  EXPECT_EQ(names[0][0].toString(), QString::fromUtf8("שרה כהן"));
  ASSERT_EQ(ids.count(), 1);
  EXPECT_EQ(ids[0][0].toString(), "123");

  QApplication::clipboard()->setText("before");
  // The buttons are found by their label, which is the bare translation key because the dialog was
  // given no translator.
  for (QToolButton* button : dialog.findChildren<QToolButton*>())
    if (button->text() == "Client identity copy") button->click();
  // Every copy button copied its field's trimmed text; the file number was last.
  EXPECT_EQ(QApplication::clipboard()->text(), dialog.file_edit->text().trimmed());
}
