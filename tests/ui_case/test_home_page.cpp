// The home page filled from the work-context store and the recent files.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/home_controller.h"
#include "core/ui/display_text.h"
#include "platform/clock.h"
#include "support/temp_folder.h"
#include "translations/translation_manager.h"
#include "views/home/matter_home_widget.h"

using testsupport::TempFolder;

namespace {

// The kind decides which fields are filled: a case entry uses its name as both label and case_id,
// and document_path is set only when a path is passed.
sw::WorkContextEntry entry(const QString& kind, const QString& name, const QString& document = QString()) {
  sw::WorkContextEntry e;
  e.kind = kind;
  e.label = name;
  if (kind == sw::WORK_CONTEXT_KIND_CASE) e.case_id = name;
  if (!document.isEmpty()) e.document_path = document;
  return e;
}

// Reads the labels back from the built row widgets in layout order, so a test sees what the page
// shows and not what the controller meant to show. Layout items without a widget are skipped; each
// widget must hold a matterRecentButton child, because the result of findChild is dereferenced
// unchecked.
QStringList row_labels(QVBoxLayout* rows) {
  QStringList labels;
  for (int i = 0; i < rows->count(); ++i)
    if (QWidget* row = rows->itemAt(i)->widget())
      labels << row->findChild<QPushButton*>("matterRecentButton")->text();
  return labels;
}

class HomePageTest : public ::testing::Test {
 protected:
  // The controller reaches the page, the store and the list through lambdas that capture this, so
  // a test can change recent_ or with_store_ between two refreshes and the next call sees it. The
  // page gets no translator, so it shows text keys as they are.
  HomePageTest()
      : home_(nullptr),
        store_(temp_.file("work_context.json")),
        controller_({[this] { return &home_; }, [this] { return with_store_ ? &store_ : nullptr; },
                     [this] { return recent_; }, [this](const QStringList& files) { recent_ = files; },
                     nullptr}) {}

  // Declared before store_, whose file lies in this folder: members are built in the order of
  // declaration.
  TempFolder temp_;
  MatterHomeWidget home_;
  sw::WorkContextStore store_;
  // Set to false, the store getter returns null, which is how a test plays a window that has no
  // bridge.
  bool with_store_ = true;
  // The controller reads this list and also replaces it through the setter lambda, so a test finds
  // the result of a removal here.
  QStringList recent_;
  HomeController controller_;
};

TEST_F(HomePageTest, CasesAmongTheRecentEntriesAtMostEightAndExistingFilesAtMostFive) {
  // Entries 2, 5, 8, 11 and 14 are documents and the other ten are cases. The eight newest
  // entries, 14 to 7, hold only five cases, so eight case rows appear only if documents are left
  // out before the list is cut.
  for (int i = 0; i < 15; ++i) {
    if (i % 3 == 2)
      store_.save_last(entry("document", QStringLiteral("doc%1").arg(i),
                             temp_.write(QStringLiteral("d%1.pdf").arg(i), "x")));
    else
      store_.save_last(entry("case", QStringLiteral("case%1").arg(i)));
  }
  // Seven files less the two deleted ones leave r0, r2, r4, r5 and r6. Cutting to five first would
  // have kept r0 to r4 and shown just three rows.
  for (int i = 0; i < 7; ++i) recent_ << temp_.write(QStringLiteral("r%1.pdf").arg(i), "x");
  QFile::remove(recent_[1]);
  QFile::remove(recent_[3]);
  controller_.refresh();

  EXPECT_EQ(row_labels(home_.work_recent_container),
            QStringList({"case13", "case12", "case10", "case9", "case7", "case6", "case4", "case3"}));
  EXPECT_EQ(row_labels(home_.recent_files_container),
            QStringList({"r0.pdf", "r2.pdf", "r4.pdf", "r5.pdf", "r6.pdf"}));
  EXPECT_FALSE(home_.continue_card->isHidden());
  // The card follows the entry saved last, whatever its kind: 14 % 3 is 2, so that is a document,
  // although documents get no row in the list above.
  EXPECT_EQ(home_.continue_work_hint->text(), "doc14");
}

TEST_F(HomePageTest, WithoutABridgeOnlyRecentFilesShow) {
  store_.save_last(entry("case", "c1"));
  recent_ << temp_.write("a.pdf", "x");
  // The case stays in store_; only the getter's answer changes, so the card and the title must
  // hide because no store is offered.
  with_store_ = false;
  controller_.refresh();
  EXPECT_TRUE(home_.continue_card->isHidden());
  EXPECT_TRUE(home_.work_recent_title->isHidden());
  EXPECT_EQ(row_labels(home_.recent_files_container), QStringList({"a.pdf"}));
}

TEST_F(HomePageTest, DeletedLastDocumentAndRemovedLastCaseHideTheCard) {
  const QString doc = temp_.write("gone.pdf", "x");
  store_.save_last(entry("document", "gone.pdf", doc));
  // The file goes before the refresh, so the entry is still in the store and it is the refresh
  // that has to notice the missing document.
  QFile::remove(doc);
  controller_.refresh();
  EXPECT_TRUE(home_.continue_card->isHidden());

  // A case entry names no file, so once it is the last entry the card comes back although the
  // deleted document was saved before it.
  store_.save_last(entry("case", "c1"));
  controller_.refresh();
  EXPECT_FALSE(home_.continue_card->isHidden());
  QSignalSpy removing(&home_, &MatterHomeWidget::entry_remove_requested);
  // Passes the row's signal on to the controller, which removes the entry and refills the page
  // itself: the checks below follow without another refresh.
  QObject::connect(&home_, &MatterHomeWidget::entry_remove_requested,
                   [this](const sw::WorkContextEntry& e) { controller_.remove_work_recent(e); });
  home_.work_recent_container->itemAt(0)->widget()->findChild<QToolButton*>()->click();
  EXPECT_EQ(removing.size(), 1);
  EXPECT_TRUE(home_.continue_card->isHidden());
  EXPECT_TRUE(home_.work_recent_widget->isHidden());
}

TEST_F(HomePageTest, RemovingARecentFileKeepsTheFile) {
  recent_ << temp_.write("a.pdf", "x") << temp_.write("b.pdf", "x");
  controller_.refresh();
  QSignalSpy opened(&home_, &MatterHomeWidget::file_open_requested);
  // Clicks the second row, so that a page always reporting its first file would fail the path
  // comparison below.
  home_.recent_files_container->itemAt(1)->widget()->findChild<QPushButton*>("matterRecentButton")->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), recent_[1]);

  // Copied before the removal, because the setter replaces recent_ and recent_[0] would then be
  // b.pdf.
  const QString a = recent_[0];
  controller_.remove_pdf_recent(a);
  EXPECT_EQ(recent_, QStringList({temp_.file("b.pdf")}));
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_EQ(row_labels(home_.recent_files_container), QStringList({"b.pdf"}));
}

