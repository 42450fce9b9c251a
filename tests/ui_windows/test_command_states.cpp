// Which of the window's commands can be chosen as its document comes and goes:
// what works on a document is greyed while none is shown (compression until it
// has a file), its keys then do nothing, and it comes back with a document,
// whatever way the document came (a PDF, a Word file, images).
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QTest>
#include <QToolButton>

#include "controllers/document/document_session_router.h"
#include "controllers/pdf_controller.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/text_tools_bar.h"
#include "core/app/window/window_menu.h"
#include "window_fixture.h"

using wintest::drain;

namespace {

class CommandStateTest : public wintest::WindowTest {
 protected:
  // The first-start question comes 400 ms after the window shows; a slow run
  // would count it among the questions the greyed commands must not ask.
  void SetUp() override {
    testsupport::write_settings(
        {{"smart_workspace_enabled", false}, {"language", "en"}, {"workspace_profile_completed", true}});
  }
  static void activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  QString write_image(const QString& name) {
    const QString path = tmp.file(name);
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path, "PNG");
    return path;
  }
};

}  // namespace

TEST_F(CommandStateTest, EachCommandIsEnabledExactlyWhenTheShownDocumentLetsItRun) {
  enum Column { kNone, kOpened, kChanged, kFromImages, kSaved, kColumns };
  const char* const column_names[kColumns] = {"no document", "a document", "a changed document",
                                              "a document built from images (no file yet)",
                                              "that document saved"};
  // One mark per column: + enabled, - greyed. The toolbar button that shows the
  // command, if any, is enabled exactly as its action is.
  struct Row {
    const char* id;
    const char* marks;
    const char* toolbar = nullptr;
  };
  const Row rows[] = {
      {"open_file", "+++++"},
      {"open_case", "+++++"},
      {"images_to_pdf", "+++++"},
      {"close_window", "+++++"},
      {"search_documents", "+++++"},
      {"theme_toggle", "+++++"},
      {"profile_settings", "+++++"},
      {"cloud_sync_settings", "+++++"},
      {"import_cases_settings", "+++++"},
      {"user_guide", "+++++"},
      {"technical_support", "+++++"},
      {"check_updates", "+++++"},
      {"about", "+++++"},
      {"logout", "+++++"},
      {"remove_signature", "+++++"},
      {"remove_signature_back", "+++++"},
      {"sidebar", "+++++", "sidebar_toggle"},
      {"theme_key", "+++++", "theme"},
      {"next_window", "+++++"},
      {"previous_window", "+++++"},
      {"copy", "-----"},
      {"cut", "-----"},
      {"paste", "-----"},
      {"save", "-++++"},
      {"save_as", "-++++"},
      {"print", "-++++"},
      {"find_pdf", "-++++", "find_pdf"},
      {"zoom_in", "-++++", "zoom_in"},
      {"zoom_out", "-++++", "zoom_out"},
      {"fit_page", "-++++"},
      {"fit_mode", "-++++", "fit_page"},
      {"text_tools", "-++++", "text"},
      {"appendices", "-++++", "appendices"},
      {"signature_from_image", "-++++"},
      {"page_numbers", "-++++", "numbering"},
      {"rotate_left", "-++++"},
      {"rotate_right", "-++++"},
      {"undo", "-++++"},
      {"redo", "-++++"},
      {"undo_meta", "-++++"},
      {"redo_meta", "-++++"},
      // The compression reads the document's file.
      {"compress", "-++-+"},
  };

  TolvanDocsApp* w = new_window();
  w->show();
  const auto check = [&](Column column) {
    SCOPED_TRACE(column_names[column]);
    for (const Row& r : rows) {
      QAction* action = w->commands()->action(r.id);
      ASSERT_NE(action, nullptr) << r.id;
      EXPECT_EQ(action->isEnabled(), r.marks[column] == '+') << r.id;
      if (!r.toolbar) continue;
      QToolButton* button = w->toolbar_part()->button(QString::fromLatin1(r.toolbar));
      ASSERT_NE(button, nullptr) << r.toolbar;
      EXPECT_EQ(button->isEnabled(), r.marks[column] == '+') << "toolbar " << r.toolbar;
    }
    // The text tools bar works on the shown document, as its toolbar button does.
    EXPECT_EQ(w->text_tools_bar()->isEnabled(), column != kNone);
    // The Window menu's own entries do not depend on a document.
    WindowMenu* window_menu = w->window_menu();
    for (QAction* entry : window_menu->menu()->actions()) {
      if (entry->isSeparator()) continue;
      EXPECT_EQ(entry->isEnabled(), entry->data().toString() != "Window menu shortcuts help")
          << entry->data().toString().toStdString();
    }
  };

  check(kNone);
  // A greyed entry is drawn unlike the others.
  const QPalette menu = w->commands()->menu("file")->palette();
  EXPECT_NE(menu.color(QPalette::Disabled, QPalette::Text), menu.color(QPalette::Active, QPalette::Text));
  EXPECT_NE(menu.color(QPalette::Disabled, QPalette::WindowText),
            menu.color(QPalette::Active, QPalette::WindowText));
  w->load_pdf_file(make_pdf("a.pdf", 3));
  check(kOpened);
  prompter.answer(platform::StdButton::Yes);
  w->document_pane()->delete_page(1);
  w->document_pane()->add_predefined_text("Placed note");
  ASSERT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  check(kChanged);

  // The changes are let go and the images become a new document in this window.
  prompter.answer_custom(1);
  w->document_pane()->insert_images_into_document(QStringList{write_image("photo.png")});
  drain();
  ASSERT_TRUE(w->document_pane()->has_loaded_document());
  ASSERT_TRUE(w->document_pane()->document_path().isEmpty());
  check(kFromImages);
  prompter.answer_path(tmp.file("album.pdf"));
  ASSERT_TRUE(w->save_pdf());
  check(kSaved);
}

