// The appendix dialog and its widgets: card naming, de-duplication of files,
// renumbering after a delete, the page total and the preview (contents pages
// included), cached page counts, the case file picker and the drop zone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QUrl>

#include "core/ui/display_text.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"
#include "translations/translation_manager.h"
#include "views/dialogs/appendix_dialog.h"

using namespace appendix_dialog;
using testpdf::PdfBuilder;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// The seam is built from prompter, so prompter must be declared before it. Members go in reverse
// order: the temporary folder first, then the seam, and the prompter last, when nothing routed
// through the seam can still need it.
class AppendixDialogTest : public ::testing::Test {
 protected:
  // fade_ms is a static shared by every row in the process, so a value set here would outlast the
  // test. TearDown puts 150 back for the tests that follow.
  void SetUp() override { FileRowWidget::fade_ms = 0; }
  void TearDown() override { FileRowWidget::fade_ms = 150; }

  // Writes a PDF with the given number of pages, labelled p1, p2 and so on, into the test's folder
  // and hands back its path. The page totals below rest on this number.
  QString pdf(const QString& name, int pages) {
    PdfBuilder b;
    for (int i = 0; i < pages; ++i) b.labelled_page(QStringLiteral("p%1").arg(i + 1));
    return b.write(tmp.file(name));
  }
  // The data is PNG whatever the name says, so "b.jpg" in the picker test holds PNG bytes.
  // EXPECT_TRUE is used because gtest's ASSERT macros need a function that returns void.
  QString image(const QString& name) {
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString path = tmp.file(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
  }
  // Sets just the document's page count; the translator, the case id and the case file provider
  // keep their defaults. Tests that need one of these set it on the returned copy.
  AppendixDialogOptions options(int pages = 10) {
    AppendixDialogOptions o;
    o.document_pages = pages;
    return o;
  }
  // Reads what stands in the editor, untouched. get_data().appendix_name can differ from it, since
  // a blank editor falls back to another name there.
  static QString name_of(const AppendixItemWidget* card) { return card->name_edit->toPlainText(); }

  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
};

}  // namespace

TEST_F(AppendixDialogTest, CardsAreNamedFromTheirFirstFileUnlessTyped) {
  AppendixDialog dialog(nullptr, {}, options());
  ASSERT_EQ(dialog.appendix_widgets.size(), 1);
  AppendixItemWidget* first = dialog.appendix_widgets[0];
  EXPECT_EQ(first->badge->text(), "1");
  // 10 document pages plus 1 contents page. The dialog starts with one empty card, and that card
  // adds no cover page to the total.
  EXPECT_EQ(dialog.total_pages(), 11) << "the document and its contents page";
  EXPECT_EQ(first->get_data().appendix_name, "Appendix 1");

  // The first file fills the untouched name, with its suffix cut off. The photo added next must
  // not replace it, although the user has typed nothing.
  first->add_files({pdf("Lease agreement.pdf", 3)});
  first->add_files({image("photo.png")});
  EXPECT_EQ(name_of(first), "Lease agreement");

  AppendixItemWidget* typed = dialog.add_appendix();
  typed->name_edit->setPlainText("My exhibit");
  typed->add_files({image("scan.png")});
  EXPECT_EQ(name_of(typed), "My exhibit");
  // The fallback happens when the data is read: three spaces count as no name, so the card reports
  // "scan" from scan.png.
  typed->name_edit->setPlainText("   ");
  EXPECT_EQ(typed->get_data().appendix_name, "scan") << "a blank name falls back to the first file's name";

  // A card with files costs a cover page plus the pages of its files, and an image is one page.
  // That gives 10 + 1 + 5 + 2 = 18, the number that must also end the summary label.
  EXPECT_EQ(dialog.total_pages(), 10 + 1 + (1 + 3 + 1) + (1 + 1));
  // "&" in a button's key is shown, not taken as a shortcut mark.
  EXPECT_EQ(dialog.save_button->text(), QString::fromUtf8("✓ Save && Create"));
  EXPECT_TRUE(QKeySequence::mnemonic(dialog.save_button->text()).isEmpty());
  EXPECT_TRUE(dialog.summary_label->text().endsWith(" 18"));
}

