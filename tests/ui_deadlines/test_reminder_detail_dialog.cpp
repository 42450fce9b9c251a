// The reminder detail dialog: its title and case label rules, the rows it shows, and
// each action emitting before the dialog closes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/dialogs/reminder_detail_dialog.h"
#include "support/deadline_fixtures.h"

using namespace deadline_tests;

namespace {

// Keeps the order of dialog.rows, so comparing the result with a full list checks row order and
// catches extra or missing rows.
QStringList row_keys(const ReminderDetailDialog& dialog) {
  QStringList keys;
  for (const auto& [key, value] : dialog.rows) keys << key->text();
  return keys;
}

// The lookup compares displayed text, so the key goes through en() first and the dialog must have
// been built with english(). The first match wins. A missing row yields a marker string rather
// than an empty one, so a failed expectation shows that the row was absent, not blank.
QString row_value(const ReminderDetailDialog& dialog, const char* key) {
  for (const auto& [k, value] : dialog.rows)
    if (k->text() == en(key)) return value->text();
  return QStringLiteral("<no row>");
}

}  // namespace

TEST(ReminderDetailDialog, TitleDropsTheReminderPrefixUnlessNothingRemains) {
  struct Case {
    const char* title;
    const char* shown;
  };
  // The prefix matches regardless of case and in Hebrew too, and outer spaces are trimmed. When
  // nothing follows the prefix, the trimmed title itself is shown: "  Remind later:   " becomes
  // "Remind later:", never an empty heading.
  const Case cases[] = {
      {"Remind later: call the bank", "call the bank"}, {"  Remind Later:   pay the fee  ", "pay the fee"},
      {"הזכר: לשלוח מסמכים", "לשלוח מסמכים"},           {"Remind later:", "Remind later:"},
      {"  Remind later:   ", "Remind later:"},          {"Plain title ", "Plain title"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReminderDetailDialog::display_title(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown))
        << c.title;
}

TEST(ReminderDetailDialog, CaseLabelRules) {
  ClockAt at(2025, 6, 10, 9, 0);
  const sw::Deadline plain = make_deadline("d1", "c1", "Call", local(2025, 6, 11, 9, 0));
  const sw::Deadline prefixed = make_deadline("d2", "c1", "Remind later: call", local(2025, 6, 11, 9, 0));
  struct Case {
    const char* name;
    sw::Deadline deadline;
    std::optional<sw::Workspace> workspace;
    QString label;
  };
  // These rows fix the precedence. The reserved id wins whatever the case is called, the Arabic
  // name is recognised even under an English interface, and a prefixed title overrides a real case
  // such as "Office". Only then is the case's own name used, trimmed, with a blank name treated
  // like no case at all.
  const Case cases[] = {
      {"no case", plain, std::nullopt, en("WS reminder detail no case")},
      {"remind later case by id", plain, make_case(sw::REMIND_LATER_WORKSPACE_ID, "anything"),
       en("WS remind later case")},
      {"remind later case by name", plain, make_case("c1", "ذكرني لاحقاً"), en("WS remind later case")},
      {"remind later title", prefixed, make_case("c1", "Office"), en("WS remind later case")},
      {"ordinary case", plain, make_case("c1", "  Office  "), "Office"},
      {"blank case name", plain, make_case("c1", "   "), en("WS reminder detail no case")},
  };
  for (const Case& c : cases) {
    ReminderDetailDialog dialog(english(), c.deadline, c.workspace);
    EXPECT_EQ(dialog.case_label_text(), c.label) << c.name;
    // The visible row must agree with the computed label, not just the helper.
    EXPECT_EQ(row_value(dialog, "WS reminder detail case"), c.label) << c.name;
  }
}

TEST(ReminderDetailDialog, RowsAndActions) {
  ClockAt at(2025, 6, 10, 9, 0);
  sw::Deadline reminder = make_deadline("r1", sw::REMIND_LATER_WORKSPACE_ID, "Remind later: renew passport",
                                        local(2025, 6, 11, 23, 30));
  // With an empty timezone the row is left out altogether, which is why the list below has five
  // keys and none for the timezone.
  reminder.timezone.clear();
  {
    // A device name of only spaces counts as unknown, yet its row stays.
    ReminderDetailDialog dialog(english(), reminder, std::nullopt, QStringLiteral("   "));
    EXPECT_EQ(dialog.windowTitle(), en("WS reminder detail title"));
    EXPECT_EQ(dialog.title_label->text(), QStringLiteral("renew passport"));
    EXPECT_EQ(row_keys(dialog), (QStringList{en("WS reminder detail due"), en("WS reminder detail case"),
                                             en("WS reminder detail file"), en("WS reminder detail source"),
                                             en("WS reminder detail device")}));
    EXPECT_EQ(row_value(dialog, "WS reminder detail due"), QStringLiteral("11/06/2025 23:30"));
    EXPECT_EQ(row_value(dialog, "WS reminder detail device"), en("WS reminder detail device unknown"));
  }
  reminder.timezone = QStringLiteral("Asia/Dubai");
  ReminderDetailDialog dialog(english(), reminder, std::nullopt, QStringLiteral(" Dana's phone (iOS) "));
  EXPECT_EQ(row_value(dialog, "WS reminder detail timezone"), QStringLiteral("Asia/Dubai"));
  EXPECT_EQ(row_value(dialog, "WS reminder detail device"), QStringLiteral("Dana's phone (iOS)"));

  // Each action reaches its receiver while the dialog is still open, then accepts it.
  struct Case {
    QPushButton* button;
    // All three signals carry the reminder id as a QString, so one pointer type lets a single loop
    // cover them.
    void (ReminderDetailDialog::*signal)(const QString&);
  };
  const Case cases[] = {{dialog.done_button, &ReminderDetailDialog::complete_requested},
                        {dialog.reschedule_button, &ReminderDetailDialog::reschedule_requested},
                        {dialog.delete_button, &ReminderDetailDialog::delete_requested}};
  for (const Case& c : cases) {
    // Accepting hid the dialog in the previous pass, so it has to be shown again.
    dialog.show();
    bool open_when_received = false;
    QString received;
    // Sender and receiver share a thread, so the lambda runs inside the emit and records
    // visibility at that moment. Checking after click() would be too late, as the dialog is hidden
    // by then.
    const auto connection = QObject::connect(&dialog, c.signal, &dialog, [&](const QString& id) {
      open_when_received = dialog.isVisible();
      received = id;
    });
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    c.button->click();
    // The lambda holds references to locals of this pass, so it must not stay connected once they
    // go out of scope.
    QObject::disconnect(connection);
    EXPECT_EQ(received, QStringLiteral("r1"));
    EXPECT_TRUE(open_when_received);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
  }
  // Closing is a rejection: it must not complete the reminder.
  QSignalSpy done(&dialog, &ReminderDetailDialog::complete_requested);
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  dialog.show();
  dialog.close_button->click();
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(rejected.count(), 1);
}