TEST_F(CommandStateTest, KeysOfGreyedCommandsDoNothingAndWorkOnceADocumentIsShown) {
  TolvanDocsApp* w = new_window();
  activate(w);
  // Without a document none of them asks for a file, tells that a document is
  // missing or opens a dialog.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_S, Qt::ControlModifier}, {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier},
      {Qt::Key_P, Qt::ControlModifier}, {Qt::Key_F, Qt::ControlModifier},
      {Qt::Key_N, Qt::ControlModifier}, {Qt::Key_I, Qt::ControlModifier},
      {Qt::Key_0, Qt::ControlModifier}, {Qt::Key_BracketRight, Qt::ControlModifier},
      {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
  };
  for (const auto& [key, modifiers] : keys) QTest::keyClick(w, key, modifiers);
  // Chosen from the menu (or triggered by anything else) they do nothing either.
  for (const char* id : {"save", "save_as", "compress", "print", "find_pdf"})
    w->commands()->action(id)->trigger();
  drain();
  EXPECT_TRUE(prompter.calls().empty()) << prompter.calls().size() << " questions asked";

  // With a document the same key saves it in place.
  const QString path = make_pdf("a.pdf", 2);
  w->load_pdf_file(path);
  drain();
  prompter.answer(platform::StdButton::Yes);
  w->document_pane()->delete_page(1);
  ASSERT_EQ(w->document_pane()->pdf_controller()->page_count(), 1);
  activate(w);  // the busy dialog of the load had the focus
  const QByteArray before = wintest::file_bytes(path);
  QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(wintest::file_bytes(path), before) << "Ctrl+S saved the document";
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
}

TEST_F(CommandStateTest, AWordFileOpenedThroughTheRouterEnablesTheDocumentCommands) {
  TolvanDocsApp* w = new_window();
  w->show();
  DocumentSessionRouter router(w);
  const QString converted = make_pdf("letter.pdf");
  router.convert_word = [&](const QString&, const std::function<bool()>&) -> word_conversion::Converted {
    return converted;
  };
  tmp.write("letter.docx", "a Word file");
  ASSERT_FALSE(w->commands()->action("save")->isEnabled());
  ASSERT_TRUE(router.open(tmp.file("letter.docx")));
  drain();
  ASSERT_EQ(w->document_pane()->document_path(), converted);
  for (const char* id : {"save", "save_as", "print", "compress", "find_pdf", "zoom_in"})
    EXPECT_TRUE(w->commands()->action(id)->isEnabled()) << id;
}