TEST_F(AppendixDialogTest, TheSameFileShowsOnceAlsoThroughALink) {
  AppendixDialogOptions english = options();
  // A key that is not in the table comes back as itself, so a missing translation would show up as
  // the key in the compared text.
  english.translate = [](const QString& key) { return TranslationManager::table_for("en").value(key, key); };
  AppendixDialog dialog(nullptr, {}, english);
  AppendixItemWidget* card = dialog.appendix_widgets[0];
  const QString file = pdf("exhibit.pdf", 2);
  const QString link = tmp.file("link.pdf");
  ASSERT_TRUE(QFile::link(file, link));
  card->add_files({file, file});
  // Neither path equals the first one as a string: one is a link and the other goes through "/./".
  // The card must therefore compare the files that paths lead to, not their spelling.
  card->add_files({link, tmp.path() + "/./exhibit.pdf"});
  EXPECT_EQ(card->files.size(), 1);
  EXPECT_EQ(card->counter->text(), "1 file");
  // The card was given four paths to a file of 2 pages. Counting each of them would give 8.
  EXPECT_EQ(card->get_data().page_count, 2);
}

// A card's file count takes its noun's form: "קובץ אחד", never "1 קבצים".
TEST_F(AppendixDialogTest, TheFileCountTakesTheFormOfItsNumber) {
  // Arabic has a dual, so two files are one word without a digit. Putting a number before a single
  // plural form cannot produce all three rows.
  const struct {
    const char* language;
    const char* one;
    const char* two;
  } rows[] = {{"he", "קובץ אחד", "2 קבצים"}, {"en", "1 file", "2 files"}, {"ar", "ملف واحد", "ملفان"}};
  const QString a = pdf("a.pdf", 1);
  const QString b = pdf("b.pdf", 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    AppendixDialogOptions o = options();
    // The language code is copied into the lambda as a QString, so the translator stays valid
    // however late the dialog calls it.
    o.translate = [code = QString::fromLatin1(row.language)](const QString& key) {
      return TranslationManager::table_for(code).value(key, key);
    };
    AppendixDialog dialog(nullptr, {}, o);
    AppendixItemWidget* card = dialog.appendix_widgets[0];
    card->add_files({a});
    EXPECT_EQ(card->counter->text(), QString::fromUtf8(row.one));
    card->add_files({b});
    EXPECT_EQ(card->counter->text(), QString::fromUtf8(row.two));
    // Going back from two files to one must bring the singular back, so the counter has to be
    // worked out again on removal as well as on adding.
    card->remove_file(b);
    EXPECT_EQ(card->counter->text(), QString::fromUtf8(row.one));
  }
}

TEST_F(AppendixDialogTest, DeletingACardRenumbersTheOthersAndEmptyCardsAreLeftOut) {
  AppendixDialog dialog(nullptr, {}, options(10));
  dialog.appendix_widgets[0]->add_files({pdf("a.pdf", 3)});
  dialog.add_appendix()->add_files({image("b.png")});
  dialog.add_appendix()->add_files({pdf("c.pdf", 2)});
  dialog.add_appendix();  // stays empty

  // The card's delete asks first; closing the question deletes nothing.
  prompter.answer_dialog(0);
  dialog.appendix_widgets[1]->request_delete();
  EXPECT_EQ(dialog.appendix_widgets.size(), 4);
  // Answers are queued before the call that opens the dialog, because request_delete() asks its
  // question and acts on the reply before it returns. The cast relies on the next dialog being the
  // delete question.
  prompter.answer_dialog(1,
                         [](QObject* o) { static_cast<DeleteAppendixDialog*>(o)->delete_button->click(); });
  dialog.appendix_widgets[1]->request_delete();
  ASSERT_EQ(dialog.appendix_widgets.size(), 3);
  // With b.png's card gone, c.pdf's card moves from 3 to 2 and the empty one from 4 to 3. Empty
  // cards keep a badge number in the dialog.
  EXPECT_EQ(dialog.appendix_widgets[1]->badge->text(), "2");
  EXPECT_EQ(dialog.appendix_widgets[2]->badge->text(), "3");

  // Four cards less the deleted one and the empty one leave a and c. index counts from 0 over the
  // items returned, so c has index 1 while the preview calls it Appendix 2.
  const QList<AppendixItem> items = dialog.get_items();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].appendix_name, "a");
  EXPECT_EQ(items[1].appendix_name, "c");
  EXPECT_EQ(items[1].index, 1);
  // Appendix a takes a cover and 3 pages, c a cover and 2 pages, so the total is 18. The last
  // range of the preview, 17-18, has to end on the same number.
  EXPECT_EQ(dialog.total_pages(), 10 + 1 + 4 + 3);
  const QStringList preview = dialog.preview_text().split('\n');
  EXPECT_TRUE(preview.contains("Pages 1-10: Original document (if exists)"));
  EXPECT_TRUE(preview.contains("Page 11: Appendix table of contents"));
  EXPECT_TRUE(preview.contains("Page 12: Appendix 1 Title"));
  EXPECT_TRUE(preview.contains("Pages 13-15: a"));
  EXPECT_TRUE(preview.contains("Page 16: Appendix 2 Title"));
  EXPECT_TRUE(preview.contains("Pages 17-18: c"));
}

