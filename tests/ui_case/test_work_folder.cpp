// Where file dialogs start: the folder of a document just built from files,
// else the active case's folder, else the folder of the case that owns the
// open document, else the document's own; and a document built from files
// tells the case side about its source and redraws the context bar.
#include <QImage>

#include "bridge_fixture.h"
#include "core/ui/display_text.h"
#include "smart_workspace/application/workspace_service.h"
#include "views/context_bar.h"

using bridgetest::BridgeTest;
using bridgetest::drain;

namespace {

QString write_image(const QString& path) {
  QImage image(120, 80, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

}  // namespace

TEST_F(BridgeTest, FileDialogsStartInTheActiveCaseThenInTheOwnerCaseFolder) {
  TolvanDocsApp* w = new_window();
  const QString active_case = make_case(w, "cases/Active");
  const QString owner_case = make_case(w, "cases/Owner");
  const QString loose = make_pdf("loose/brief.pdf");
  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
  open(w, loose);
  ASSERT_EQ(shown(w), loose);
  ASSERT_FALSE(bridge(w).active_workspace_id());

  struct Case {
    const char* name;
    std::optional<QString> active;
    bool owned;  // the loose document linked to the owner case
    bool active_folder_gone;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"no case: the document's folder", std::nullopt, false, false, docs.file("loose")},
      {"the active case's folder", active_case, false, false, docs.file("cases/Active")},
      {"the owner case's folder", std::nullopt, true, false, docs.file("cases/Owner")},
      {"the active case before the owner", active_case, true, false, docs.file("cases/Active")},
      {"an active case without its folder: the owner's", active_case, true, true, docs.file("cases/Owner")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owned) service(w).link_document(owner_case, loose);
    if (c.active_folder_gone) {
      ASSERT_TRUE(QDir().rename(docs.file("cases/Active"), docs.file("cases/Active-moved")));
    }
    bridge(w).set_active_workspace_id(c.active);
    EXPECT_EQ(w->get_default_work_folder(), c.expected);

    // Save As proposes the document's name in that folder.
    prompter.answer_path(QString());
    EXPECT_FALSE(w->save_pdf(true));
    EXPECT_EQ(prompter.calls().back().file.directory, QDir(c.expected).filePath("brief.pdf"));
    if (c.active_folder_gone) {
      ASSERT_TRUE(QDir().rename(docs.file("cases/Active-moved"), docs.file("cases/Active")));
    }
  }

  // A document just built from files keeps its source's folder first, even with a case active.
  bridge(w).set_active_workspace_id(active_case);
  docs.mkdir("scans");
  w->document_pane()->insert_images_into_document(
      QStringList{make_pdf("scans/scanned.pdf"), write_image(docs.file("scans/page.png"))});
  drain();
  ASSERT_TRUE(w->document_pane()->pdf_controller()->current_file_path().isEmpty());
  EXPECT_EQ(w->get_default_work_folder(), docs.file("scans"));
}

TEST_F(BridgeTest, ADocumentBuiltFromFilesTellsTheCaseSideAndRedrawsTheContextBar) {
  // With a case active, the case stays shown and the bar names no previous document.
  {
    TolvanDocsApp* w = new_window();
    const QString case_id = make_case(w, "cases/Levi");
    docs.mkdir("scans");
    const QString inside = make_pdf("cases/Levi/lease.pdf");
    open(w, inside);
    ASSERT_EQ(bridge(w).active_workspace_id(), case_id);
    ASSERT_EQ(w->case_side()->context().context_bar()->document_label->text(),
              ui_text::isolate_name("lease.pdf"));

    w->document_pane()->insert_images_into_document(
        QStringList{write_image(docs.file("scans/one.png")), write_image(docs.file("scans/two.png"))});
    drain();
    ASSERT_TRUE(w->document_pane()->pdf_controller()->has_document());
    EXPECT_TRUE(w->document_pane()->pdf_controller()->current_file_path().isEmpty()) << "a document built in memory";
    EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
    EXPECT_NE(w->case_side()->context().context_bar()->document_label->text(),
              ui_text::isolate_name("lease.pdf"))
        << "the bar left the previous document";
    EXPECT_TRUE(
        w->case_side()->context().context_bar()->details_label->text().contains(QString::number(w->document_pane()->pdf_controller()->page_count())))
        << w->case_side()->context().context_bar()->details_label->text().toStdString();
  }
  // Without a case, the source is handled as an opened document.
  {
    TolvanDocsApp* w = new_window();
    const QString loose = make_pdf("loose/first.pdf");
    answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
    open(w, loose);
    ASSERT_EQ(bridge(w).pending_file_path(), loose);
    const QString source = make_pdf("letters/source.pdf");  // makes the folder for the scan too
    SeenPrompt seen;
    answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE, &seen);
    w->document_pane()->insert_images_into_document(QStringList{source, write_image(docs.file("letters/scan.png"))});
    drain();
    ASSERT_TRUE(w->document_pane()->pdf_controller()->has_document());
    EXPECT_EQ(w->document_pane()->pdf_controller()->page_count(), 2);
    EXPECT_TRUE(seen.asked) << "the source's case is decided like an opened document's";
    EXPECT_EQ(bridge(w).pending_file_path(), source);
    EXPECT_NE(w->case_side()->context().context_bar()->document_label->text(),
              ui_text::isolate_name("first.pdf"));
  }
}
