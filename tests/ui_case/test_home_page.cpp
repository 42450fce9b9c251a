// The home page filled from the work-context store and the recent files.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/home_controller.h"
#include "platform/clock.h"
#include "support/temp_folder.h"
#include "views/home/matter_home_widget.h"

using testsupport::TempFolder;

namespace {

sw::WorkContextEntry entry(const QString& kind, const QString& name, const QString& document = QString()) {
  sw::WorkContextEntry e;
  e.kind = kind;
  e.label = name;
  if (kind == sw::WORK_CONTEXT_KIND_CASE) e.case_id = name;
  if (!document.isEmpty()) e.document_path = document;
  return e;
}

QStringList row_labels(QVBoxLayout* rows) {
  QStringList labels;
  for (int i = 0; i < rows->count(); ++i)
    if (QWidget* row = rows->itemAt(i)->widget())
      labels << row->findChild<QPushButton*>("matterRecentButton")->text();
  return labels;
}

class HomePageTest : public ::testing::Test {
 protected:
  HomePageTest()
      : home_(nullptr),
        store_(temp_.file("work_context.json")),
        controller_({[this] { return &home_; }, [this] { return with_store_ ? &store_ : nullptr; },
                     [this] { return recent_; }, [this](const QStringList& files) { recent_ = files; },
                     nullptr}) {}

  TempFolder temp_;
  MatterHomeWidget home_;
  sw::WorkContextStore store_;
  bool with_store_ = true;
  QStringList recent_;
  HomeController controller_;
};

TEST_F(HomePageTest, CasesAmongTheRecentEntriesAtMostEightAndExistingFilesAtMostFive) {
  for (int i = 0; i < 15; ++i) {
    if (i % 3 == 2)
      store_.save_last(entry("document", QStringLiteral("doc%1").arg(i),
                             temp_.write(QStringLiteral("d%1.pdf").arg(i), "x")));
    else
      store_.save_last(entry("case", QStringLiteral("case%1").arg(i)));
  }
  for (int i = 0; i < 7; ++i) recent_ << temp_.write(QStringLiteral("r%1.pdf").arg(i), "x");
  QFile::remove(recent_[1]);
  QFile::remove(recent_[3]);
  controller_.refresh();

  EXPECT_EQ(row_labels(home_.work_recent_container),
            QStringList({"case13", "case12", "case10", "case9", "case7", "case6", "case4", "case3"}));
  EXPECT_EQ(row_labels(home_.recent_files_container),
            QStringList({"r0.pdf", "r2.pdf", "r4.pdf", "r5.pdf", "r6.pdf"}));
  EXPECT_FALSE(home_.continue_card->isHidden());
  EXPECT_EQ(home_.continue_work_hint->text(), "doc14");
}

TEST_F(HomePageTest, WithoutABridgeOnlyRecentFilesShow) {
  store_.save_last(entry("case", "c1"));
  recent_ << temp_.write("a.pdf", "x");
  with_store_ = false;
  controller_.refresh();
  EXPECT_TRUE(home_.continue_card->isHidden());
  EXPECT_TRUE(home_.work_recent_title->isHidden());
  EXPECT_EQ(row_labels(home_.recent_files_container), QStringList({"a.pdf"}));
}

TEST_F(HomePageTest, DeletedLastDocumentAndRemovedLastCaseHideTheCard) {
  const QString doc = temp_.write("gone.pdf", "x");
  store_.save_last(entry("document", "gone.pdf", doc));
  QFile::remove(doc);
  controller_.refresh();
  EXPECT_TRUE(home_.continue_card->isHidden());

  store_.save_last(entry("case", "c1"));
  controller_.refresh();
  EXPECT_FALSE(home_.continue_card->isHidden());
  QSignalSpy removing(&home_, &MatterHomeWidget::entry_remove_requested);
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
  home_.recent_files_container->itemAt(1)->widget()->findChild<QPushButton*>("matterRecentButton")->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), recent_[1]);

  const QString a = recent_[0];
  controller_.remove_pdf_recent(a);
  EXPECT_EQ(recent_, QStringList({temp_.file("b.pdf")}));
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_EQ(row_labels(home_.recent_files_container), QStringList({"b.pdf"}));
}

}  // namespace
