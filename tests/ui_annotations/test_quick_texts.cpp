/*
 * Checks the short texts a user can place on a page, from the saved and recent lists through the
 * menu to the items on the page, and the index map that follows pages through edits. The lists are
 * plain fields of TextController and are read and written under its data_dir, so a test that
 * touches the files points this at a temporary folder first. The bar and delete tests use the
 * controller's static functions, while size and bold act on the text being edited. The page map
 * needs none of this: its maps are built from page counts and then chained or inverted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "annotation_fixture.h"
#include "controllers/pdf/overlay_page_map.h"
#include "controllers/text_controller.h"
#include "platform/atomic_file.h"
#include "translations/translation_manager.h"
#include "views/vesk_text_item.h"

namespace {
// Counting starts at 1, so the last entry is the prefix followed by n.
QStringList numbered(const QString& prefix, int n) {
  QStringList out;
  for (int i = 1; i <= n; ++i) out << prefix + QString::number(i);
  return out;
}
}  // namespace

TEST(QuickTexts, RecentListTrimsMovesToFrontAndKeepsTwenty) {
  QTemporaryDir dir;
  TextController ctl;
  ctl.data_dir = dir.path();
  ctl.recent_texts.clear();
  ctl.save_recent_text("  first ");
  ctl.save_recent_text("second");
  // The first entry was saved with spaces around it and trimmed, so this one counts as the same
  // text. It moves to the front and is not added twice.
  ctl.save_recent_text("first");
  EXPECT_EQ(ctl.recent_texts, (QStringList{"first", "second"}));
  // Twenty new texts fill the list, which pushes out both older ones and leaves the last one
  // saved, t20, at the front.
  for (const QString& s : numbered("t", 20)) ctl.save_recent_text(s);
  EXPECT_EQ(ctl.recent_texts.size(), 20);
  EXPECT_EQ(ctl.recent_texts.first(), "t20");
  EXPECT_FALSE(ctl.recent_texts.contains("second"));
  ctl.save_recent_text("   ");
  EXPECT_EQ(ctl.recent_texts.first(), "t20");

  // The file is the user's, in the data folder, as a UTF-8 array with indent 2.
  TextController reread;
  // A second controller has nothing in memory from the first, so a match shows that each save had
  // already reached the disk.
  reread.data_dir = dir.path();
  EXPECT_EQ(reread.load_recent_texts(), ctl.recent_texts);
  ctl.save_recent_text(QStringLiteral("שלום"));
  QByteArray bytes;
  ASSERT_TRUE(platform::read_file(QDir(dir.path()).filePath("recent_texts.json"), bytes));
  EXPECT_TRUE(bytes.startsWith("[\n  \"שלום\""));
}

TEST(QuickTexts, MissingOrBrokenSavedFileGivesTranslatedDefaults) {
  QTemporaryDir dir;
  // The defaults are translated, so the language is fixed before their texts are compared.
  translation_manager.set_language("en");
  TextController ctl;
  ctl.data_dir = dir.path();
  EXPECT_EQ(ctl.load_predefined_texts(),
            (QStringList{"Table of Contents", "Statement of Claim Appendices", "Signature", "Date"}));
  // This is valid JSON but an object, not an array, so the four defaults are used just as for a
  // missing file.
  platform::write_file_atomic(QDir(dir.path()).filePath("predefined_texts.json"), "{\"not\": 1}");
  EXPECT_EQ(ctl.load_predefined_texts().size(), 4);
  ctl.save_predefined_texts({"mine"});
  EXPECT_EQ(ctl.load_predefined_texts(), QStringList{"mine"});
  // Recent texts have no defaults: without a file the list is simply empty.
  EXPECT_TRUE(ctl.load_recent_texts().isEmpty());
}

TEST(QuickTexts, MenuTakesEightSavedAndFiveRecentWithoutRepeats) {
  QStringList saved = numbered("s", 10);
  QStringList recent{"s1", "r1", "s2", "r2", "r3"};
  const auto entries = TextController::quick_menu_entries(saved, recent);
  // The first eight of the ten saved texts are taken. From the recent list s1 and s2 are already
  // there, which leaves r1, r2 and r3: 8 + 3 = 11.
  ASSERT_EQ(entries.size(), 11);
  EXPECT_EQ(entries[7].text, "s8");
  EXPECT_EQ(entries[8].text, "r1");
  EXPECT_EQ(entries[10].text, "r3");

  const QString long43 = QString(43, QChar('x'));
  const QString exact42 = QString(42, QChar(0x05D0));
  const auto labels = TextController::quick_menu_entries({long43, exact42, "  ", "x"}, {});
  // The blank text is dropped, so four inputs give three entries.
  ASSERT_EQ(labels.size(), 3);
  // A label holds at most 42 characters. One of 43 is cut to 39 plus three dots, while the entry's
  // text stays whole, so the shortening never reaches the page.
  EXPECT_EQ(labels[0].label, QString(39, QChar('x')) + "...");
  EXPECT_EQ(labels[0].text, long43);
  EXPECT_EQ(labels[1].label, exact42);

  TextController ctl;
  QMenu menu;
  ctl.predefined_texts = saved;
  ctl.recent_texts = recent;
  ctl.rebuild_quick_menu(&menu, nullptr, nullptr);
  ASSERT_EQ(menu.actions().size(), 13);  // 11 texts, a separator and the library
  EXPECT_TRUE(menu.actions()[11]->isSeparator());
  ctl.predefined_texts.clear();
  ctl.recent_texts.clear();
  ctl.rebuild_quick_menu(&menu, nullptr, nullptr);
  // Rebuilding clears the earlier 13 actions. With both lists empty, a single disabled entry
  // remains in place of the texts.
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_FALSE(menu.actions()[0]->isEnabled());

  // An "&" in a user's text is shown, not taken for a shortcut marker, and the
  // entry places the text as it was saved.
  QString placed;
  ctl.predefined_texts = {"Cohen & Sons"};
  ctl.rebuild_quick_menu(
      &menu, [&](const QString& text) { placed = text; }, nullptr);
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(menu.actions()[0]->text(), "Cohen && Sons");
  EXPECT_EQ(menu.actions()[0]->toolTip(), "Cohen & Sons");
  menu.actions()[0]->trigger();
  EXPECT_EQ(placed, "Cohen & Sons");
}

// Each default is protected both as its key and as its translation, so it is recognised in
// whichever form a list holds it.
TEST(QuickTexts, ProtectedTextsHoldKeysAndTranslations) {
  TextController ctl;
  const QStringList prot = ctl.protected_predefined_texts();
  for (const QString& key : TextController::DEFAULT_PREDEFINED_KEYS) {
    EXPECT_TRUE(prot.contains(key));
    EXPECT_TRUE(prot.contains(translation_manager.translate(key)));
  }
}

TEST(TextTools, BarStatesAndToggle) {
  // The first argument is a precondition: when it is false the bar stays hidden even though the
  // other two are true. Once it holds, either of the others is enough.
  EXPECT_FALSE(AnnotationController::text_bar_should_show(false, true, true));
  EXPECT_TRUE(AnnotationController::text_bar_should_show(true, true, false));
  EXPECT_TRUE(AnnotationController::text_bar_should_show(true, false, true));
  EXPECT_FALSE(AnnotationController::text_bar_should_show(true, false, false));
  using R = AnnotationController::ToggleResult;
  // `pinned` is passed in and changed by the call: Show sets it and Hide clears it. Without a
  // document nothing is toggled.
  bool pinned = false;
  EXPECT_EQ(AnnotationController::toggle_text_bar(false, false, pinned, false), R::NeedDocument);
  EXPECT_EQ(AnnotationController::toggle_text_bar(true, false, pinned, false), R::Show);
  EXPECT_TRUE(pinned);
  EXPECT_EQ(AnnotationController::toggle_text_bar(true, true, pinned, true), R::Show);  // a text is selected
  EXPECT_TRUE(pinned);
  EXPECT_EQ(AnnotationController::toggle_text_bar(true, true, pinned, false), R::Hide);
  EXPECT_FALSE(pinned);
}

TEST(TextTools, DeleteLeavesEditedTextsUnlessForcedAndFormattingFollowsTheRules) {
  FakeAnnotationWindow window;
  window.lay_out(1);
  TextController texts;
  AnnotationController ctl(&window, &texts);
  auto* a = texts.add_text_to_page(window.scene, window.pages[0], "a", 18, Qt::AlignLeft);
  auto* b = texts.add_text_to_page(window.scene, window.pages[0], "b", 18, Qt::AlignLeft);
  auto* editing = texts.add_text_to_page(window.scene, window.pages[0], "c", 18, Qt::AlignLeft);
  a->setSelected(true);
  b->setSelected(true);
  editing->start_editing();
  // The counter is reset so that adding the texts does not count. Deleting two texts together must
  // then report a single change.
  window.changes = 0;
  EXPECT_TRUE(AnnotationController::delete_selected_text_items(window.scene, &window));
  EXPECT_EQ(a->scene(), nullptr);
  EXPECT_EQ(b->scene(), nullptr);
  EXPECT_EQ(editing->scene(), window.scene);
  EXPECT_EQ(window.changes, 1);

  // The size steps start from the size rounded to whole points, halves to even.
  struct Step {
    double size;
    bool larger;
    double expected;
  };
  // The 18.5 smaller case is the telling one: it rounds to the even 18 and steps down to 16,
  // whereas rounding halves up would start from 19. Likewise 17.5 becomes 18 and also gives 16.
  const Step steps[] = {{18.4, true, 20},  {18.5, true, 20},  {19.5, true, 22}, {20.5, true, 22},
                        {17.5, false, 16}, {18.5, false, 16}, {7, false, 6}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.size << (step.larger ? " larger" : " smaller"));
    QFont f = editing->font();
    f.setPointSizeF(step.size);
    editing->setFont(f);
    EXPECT_TRUE(step.larger ? ctl.increase_selected_text_size() : ctl.decrease_selected_text_size());
    EXPECT_EQ(editing->font().pointSizeF(), step.expected);
  }
  EXPECT_TRUE(ctl.toggle_selected_text_bold());
  // Bold is applied as ExtraBold, so code that compares the weight with QFont::Bold for equality
  // would miss it.
  EXPECT_EQ(editing->font().weight(), QFont::ExtraBold);
  EXPECT_TRUE(editing->annotation_record()["bold"].toBool());
  EXPECT_TRUE(ctl.toggle_selected_text_bold());
  EXPECT_EQ(editing->font().weight(), QFont::Normal);

  EXPECT_TRUE(ctl.delete_selected_text_item());  // the button ends edit mode and removes it
  EXPECT_EQ(editing->scene(), nullptr);
  // With no text left to act on, the call reports false.
  EXPECT_FALSE(ctl.delete_selected_text_item());
}

TEST(OverlayPageMap, DeleteInsertMoveAndCompose) {
  // The repeated 1 and the out-of-range 9 have no effect, so pages 1 and 3 go. Pages 0, 2 and 4
  // close up to 0, 1 and 2, and an index past the old count maps to nothing.
  const auto del = OverlayPageMap::after_delete(5, {3, 1, 1, 9});
  EXPECT_EQ(del(0), 0);
  EXPECT_EQ(del(1), std::nullopt);
  EXPECT_EQ(del(2), 1);
  EXPECT_EQ(del(3), std::nullopt);
  EXPECT_EQ(del(4), 2);
  EXPECT_EQ(del(5), std::nullopt);

  // Two pages go in before index 1, so page 0 stays and the pages from 1 on shift by two.
  const auto ins = OverlayPageMap::after_insert(3, 1, 2);
  EXPECT_EQ(ins(0), 0);
  EXPECT_EQ(ins(1), 3);
  EXPECT_EQ(ins(2), 4);
  EXPECT_EQ(OverlayPageMap::after_insert(3, 99, 2)(2), 2);  // appended

  // Take page 0 out and put it at index 2, then page 2 back to 0.
  const auto moved = OverlayPageMap::after_moves(4, {{0, 2}});
  EXPECT_EQ(moved(0), 2);
  EXPECT_EQ(moved(1), 0);
  EXPECT_EQ(moved(2), 1);
  EXPECT_EQ(moved(3), 3);
  // Moves apply in order, and the second one's indexes refer to the order left by the first. That
  // is why {2, 0} undoes {0, 2}.
  const auto back = OverlayPageMap::after_moves(4, {{0, 2}, {2, 0}});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back(i), i);

  // The second map must be built for the page count the first one leaves, here 3. Page 4 becomes 2
  // and then 3 behind the inserted page, while a deleted page stays without a place.
  const auto both = del.then(OverlayPageMap::after_insert(3, 0, 1));
  EXPECT_EQ(both(4), 3);
  EXPECT_EQ(both(1), std::nullopt);

  // The way back, for an undo: the pages left go to their old places.
  EXPECT_EQ(del.new_page_count(), 3);
  // The inverse swaps the two page counts and sends 0, 1 and 2 back to 0, 2 and 4.
  const auto undel = del.inverse();
  EXPECT_EQ(undel.old_page_count(), 3);
  EXPECT_EQ(undel.new_page_count(), 5);
  EXPECT_EQ(undel(0), 0);
  EXPECT_EQ(undel(1), 2);
  EXPECT_EQ(undel(2), 4);
  const auto unmoved = moved.inverse();
  // The result can be dereferenced unchecked because a move never drops a page.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unmoved(*moved(i)), i);
  EXPECT_EQ(ins.inverse()(1), std::nullopt) << "an inserted page had no place before";
}
