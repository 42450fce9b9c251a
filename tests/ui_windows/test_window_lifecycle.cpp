// Closing a main window: the questions about the live document and every
// parked one with changes, Cancel and a failing save keep the window, the
// reset to the home page, and the end of the program when the last visible
// window closes.
#include <QCloseEvent>

#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "controllers/window/window_manager.h"
#include "core/ui/display_text.h"
#include "window_fixture.h"

using wintest::count_type;
using wintest::file_bytes;

namespace {

enum Answer { SAVE = 0, DISCARD = 1, CANCEL = 2 };

class LifecycleTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    lifecycle.quit_application = [this] { ++quits; };
    for (int i = 0; i < 2; ++i) {
      TolvanDocsApp* w = new_window();
      w->set_registry(&manager);
      w->set_lifecycle(&lifecycle);
      manager.register_window(w);
      w->show();
    }
  }
  TolvanDocsApp* first() { return windows[0].get(); }
  TolvanDocsApp* second() { return windows[1].get(); }
  void TearDown() override {
    // Closing at the end must not ask anything more.
    for (auto& w : windows) w->set_lifecycle(nullptr);
    WindowTest::TearDown();
  }

  WindowManager manager;
  WindowLifecycleController lifecycle{&manager};
  int quits = 0;
};

}  // namespace

TEST_F(LifecycleTest, HideWithAndWithoutChanges) {
  struct Case {
    const char* name;
    bool changed;
    std::vector<int> answers;
    bool save_fails;
    bool hidden;
    bool file_written;
  };
  const std::vector<Case> cases = {
      {"no changes: hidden without a question", false, {}, false, true, false},
      {"Cancel keeps the window", true, {CANCEL}, false, false, false},
      {"Don't save hides, the file untouched", true, {DISCARD}, false, true, false},
      {"Save writes the file first", true, {SAVE}, false, true, true},
      {"a failing save keeps the window", true, {SAVE}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TolvanDocsApp* w = first();
    w->show();
    const QString path = make_pdf("doc.pdf");
    w->load_pdf_file(path, true);
    ASSERT_TRUE(w->document_pane()->pdf_controller()->has_document());
    if (c.changed) w->document_pane()->add_predefined_text("Placed note");
    if (c.save_fails) {
      // A folder where the file goes: the write fails though its folder is there.
      const QString taken = tmp.file("taken.pdf");
      ASSERT_TRUE(QDir().mkpath(taken));
      w->document_pane()->pdf_controller()->set_file_paths(taken);
    }
    const QByteArray before = file_bytes(path);
    for (int a : c.answers) prompter.answer_custom(a);
    const size_t asked_before = prompter.messages().size();
    QFile::remove(platform::settings_dir() + "/settings.json");

    QCloseEvent event;
    const bool result = lifecycle.request_close_window(w, &event);
    EXPECT_EQ(result, c.hidden);
    EXPECT_FALSE(event.isAccepted()) << "the window is never closed for good while another is visible";
    EXPECT_EQ(w->isHidden(), c.hidden);
    EXPECT_EQ(prompter.messages().size() - asked_before, c.answers.size() + (c.save_fails ? 1 : 0));
    EXPECT_EQ(file_bytes(path) != before, c.file_written);
    EXPECT_EQ(QFile::exists(platform::settings_dir() + "/settings.json"), c.hidden);
    if (c.hidden) {
      EXPECT_FALSE(w->document_pane()->pdf_controller()->has_document())
          << "a hidden window holds no document";
      EXPECT_TRUE(w->document_pane()->page_items.isEmpty());
      EXPECT_TRUE(w->document_pane()->current_file().isEmpty());
    } else {
      EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes()) << "kept with its changes";
      EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
    }
    EXPECT_EQ(quits, 0);
  }
}

TEST_F(LifecycleTest, ParkedDocumentsAreAskedAboutAndSavedToTheirOwnFiles) {
  TolvanDocsApp* w = first();
  const QString parked_path = make_pdf("parked.pdf");
  const QString live_path = make_pdf("live.pdf");
  w->load_pdf_file(parked_path);
  w->document_pane()->add_predefined_text("Placed note");
  auto record = w->document_sessions()->park_current_session();
  ASSERT_TRUE(record);
  w->load_pdf_file(live_path);
  w->document_pane()->add_white_box();
  const QByteArray live_before = file_bytes(live_path);
  const QByteArray parked_before = file_bytes(parked_path);

  // Don't save for the live document, Cancel for the parked one: nothing changes.
  prompter.answer_custom(DISCARD).answer_custom(CANCEL);
  EXPECT_FALSE(lifecycle.request_hide_window(w));
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(record->has_changes());
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(prompter.last_message().informative_text, ui_text::isolate_name("parked.pdf"))
      << "the question names the parked document";

  // Save for the parked one writes its own text into its own file only.
  prompter.answer_custom(DISCARD).answer_custom(SAVE);
  EXPECT_TRUE(lifecycle.request_hide_window(w));
  EXPECT_TRUE(w->isHidden());
  EXPECT_EQ(file_bytes(live_path), live_before) << "the live document was not saved";
  EXPECT_NE(file_bytes(parked_path), parked_before);
  EXPECT_EQ(wintest::images_on_first_page(parked_path), 1) << "the parked text";
  EXPECT_EQ(wintest::white_fills_on_first_page(parked_path), 0) << "nothing of the live document";
  EXPECT_FALSE(record->pdf_controller) << "hiding disposed the parked document";
}

TEST_F(LifecycleTest, TheLastVisibleWindowEndsTheProgramAfterTheQuestions) {
  const QString path = make_pdf("doc.pdf");
  second()->hide();
  first()->load_pdf_file(path);
  first()->document_pane()->add_predefined_text("Placed note");
  second()->load_pdf_file(path, true);
  second()->document_pane()->add_predefined_text("Placed note");

  // Quitting asks about every window; Cancel in one stops it.
  prompter.answer_custom(DISCARD).answer_custom(CANCEL);
  EXPECT_FALSE(lifecycle.request_quit());
  EXPECT_EQ(quits, 0);

  prompter.answer_custom(CANCEL);
  QCloseEvent kept;
  EXPECT_FALSE(lifecycle.request_close_window(first(), &kept));
  EXPECT_FALSE(kept.isAccepted());
  EXPECT_EQ(quits, 0);

  // The last visible window: its own question, then the hidden window's.
  prompter.answer_custom(DISCARD).answer_custom(DISCARD);
  QCloseEvent closing;
  EXPECT_TRUE(lifecycle.request_close_window(first(), &closing));
  EXPECT_TRUE(closing.isAccepted());
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(prompter.all_answers_used());

  // On the way out Qt closes every window: nothing is asked again.
  const size_t asked = prompter.messages().size();
  QCloseEvent on_the_way_out;
  EXPECT_TRUE(lifecycle.request_close_window(second(), &on_the_way_out));
  EXPECT_TRUE(on_the_way_out.isAccepted());
  EXPECT_EQ(prompter.messages().size(), asked);
  EXPECT_EQ(quits, 1);
}