TEST_F(AppendixDialogTest, ManyAppendicesCountTheirSecondContentsPage) {
  AppendixDialog dialog(nullptr, {}, options(1));
  // The same PDF goes into ten cards. De-duplication works within a card, so each of them still
  // keeps its file.
  const QString one = pdf("one.pdf", 1);
  dialog.appendix_widgets[0]->add_files({one});
  for (int i = 1; i < 10; ++i) dialog.add_appendix()->add_files({one});
  // Ten entries no longer fit on one contents page. The second page pushes every cover down by
  // one, so a wrong count here would make all the later page numbers wrong.
  EXPECT_EQ(dialog.contents_pages(), 2);
  // 1 document page, 2 contents pages and ten times a cover plus one page make 23. The cover of
  // appendix n is on page 4 + 2 * (n - 1), which is page 22 for the tenth.
  EXPECT_EQ(dialog.total_pages(), 1 + 2 + 10 * 2);
  const QStringList preview = dialog.preview_text().split('\n');
  EXPECT_TRUE(preview.contains("Pages 2-3: Appendix table of contents"));
  EXPECT_TRUE(preview.contains("Page 4: Appendix 1 Title"));
  EXPECT_TRUE(preview.contains("Page 22: Appendix 10 Title"));
}

TEST_F(AppendixDialogTest, PendingItemsReloadWithoutFilesThatAreGone) {
  const QString kept = pdf("kept.pdf", 2);
  const QString gone = pdf("gone.pdf", 1);
  AppendixItem item;
  item.appendix_name = "Kept";
  item.files = {{kept, "kept.pdf", 2}, {gone, "gone.pdf", 1}};
  // The file is removed after the item was made and before the dialog opens, so the item still
  // names it, as when a file disappears between two openings of the dialog.
  ASSERT_TRUE(QFile::remove(gone));
  AppendixDialog dialog(nullptr, {item}, options());
  ASSERT_EQ(dialog.appendix_widgets.size(), 1);
  EXPECT_EQ(dialog.appendix_widgets[0]->files, QStringList{kept});
  EXPECT_EQ(name_of(dialog.appendix_widgets[0]), "Kept");

  // A title of blanks falls back to the default, and both title fields of the settings must carry
  // that same text.
  dialog.contents_title_edit->setText("  ");
  const AppendixSettings settings = dialog.get_settings();
  EXPECT_EQ(settings.appendix_contents_title, "Appendices Index");
  EXPECT_EQ(settings.toc_title, "Appendices Index");
  EXPECT_EQ(settings.title_font_size, 36);
  EXPECT_EQ(settings.content_font_size, 12);
}