TEST_F(HomePageTest, AnOriginalAndItsCaseCopyShowTheirFolders) {
  // Two files share the name brief.pdf and need their folder to be told apart; notes.pdf is unique
  // and stays bare, although it lies in Inbox as well.
  recent_ << temp_.write("Inbox/brief.pdf", "x") << temp_.write("Levi v. Acme/brief.pdf", "y")
          << temp_.write("Inbox/notes.pdf", "z");
  controller_.refresh();
  EXPECT_EQ(row_labels(home_.recent_files_container),
            QStringList({"brief.pdf  ·  Inbox", "brief.pdf  ·  Levi v. Acme", "notes.pdf"}));
}

// A page in a right-to-left language, or laid out right to left as the window is in
// every language, keeps each case and file name in its own order ("החלטה 12.03.2026.pdf"
// would read "pdf.12.03.2026 החלטה"); an English page laid out left to right shows them as they are.
TEST_F(HomePageTest, NamesKeepTheirOwnOrderOnARightToLeftPage) {
  const QString ruling = QString::fromUtf8("החלטה 12.03.2026.pdf");
  const QString folder = QString::fromUtf8("תיק 7");
  store_.save_last(entry("case", folder));
  recent_ << temp_.write(QStringLiteral("Inbox/") + ruling, "x") << temp_.write(folder + "/" + ruling, "y")
          << temp_.write(QString::fromUtf8("נספח 7.pdf"), "z");
  const auto n = [](const QString& name) { return ui_text::isolate_name(name); };
  const QStringList isolated_cases{n(folder)};
  // Name and folder are isolated one by one with the separator outside, so neither can reorder the
  // other.
  const QStringList isolated_files{n(ruling) + "  ·  " + n("Inbox"), n(ruling) + "  ·  " + n(folder),
                                   n(QString::fromUtf8("נספח 7.pdf"))};
  const struct {
    const char* language;
    Qt::LayoutDirection page;
    QStringList cases;
    QStringList files;
  } rows[] = {
      {"en",
       Qt::LeftToRight,
       {folder},
       {ruling + "  ·  Inbox", ruling + "  ·  " + folder, QString::fromUtf8("נספח 7.pdf")}},
      {"en", Qt::RightToLeft, isolated_cases, isolated_files},
      {"he", Qt::LeftToRight, isolated_cases, isolated_files},
      {"he", Qt::RightToLeft, isolated_cases, isolated_files},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.language) + (row.page == Qt::RightToLeft ? " rtl" : " ltr"));
    home_.setLayoutDirection(row.page);
    // An unknown key comes back as itself. The language code is captured by value, so the function
    // does not depend on this turn of the loop if the page keeps it.
    home_.retranslate_ui([code = QString::fromLatin1(row.language)](const QString& key) {
      return TranslationManager::table_for(code).value(key, key);
    });
    controller_.refresh();
    EXPECT_EQ(row_labels(home_.work_recent_container), row.cases);
    EXPECT_EQ(row_labels(home_.recent_files_container), row.files);
  }
}

