// The window registry: cascade placement, cycling, activation, hidden windows
// shown again, finding a window by its document, and opening a file into a
// window that already shows one.
#include <QDir>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_manager.h"
#include "window_fixture.h"

using wintest::drain;
using wintest::WindowTest;

namespace {

// A row holds the anchor window's frame, the new window's size and the step counter before the
// call. Without an available area there is nothing to fit the window into.
struct CascadeCase {
  const char* name;
  QRect anchor;
  QSize size;
  bool rtl;
  int step_before;
  std::optional<QRect> available;
  QPoint expected;
};

}  // namespace

// Each step moves 56 pixels down and 56 sideways, left when right to left. From (800, 100) the
// first step gives 800 - 56 = 744 and 100 + 56 = 156; with step_before 2 the offset is 3 * 56 =
// 168, giving (632, 268). After eight steps the offset starts again at 56.
TEST(WindowCascade, PlacementTable) {
  const QRect screen(0, 0, 1600, 1000);
  // A place that does not fit restarts near the area's edge. On the left, 50 - 56 = -6 becomes 80;
  // the next steps give 80 + 56 = 136 and then 80 - 56 = 24. On the right, 1000 + 56 + 600 = 1656
  // exceeds 1600. At the bottom, 600 + 56 + 400 = 1056 exceeds 1000, so only y restarts. The 1500
  // wide anchor overflows at 156 + 1500 = 1656, though the 600 wide window alone would fit.
  const std::vector<CascadeCase> cases = {
      {"right to left steps left and down", {800, 100, 600, 400}, {600, 400}, true, 0, screen, {744, 156}},
      {"left to right steps right", {800, 100, 600, 400}, {600, 400}, false, 0, screen, {856, 156}},
      {"third step", {800, 100, 600, 400}, {600, 400}, true, 2, screen, {632, 268}},
      {"ninth window starts again at one step",
       {800, 100, 600, 400},
       {600, 400},
       true,
       8,
       screen,
       {744, 156}},
      {"off the left edge restarts at 80", {50, 100, 600, 400}, {600, 400}, true, 0, screen, {80, 156}},
      {"off the left edge, step mod 3 = 2", {50, 100, 600, 400}, {600, 400}, true, 1, screen, {136, 212}},
      {"off the left edge, step mod 3 = 0", {50, 100, 600, 400}, {600, 400}, true, 2, screen, {24, 268}},
      {"off the right edge", {1000, 100, 600, 400}, {600, 400}, false, 0, screen, {80, 156}},
      {"off the bottom restarts from the top", {800, 600, 600, 400}, {600, 400}, true, 0, screen, {744, 80}},
      {"wider anchor decides the width", {100, 100, 1500, 400}, {600, 400}, false, 0, screen, {80, 156}},
      {"larger than the area sits at 8, 8", {100, 100, 2000, 1200}, {2000, 1200}, false, 0, screen, {8, 8}},
      {"area not at the origin",
       {1900, 100, 600, 400},
       {600, 400},
       true,
       0,
       QRect(1600, 0, 1600, 1000),
       {1844, 156}},
      {"no screen: the stepped place", {50, 100, 600, 400}, {600, 400}, true, 0, std::nullopt, {-6, 156}},
  };
  for (const CascadeCase& c : cases) {
    // A fresh copy for each row, because cascade_position advances the counter it is given.
    int step = c.step_before;
    EXPECT_EQ(WindowManager::cascade_position(c.anchor, c.size, c.rtl, step, c.available), c.expected)
        << c.name;
    // The counter goes up by exactly one even when the offset wraps: 8 becomes 9, not 1.
    EXPECT_EQ(step, c.step_before + 1) << c.name;
  }
}

TEST(WindowCycling, IndexTable) {
  struct Case {
    int count, current;
    bool forward;
    int expected;
  };
  // Fewer than two windows gives -1, meaning no target. Otherwise the index wraps at both ends: 2
  // forward of 3 gives 0, and 0 backward gives 2. An unknown current window, -1, counts as index
  // 0, so forward gives 1 and backward 2.
  for (const Case& c : std::vector<Case>{{1, 0, true, -1},
                                         {0, -1, true, -1},
                                         {2, 0, true, 1},
                                         {2, 0, false, 1},
                                         {3, 2, true, 0},
                                         {3, 0, false, 2},
                                         {3, -1, true, 1},
                                         {3, -1, false, 2}}) {
    EXPECT_EQ(WindowManager::cycle_index(c.count, c.current, c.forward), c.expected)
        << c.count << " windows from " << c.current << (c.forward ? " forward" : " backward");
  }
}

