/*
 * Drives the text library dialog through its public calls and checks its saved and recent lists,
 * its signals and the widgets of its rows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "views/dialogs/text_library_dialog.h"

TEST(TextLibrary, ProtectedTextsHaveNoDeleteAndDeletingTakesBothLists) {
  TextLibraryDialog dialog(nullptr, {"Date", "both", "mine"}, {"both", "recent"}, {"Date"});
  int deletes = 0;
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == "Text library delete") ++deletes;
  EXPECT_EQ(deletes, 2 + 2);  // "both" and "mine" saved; "both" and "recent" recent

  QSignalSpy changed(&dialog, &TextLibraryDialog::texts_changed);
  dialog.delete_text("both");
  EXPECT_EQ(dialog.saved_texts(), (QStringList{"Date", "mine"}));
  EXPECT_EQ(dialog.recent_texts(), QStringList{"recent"});
  // Trimmed, this is "mine", which is already saved: it is neither added twice nor moved to the
  // front, where a new text goes.
  dialog.add_text("  mine ");
  EXPECT_EQ(dialog.saved_texts(), (QStringList{"Date", "mine"}));  // order unchanged
  dialog.add_text("new");
  EXPECT_EQ(dialog.saved_texts().first(), "new");
  dialog.add_text("   ");
  // Four calls since the spy was set up, but only three signals.
  EXPECT_EQ(changed.count(), 3);

  QSignalSpy insert(&dialog, &TextLibraryDialog::insert_requested);
  dialog.use_text("mine");
  ASSERT_EQ(insert.count(), 1);
  EXPECT_EQ(insert[0][0].toString(), "mine");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(TextLibrary, RowsShowTextsThatLookLikeMarkupAsTheyAre) {
  const QString markup = "<b>Cohen</b> & <i>Levi</i>";
  TextLibraryDialog dialog(nullptr, {markup}, {markup}, {});
  int rows = 0;
  for (QLabel* label : dialog.findChildren<QLabel*>("textLibraryRowText")) {
    ++rows;
    EXPECT_EQ(label->text(), markup);
    // text() returns the same string even when a label renders it as rich text, so only the format
    // proves that the tags are shown literally.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(rows, 2);  // the saved and the recent tab
}