TEST(HomePageTitle, StandsOnTheSideOfTheSubtitleInEveryLanguage) {
  // Gives the side the text is really drawn on: a left alignment mirrors to the right when the
  // text itself, not the widget, runs right to left. The mask drops the vertical and absolute
  // bits, which would otherwise spoil the comparison.
  const auto drawn = [](const QLabel* label) {
    return QStyle::visualAlignment(label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                   label->alignment()) &
           (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
  };
  for (const char* code : {"he", "ar", "en"}) {
    SCOPED_TRACE(code);
    const QString language = QString::fromLatin1(code);
    MatterHomeWidget home(
        [language](const QString& key) { return TranslationManager::table_for(language).value(key, key); });
    // The page is right to left even for English, so the expected left side for "en" must come
    // from the text's direction.
    home.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(drawn(home.welcome_title), drawn(home.welcome_subtitle));
    EXPECT_EQ(drawn(home.welcome_title), language == "en" ? Qt::AlignLeft : Qt::AlignRight);
  }
}

// The function works on path text alone, as none of these files is created. Names are compared
// without regard to case but shown as spelled, and only names that collide get a folder: the last
// part of it, or the whole path when those parts are equal too.
TEST(HomePageLabels, EqualNamesTable) {
  struct Case {
    const char* name;
    QStringList paths;
    QStringList labels;
  };
  const Case cases[] = {
      {"distinct names", {"/a/x.pdf", "/b/y.pdf"}, {"x.pdf", "y.pdf"}},
      {"equal names, folders differ",
       {"/a/x.pdf", "/case/x.pdf", "/a/y.pdf"},
       {"x.pdf  ·  a", "x.pdf  ·  case", "y.pdf"}},
      {"names equal but for case", {"/a/Brief.pdf", "/b/brief.pdf"}, {"Brief.pdf  ·  a", "brief.pdf  ·  b"}},
      {"folder names equal too: the whole folder",
       {"/one/docs/x.pdf", "/two/docs/x.pdf"},
       {"x.pdf  ·  /one/docs", "x.pdf  ·  /two/docs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatterHomeWidget::recent_file_labels(c.paths), c.labels);
  }
}

TEST_F(HomePageTest, AFileGoneSinceThePageWasFilledIsMarkedAtItsClick) {
  recent_ << temp_.write("gone.pdf", "x") << temp_.write("kept.pdf", "y");
  controller_.refresh();
  QSignalSpy opened(&home_, &MatterHomeWidget::file_open_requested);
  QSignalSpy missing(&home_, &MatterHomeWidget::missing_file_requested);
  auto* gone =
      home_.recent_files_container->itemAt(0)->widget()->findChild<QPushButton*>("matterRecentButton");
  // No refresh follows, so the row still looks normal and the click itself has to check that the
  // file exists.
  QFile::remove(recent_[0]);
  gone->click();
  EXPECT_EQ(opened.size(), 0);
  ASSERT_EQ(missing.size(), 1);
  EXPECT_EQ(missing[0][0].toString(), recent_[0]);
  // Read through the pointer taken before the click: the row is marked in place, not rebuilt.
  EXPECT_EQ(gone->text(), "gone.pdf  (Home recent file missing)");
  EXPECT_TRUE(gone->property("missing").toBool());

  // The continue card: a document entry whose file went the same way.
  const QString doc = temp_.write("draft.pdf", "x");
  store_.save_last(entry("document", "draft.pdf", doc));
  controller_.refresh();
  QSignalSpy continued(&home_, &MatterHomeWidget::continue_requested);
  QSignalSpy entry_missing(&home_, &MatterHomeWidget::missing_entry_requested);
  // Deleted after the refresh that showed the card, so the button is still there to be clicked on
  // a missing file.
  QFile::remove(doc);
  home_.continue_work_button->click();
  EXPECT_EQ(continued.size(), 0);
  ASSERT_EQ(entry_missing.size(), 1);
  EXPECT_EQ(home_.continue_work_hint->text(), "draft.pdf  (Home recent file missing)");
}

}  // namespace