TEST_F(AppendixDialogTest, PageCountsAreReadOncePerFileVersion) {
  const QString file = pdf("counted.pdf", 3);
  const QString broken = tmp.write("broken.pdf", testpdf::corrupt_pdf_bytes());
  AppendixDialog dialog(nullptr, {}, options());
  AppendixItemWidget* card = dialog.appendix_widgets[0];
  card->add_files({file, broken});
  EXPECT_EQ(card->get_data().page_count, 3 + 1) << "a PDF that cannot be opened counts as one page";
  // The number of opens is a running count, so it is noted once the files have been counted and
  // compared later, not checked against a fixed value.
  const int opens = file_page_count_opens();
  // Twenty name changes stand in for typing. The total read afterwards is 10 + 1 + a cover + 4 =
  // 16, and it must come from the counts already held.
  for (int i = 0; i < 20; ++i) card->name_edit->setPlainText(QStringLiteral("name %1").arg(i));
  EXPECT_EQ(dialog.total_pages(), 10 + 1 + 1 + 4);
  EXPECT_EQ(file_page_count_opens(), opens) << "typing reopens no file";

  // A changed file is counted afresh.
  PdfBuilder().numbered_pages(5).write(tmp.file("counted.pdf"));
  // ReadWrite keeps the content, where WriteOnly alone would empty the file. The time is moved 60
  // seconds ahead so that it differs for certain, even if both writes fall within one tick of the
  // file system's clock.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  f.close();
  EXPECT_EQ(card->get_data().page_count, 5 + 1);
}

TEST_F(AppendixDialogTest, CasePickerOffersOnlyPlaceableFilesThatStillExist) {
  const QString a = pdf("a.pdf", 1);
  const QString b = image("b.jpg");
  const QString c = pdf("c.pdf", 1);
  const QString word = tmp.write("d.docx", "word");
  const CaseFileProvider provider = [&](const QString& id) {
    EXPECT_EQ(id, "case-7");
    return QList<AppendixCaseFile>{
        {"a.pdf", a, "pdf"}, {"b.jpg", b, "image"}, {"d.docx", word, "word"}, {"c.pdf", c, "pdf"}};
  };
  CaseAttachmentPickerDialog picker("case-7", provider, {});
  // The Word file gets no row, so the rows are a.pdf, b.jpg and c.pdf, and index 2 below means
  // c.pdf.
  ASSERT_EQ(picker.list->count(), 3);
  EXPECT_EQ(picker.list->item(1)->text(), QString::fromUtf8("🖼️  ") + ui_text::isolate_name("b.jpg"));

  // Nothing is ticked yet, so this shows the message and the picker can still be used for the
  // selection that follows.
  picker.add_selected();
  EXPECT_EQ(prompter.last_message().text, "Select at least one file");
  picker.list->item(0)->setCheckState(Qt::Checked);
  picker.list->item(2)->setCheckState(Qt::Checked);
  // a.pdf is deleted after it was ticked. Existence has to be checked again when the selection is
  // taken, and the remaining file is still accepted.
  ASSERT_TRUE(QFile::remove(a));
  picker.add_selected();
  EXPECT_EQ(picker.selected_paths, QStringList{c});
  EXPECT_EQ(picker.result(), QDialog::Accepted);

  CaseAttachmentPickerDialog empty("case-7", [](const QString&) { return QList<AppendixCaseFile>{}; }, {});
  // isHidden() is used because this picker is never shown: isVisible() is false for every child of
  // a window that is not on screen, whatever the widget's own state.
  EXPECT_TRUE(empty.list->isHidden());
  EXPECT_FALSE(empty.empty_label->isHidden());

  // The card offers the case only when the dialog has both a case and a provider.
  AppendixDialog without(nullptr, {}, options());
  EXPECT_TRUE(without.appendix_widgets[0]->case_button_empty->isHidden());
  AppendixDialogOptions with = options();
  with.case_id = "case-7";
  with.case_files = provider;
  AppendixDialog dialog(nullptr, {}, with);
  dialog.show();
  EXPECT_TRUE(dialog.appendix_widgets[0]->case_button_empty->isVisible());
  // The card opens the picker itself, so the script ticks row 1, b.jpg, from inside the dialog.
  // The path must then end up in the card like one added by hand.
  prompter.answer_dialog(1, [&](QObject* o) {
    auto* p = static_cast<CaseAttachmentPickerDialog*>(o);
    p->list->item(1)->setCheckState(Qt::Checked);
    p->add_selected();
  });
  dialog.appendix_widgets[0]->add_files_from_case();
  EXPECT_EQ(dialog.appendix_widgets[0]->files, QStringList{b});
}

