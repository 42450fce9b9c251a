/*
 * Tests the prompter that answers dialogs from a script, and the rules for boxes nobody answers.
 * Answers are queued first, the code under test then asks, and the prompter records each call so
 * that its kind and content can be checked afterwards. A box without an answer is dismissed by the
 * same rule that dismissed_answer() applies, while pickers and inputs come back empty. The last
 * test checks the default prompter and its temporary replacement.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/scripted_prompter.h"

using namespace platform;
using testsupport::ScriptedPrompter;

namespace {

// Save is the default here while Cancel is the rejecting button, so a dismissed box can be told
// apart from one where the default was pressed.
MessageRequest save_changes_box() {
  MessageRequest r;
  r.icon = MessageIcon::Question;
  r.title = QStringLiteral("Save Changes");
  r.text = QStringLiteral("The current document has unsaved changes.");
  r.buttons = StdButton::Save | StdButton::Discard | StdButton::Cancel;
  r.default_button = StdButton::Save;
  return r;
}

}  // namespace

TEST(ScriptedPrompter, AnswersInOrderAndRecordsWhatWasAsked) {
  ScriptedPrompter p;
  p.answer(StdButton::Discard)
      .answer_path(QStringLiteral("/tmp/a.pdf"))
      .answer_text(QStringLiteral("Case 7"));
  // The callback receives the dialog before exec_dialog returns its result, so a test can fill in
  // fields as a user would.
  p.answer_dialog(1, [](QObject* d) { d->setObjectName(QStringLiteral("filled")); });
  EXPECT_TRUE(p.message(save_changes_box()).is(StdButton::Discard));
  EXPECT_EQ(p.open_file({nullptr, QStringLiteral("Open"), {}, QStringLiteral("PDF (*.pdf)"), {}}),
            QStringLiteral("/tmp/a.pdf"));
  EXPECT_EQ(p.get_text({}), std::optional<QString>(QStringLiteral("Case 7")));
  // A bare QObject is enough, because the scripted prompter never shows the dialog.
  QObject dialog;
  EXPECT_EQ(p.exec_dialog(&dialog), 1);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("filled"));
  EXPECT_TRUE(p.all_answers_used());
  EXPECT_EQ(p.unscripted_count(), 0);
  ASSERT_EQ(p.calls().size(), 4u);
  // Calls are kept in one list in the order asked, whatever their kind, so index 1 is the file
  // picker.
  EXPECT_EQ(p.calls()[1].file.filter, QStringLiteral("PDF (*.pdf)"));
  EXPECT_EQ(p.last_message().title, QStringLiteral("Save Changes"));
}

TEST(ScriptedPrompter, EachPickerAndInputTakesFromItsOwnQueueAndRecordsItsKind) {
  using Kind = ScriptedPrompter::Kind;
  ScriptedPrompter p;
  // The three single-path pickers share this queue and take from it in the order they are asked:
  // open gets /a.pdf, save /b.pdf and the folder picker /c.
  p.answer_path(QStringLiteral("/a.pdf"))
      .answer_path(QStringLiteral("/b.pdf"))
      .answer_path(QStringLiteral("/c"));
  p.answer_paths({QStringLiteral("/x.pdf"), QStringLiteral("/y.pdf")})
      .answer_color(QStringLiteral("#123456"));
  p.answer_text(QStringLiteral("text")).answer_item(QStringLiteral("item")).answer_int(7);
  // The questions come in a different order from the answers above, which works only because each
  // kind of answer waits in its own queue.
  EXPECT_EQ(p.get_color({}), std::optional<QString>(QStringLiteral("#123456")));
  EXPECT_EQ(p.get_int({}), std::optional<int>(7));
  EXPECT_EQ(p.get_item({}), std::optional<QString>(QStringLiteral("item")));
  EXPECT_EQ(p.get_text({}), std::optional<QString>(QStringLiteral("text")));
  EXPECT_EQ(p.open_files({}), (QStringList{QStringLiteral("/x.pdf"), QStringLiteral("/y.pdf")}));
  EXPECT_EQ(p.open_file({}), QStringLiteral("/a.pdf"));
  EXPECT_EQ(p.save_file({}), QStringLiteral("/b.pdf"));
  EXPECT_EQ(p.existing_directory({}), QStringLiteral("/c"));
  EXPECT_TRUE(p.all_answers_used());
  EXPECT_EQ(p.unscripted_count(), 0);
  std::vector<Kind> kinds;
  for (const auto& call : p.calls()) kinds.push_back(call.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Color, Kind::Int, Kind::Item, Kind::Text, Kind::OpenFiles,
                                      Kind::OpenFile, Kind::SaveFile, Kind::Directory}));
}

TEST(ScriptedPrompter, UnscriptedBoxesAreDismissedAndPickersCancelled) {
  ScriptedPrompter p;
  // The box names no escape button, so its Cancel button is the dismissed answer.
  EXPECT_TRUE(p.message(save_changes_box()).is(StdButton::Cancel));
  p.information(nullptr, QStringLiteral("Notice"), QStringLiteral("Done"));
  EXPECT_EQ(p.question(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?")), StdButton::No);
  EXPECT_EQ(p.save_file({}), QString());
  EXPECT_EQ(p.get_int({}), std::nullopt);
  EXPECT_EQ(p.get_color({}), std::nullopt);
  // Three message boxes, one save picker and two inputs went without an answer.
  EXPECT_EQ(p.unscripted_count(), 6);
  EXPECT_EQ(p.messages().size(), 3u);
  EXPECT_EQ(p.messages()[1].icon, MessageIcon::Information);
}

TEST(ScriptedPrompter, CustomButtonsByTextAndStrictMode) {
  MessageRequest r;
  // With no standard buttons, only the two custom ones can be chosen.
  r.buttons = 0;
  r.custom_buttons = {{QStringLiteral("Add to case"), ButtonRole::Accept},
                      {QStringLiteral("Leave standalone"), ButtonRole::Reject}};
  ScriptedPrompter p;
  // The answer names the button by its text, and the prompter turns that into its position, 1.
  p.answer_custom(QStringLiteral("Leave standalone"));
  EXPECT_EQ(p.message(r).custom, 1);
  EXPECT_EQ(p.message(r).custom, 1);  // dismissed: the Reject button

  ScriptedPrompter strict(true);
  // In strict mode an unscripted box is reported as a test failure. The macro catches that failure
  // and requires the given words in its message.
  EXPECT_NONFATAL_FAILURE(strict.message(r), "unscripted");
  // Yes is not among this box's buttons, so a scripted answer that a user could not have given is
  // reported too.
  EXPECT_NONFATAL_FAILURE(strict.answer(StdButton::Yes).message(r), "does not offer");
}

TEST(Prompter, DismissedAnswerFollowsEscapeThenRejectingButtons) {
  struct Case {
    StdButtons buttons;
    StdButton escape;
    StdButton expected;
  };
  // A named escape button wins even when it is Yes. Otherwise Cancel comes before No, and a lone
  // Ok serves as the way out. Ok with Save has no rejecting button, so the result is NoButton.
  for (const Case& c :
       {Case{unsigned(StdButton::Ok), StdButton::NoButton, StdButton::Ok},
        Case{StdButton::Yes | StdButton::No, StdButton::NoButton, StdButton::No},
        Case{StdButton::Yes | StdButton::No | StdButton::Cancel, StdButton::NoButton, StdButton::Cancel},
        Case{StdButton::Yes | StdButton::No, StdButton::Yes, StdButton::Yes},
        Case{StdButton::Ok | StdButton::Save, StdButton::NoButton, StdButton::NoButton}}) {
    MessageRequest r;
    r.buttons = c.buttons;
    r.escape_button = c.escape;
    EXPECT_EQ(dismissed_answer(r).button, c.expected) << std::hex << c.buttons;
  }
}

TEST(Prompter, HeadlessPrompterIsTheDefaultAndNeverWaits) {
  // Holds only while no other prompter is installed, so a test that replaces it has to undo that
  // when it ends.
  EXPECT_NE(dynamic_cast<HeadlessPrompter*>(&prompter()), nullptr);
  EXPECT_EQ(prompter().question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), StdButton::No);
  EXPECT_EQ(prompter().existing_directory({}), QString());
  ScriptedPrompter p;
  // Declared after the scripted prompter and so destroyed before it, which keeps the seam from
  // outlasting the object it points to.
  ScopedSeam<Prompter> installed(p);
  EXPECT_EQ(&prompter(), &p);
}