// Plain widgets are enough here, since the registry's order, hiding and cycling do not depend on a
// document.
TEST(WindowRegistry, CyclesVisibleWindowsAndRestoresEveryHiddenOne) {
  WindowManager manager;
  QWidget* last_active = nullptr;
  manager.set_last_active_window = [&](QWidget* w) { last_active = w; };
  QWidget a, b, c;
  for (QWidget* w : {&a, &b, &c}) {
    manager.register_window(w);
    w->show();
  }
  // Registering a again must neither add a second entry nor move it to the end, because cycling
  // follows this order.
  manager.register_window(&a);
  EXPECT_EQ(manager.windows(), (QList<QWidget*>{&a, &b, &c})) << "registered once, in order";

  EXPECT_EQ(manager.cycle_window(&a), &b);
  // Backward from the first window wraps round to the last one.
  EXPECT_EQ(manager.cycle_window(&a, false), &c);
  EXPECT_EQ(last_active, &c);

  manager.hide_window(&a);
  manager.hide_window(&c);
  EXPECT_EQ(manager.visible_window_count(), 1);
  EXPECT_EQ(manager.cycle_window(&b), nullptr) << "one visible window: nothing to cycle to";
  EXPECT_EQ(manager.windows().size(), 3) << "hidden windows stay registered";

  // Both hidden windows come back, although c was hidden after a; the argument only decides which
  // is activated last.
  manager.restore_hidden_windows(&a);
  EXPECT_TRUE(a.isVisible());
  EXPECT_TRUE(c.isVisible());
  EXPECT_EQ(last_active, &a) << "the preferred window ends on top";
  manager.hide_window(&b);
  manager.restore_hidden_windows();
  EXPECT_EQ(last_active, &b) << "without a preference the last hidden one";

  QWidget stranger;
  stranger.show();
  manager.hide_window(&stranger);
  EXPECT_EQ(manager.windows().size(), 4) << "hiding registers an unknown window";
}

// Paths are resolved against the current folder before they are compared, so the test changes that
// folder and asks by relative names.
TEST_F(WindowTest, FindsAWindowByARelativePathButNeverAHiddenOne) {
  WindowManager manager;
  TolvanDocsApp* first = new_window();
  TolvanDocsApp* second = new_window();
  for (TolvanDocsApp* w : {first, second}) {
    manager.register_window(w);
    w->show();
  }
  tmp.mkdir("sub");
  const QString a = make_pdf("sub/a.pdf");
  const QString b = make_pdf("b.pdf");
  first->load_pdf_file(a);
  second->load_pdf_file(b);
  const QString before = QDir::currentPath();
  QDir::setCurrent(tmp.file("sub"));
  // From inside sub, "../sub/./a.pdf" leads back to sub/a.pdf, which the first window shows.
  EXPECT_EQ(manager.find_window_with_document("../sub/./a.pdf"), first);
  EXPECT_EQ(manager.find_window_with_document("../b.pdf"), second);
  EXPECT_EQ(manager.find_window_with_document("c.pdf"), nullptr);
  EXPECT_EQ(manager.find_window_with_document(""), nullptr);
  manager.hide_window(first);
  // Here "a.pdf" is the file found above under a longer name, so the null result comes from hiding
  // the window and not from the path.
  EXPECT_EQ(manager.find_window_with_document("a.pdf"), nullptr);
  // The current folder belongs to the whole process and would carry over into later tests. The
  // checks above are EXPECTs, which do not return early, so this line is reached even when one
  // fails.
  QDir::setCurrent(before);
}