// In a Hebrew or right-to-left dialog a file name with digits keeps its own order, in
// the case picker's rows (the picker is right to left in every language) and in a
// card's file rows; in an English card laid out left to right it is shown as it is.
TEST_F(AppendixDialogTest, FileNamesKeepTheirOwnOrderInARightToLeftDialog) {
  // Hebrew letters beside digits and dots are a mix that bidirectional text layout can reorder on
  // screen, so this name would show a missing isolation.
  const QString ruling = pdf(QString::fromUtf8("החלטה 12.03.2026.pdf"), 1);
  const QString name = QFileInfo(ruling).fileName();
  const CaseFileProvider provider = [&](const QString&) {
    return QList<AppendixCaseFile>{{name, ruling, "pdf"}};
  };
  const QString isolated = ui_text::isolate_name(name);
  // Either a Hebrew dialog or a right-to-left card is enough to isolate the name. The plain form
  // is left for English laid out left to right.
  const struct {
    const char* language;
    Qt::LayoutDirection card;
    QString shown;
  } rows[] = {{"en", Qt::LeftToRight, name},
              {"en", Qt::RightToLeft, isolated},
              {"he", Qt::LeftToRight, isolated},
              {"he", Qt::RightToLeft, isolated}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.language) + (row.card == Qt::RightToLeft ? " rtl" : " ltr"));
    const AppendixTranslator t = [code = QString::fromLatin1(row.language)](const QString& key) {
      return TranslationManager::table_for(code).value(key, key);
    };
    CaseAttachmentPickerDialog picker("case-7", provider, t);
    ASSERT_EQ(picker.list->count(), 1);
    EXPECT_EQ(picker.list->item(0)->text(), QString::fromUtf8("📄  ") + isolated);

    // The direction is set before the row is built with this card as its parent. The row is
    // declared after the card and so destroyed first, which keeps the parent from deleting a child
    // that lives on the stack.
    QWidget card;
    card.setLayoutDirection(row.card);
    FileRowWidget file_row(ruling, 1, &card, t);
    QStringList labels;
    for (const QLabel* label : file_row.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(row.shown)) << labels.join(" | ").toStdString();
  }
}

TEST_F(AppendixDialogTest, DropZoneTakesOnlyPdfsAndImages) {
  // A folder whose name ends in .pdf shows that the suffix alone does not make a path acceptable.
  const QString folder = tmp.mkdir("folder.pdf");
  struct Case {
    QString path;
    bool accepted;
  };
  // The files named here are not created, so accepted() judges them by suffix, in capitals or not.
  // The folder does exist and is refused.
  const std::vector<Case> cases = {{tmp.file("a.pdf"), true},  {tmp.file("B.JPG"), true},
                                   {tmp.file("c.tiff"), true}, {tmp.file("d.docx"), false},
                                   {tmp.file("e.txt"), false}, {folder, false}};
  for (const Case& c : cases)
    EXPECT_EQ(DropZoneWidget::accepted({c.path}).size(), c.accepted ? 1 : 0) << c.path.toStdString();

  DropZoneWidget zone({}, nullptr, true);
  QSignalSpy dropped(&zone, &DropZoneWidget::files_dropped);
  QMimeData mime;
  // One usable file is enough for the drag to be accepted and the zone to light up. The drop then
  // passes on a.pdf and leaves out the Word file.
  mime.setUrls({QUrl::fromLocalFile(tmp.file("a.pdf")), QUrl::fromLocalFile(tmp.file("d.docx"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  zone.take_drag_enter(&enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(zone.highlighted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  zone.take_drop(&drop);
  EXPECT_FALSE(zone.highlighted());
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_EQ(dropped[0][0].toStringList(), QStringList{tmp.file("a.pdf")});

  QMimeData word;
  word.setUrls({QUrl::fromLocalFile(tmp.file("d.docx")), QUrl::fromLocalFile(folder)});
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &word, Qt::LeftButton, Qt::NoModifier);
  zone.take_drag_enter(&refused);
  EXPECT_FALSE(refused.isAccepted());

  // A pick through "All Files" is still limited to what the bundle can place.
  prompter.answer_paths({tmp.file("notes.txt"), tmp.file("B.JPG")});
  // A left press opens the file picker, which takes the queued paths. sendEvent() delivers at
  // once, so the second signal is already recorded when it returns, and a pick arrives through the
  // same signal as a drop.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&zone, &press);
  ASSERT_EQ(dropped.size(), 2);
  EXPECT_EQ(dropped[1][0].toStringList(), QStringList{tmp.file("B.JPG")});
  EXPECT_TRUE(prompter.calls().back().file.filter.contains("All Files (*.*)"));
}