TEST_F(WindowTest, OpeningIntoAWindowThatShowsADocumentMakesANewWindow) {
  WindowManager manager;
  // With 3000 by 2000 available, one step from the first window's place stays inside the area, so
  // the expected offset is exactly 56 and no restart applies.
  manager.available_geometry = [](QWidget*, QWidget*) {
    return std::optional<QRect>(QRect(0, 0, 3000, 2000));
  };
  DocumentOpener opener(&manager);
  // The opener gets new windows through the manager. The factory passes each one to the fixture's
  // adopt before returning it.
  manager.window_factory = [this] {
    auto* w = new TolvanDocsApp;
    adopt(w);
    return w;
  };
  TolvanDocsApp* first = new_window();
  first->set_registry(&manager);
  first->set_opener(&opener);
  manager.register_window(first);
  // Far enough from the left edge for a step to the left: 1200 - 56 = 1144.
  first->move(1200, 200);
  first->show();
  drain();

  // A window on its home page loads the file itself.
  const QString a = make_pdf("a.pdf");
  // Null means that no new window was made, not that opening failed; the next check tells the two
  // apart.
  EXPECT_EQ(opener.open_document(first, {}, a), nullptr);
  ASSERT_TRUE(first->document_pane()->pdf_controller()->has_document());
  first->document_pane()->add_predefined_text("Placed note");
  ASSERT_TRUE(first->document_pane()->pdf_controller()->has_changes());
  // Remembered so that the end of the test can show that opening b neither removed nor added text
  // in this window.
  const int texts = wintest::count_type(first->document_pane()->scene(), VeskTextItem::Type);

  const QString b = make_pdf("b.pdf", 3);
  // The same call now returns the new window, because first is occupied. A null result or another
  // widget type ends the test at the assertion below.
  auto* second = dynamic_cast<TolvanDocsApp*>(opener.open_document(first, {}, b));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  drain();
  EXPECT_EQ(second->document_pane()->pdf_controller()->current_file_path(), b);
  EXPECT_EQ(second->document_pane()->pdf_controller()->page_count(), 3);
  EXPECT_EQ(second->opener(), &opener) << "the new window shares the opener";
  EXPECT_EQ(second->registry(), &manager);
  EXPECT_EQ(manager.windows(), (QList<QWidget*>{first, second}));
  EXPECT_EQ(second->frameGeometry().left(), first->frameGeometry().left() - 56) << "cascaded to the left";
  EXPECT_TRUE(prompter.messages().empty()) << "no question about the first window's changes";

  // The first window keeps its document, its text and its changes.
  EXPECT_EQ(first->document_pane()->pdf_controller()->current_file_path(), a);
  EXPECT_TRUE(first->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(wintest::count_type(first->document_pane()->scene(), VeskTextItem::Type), texts);
  // The note belongs to the first window's document and must not turn up in the new one.
  EXPECT_EQ(wintest::count_type(second->document_pane()->scene(), VeskTextItem::Type), 0);

  // A case folder that does not exist makes no window.
  EXPECT_EQ(manager.open_case_folder_in_new_window({}, tmp.file("no-such-folder"), first), nullptr);
  EXPECT_EQ(manager.windows().size(), 2);
}

// An empty file is refused, in the user's language, by the window it was
// opened from; no window is made for it, and the open document stays.
TEST_F(WindowTest, AnEmptyFileIsRefusedByTheWindowItWasOpenedFrom) {
  // Written before any window is built, because the title and message expected below are Hebrew
  // literals.
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "he"}});
  WindowManager manager;
  DocumentOpener opener(&manager);
  // A working factory is needed for the test to mean anything: without one, no window could appear
  // whether or not the file was refused.
  manager.window_factory = [this] {
    auto* w = new TolvanDocsApp;
    adopt(w);
    return w;
  };
  TolvanDocsApp* first = new_window();
  first->set_registry(&manager);
  first->set_opener(&opener);
  manager.register_window(first);
  first->show();
  drain();
  const QString empty = tmp.write("empty.pdf", QByteArray());
  const QString expected = first->t("An error occurred while loading the file:") + "\n" +
                           QStringLiteral("קובץ PDF לא תקין או ריק");

  // Into a window on its home page, and from a window that shows a document.
  EXPECT_EQ(opener.open_document(first, {}, empty), nullptr);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.messages().back().text, expected);
  EXPECT_FALSE(first->document_pane()->pdf_controller()->has_document());

  const QString a = make_pdf("a.pdf");
  // The refusal left first on its home page, so this file loads into it and sets up the second
  // half.
  opener.open_document(first, {}, a);
  ASSERT_TRUE(first->document_pane()->pdf_controller()->has_document());
  EXPECT_EQ(opener.open_document(first, {}, empty), nullptr);
  drain();
  // Messages add up over the test: one from the home page attempt and one from this attempt.
  ASSERT_EQ(prompter.messages().size(), 2u);
  EXPECT_EQ(prompter.messages().back().title, QStringLiteral("שגיאה"));
  EXPECT_EQ(prompter.messages().back().text, expected);
  // The message must belong to the window the user acted in, even though a valid file would have
  // opened in another one.
  EXPECT_EQ(prompter.messages().back().parent, first);
  EXPECT_EQ(manager.windows(), QList<QWidget*>{first});
  EXPECT_EQ(first->document_pane()->pdf_controller()->current_file_path(), a);
}
