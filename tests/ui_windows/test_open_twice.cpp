// One file, one live copy: opening a file that a window already shows, or
// holds parked in a tab, brings that window and tab forward instead of opening
// a second copy whose save would silently replace the first one's.
#include <QDir>
#include <QFile>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_manager.h"
#include "platform/process_runner.h"
#include "window_fixture.h"

using wintest::drain;

namespace {

// The value only needs to name some case: opening it in the holder moves memo.pdf out of the pane
// and into a parked tab.
const QString kCase = QStringLiteral("0123456789abcdef0123456789abcdef");

// The three routes by which a path reaches a window. The switch in the test runs each through its
// own entry point, so a check placed in just one of them would fail the other rows.
enum class Open { FileOpen, SearchHit, Deadline };
enum class Where { Live, ParkedTab };

// One row of the table: where the first copy sits, who asks for the file, by which route and under
// which spelling of its path.
struct OpenTwiceCase {
  const char* name;
  Where held;        // how the first window holds the file
  bool from_second;  // asked in a second window (else in the holding window)
  Open how;
  const char* asked_as;  // how the path is named: "same", "link", "dotted" or "word"
};

class OpenTwiceTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fixed, large area keeps window placement independent of the screen the test runs on.
    manager.available_geometry = [](QWidget*, QWidget*) {
      return std::optional<QRect>(QRect(0, 0, 3000, 2000));
    };
    // No row should get this far. If a second copy were given a window, the factory would supply a
    // real one and the window count would show it.
    manager.window_factory = [this] {
      auto* w = new TolvanDocsApp;
      adopt(w);
      return w;
    };
    // Records the window last reported as active, which is how the test sees that the holder was
    // brought forward.
    manager.set_last_active_window = [this](QWidget* w) { last_active = w; };
  }
  // Registration matters as much as the opener: copies() walks manager.windows(), so a document in
  // an unregistered window would not be counted.
  TolvanDocsApp* managed_window() {
    TolvanDocsApp* w = new_window();
    w->set_registry(&manager);
    w->set_opener(&opener);
    manager.register_window(w);
    w->show();
    return w;
  }
  // Every copy of path open anywhere: shown in a window or parked in a tab.
  int copies(const QString& path) const {
    // Canonical paths resolve links and dot segments, so one file counts as one whatever name it
    // was opened by. The file must exist, because Qt returns an empty canonical path for a missing
    // one.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (QWidget* widget : manager.windows()) {
      auto* w = qobject_cast<TolvanDocsApp*>(widget);
      if (w->document_pane()->pdf_controller()->has_document() &&
          QFileInfo(w->document_pane()->pdf_controller()->current_file_path()).canonicalFilePath() == wanted)
        ++n;
      // A session counts only while its parked record still has a controller with a document. The
      // live document was counted from the pane above.
      for (const CaseSession& tab : w->case_tabs()->sessions())
        if (tab.parked && tab.parked->pdf_controller && tab.parked->pdf_controller->has_document() &&
            QFileInfo(tab.parked->pdf_controller->current_file_path()).canonicalFilePath() == wanted)
          ++n;
    }
    return n;
  }

  WindowManager manager;
  // Declared after manager because it is built from manager's address; it is also destroyed first.
  DocumentOpener opener{&manager};
  QWidget* last_active = nullptr;
};

}  // namespace

TEST_F(OpenTwiceTest, AFileOpenAnywhereIsBroughtForwardNotOpenedAgain) {
  const std::vector<OpenTwiceCase> cases = {
      {"File > Open of the shown file", Where::Live, false, Open::FileOpen, "same"},
      {"File > Open in a second window", Where::Live, true, Open::FileOpen, "same"},
      {"File > Open through a link to it", Where::Live, true, Open::FileOpen, "link"},
      {"File > Open of its Word original", Where::Live, true, Open::FileOpen, "word"},
      {"search hit in a second window", Where::Live, true, Open::SearchHit, "dotted"},
      {"search hit on the shown file", Where::Live, false, Open::SearchHit, "same"},
      {"deadline document in a second window", Where::Live, true, Open::Deadline, "same"},
      {"File > Open of a file parked in a tab", Where::ParkedTab, true, Open::FileOpen, "same"},
      {"search hit on a file parked in this window's tab", Where::ParkedTab, false, Open::SearchHit, "same"},
  };
  for (const OpenTwiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one temporary folder, so each gets a subfolder named after it: "File > Open of
    // the shown file" becomes "File___Open_of_the_shown_file".
    const QString folder = tmp.mkdir(QString::fromLatin1(c.name).replace(' ', '_').replace('>', '_'));
    const QString doc = folder + "/memo.pdf";
    testpdf::PdfBuilder().numbered_pages(3).write(doc);
    // A second document with two uses: it pushes memo.pdf into a parked tab, or it occupies the
    // asking window so that window is not on its home page.
    const QString other = folder + "/other.pdf";
    testpdf::PdfBuilder().numbered_pages(1).write(other);

    TolvanDocsApp* holder = managed_window();
    holder->load_pdf_file(doc);
    drain();
    // The unsaved note marks this copy. Reading the file again from disk would lose it.
    holder->document_pane()->add_predefined_text("Unsaved note");
    ASSERT_TRUE(holder->document_pane()->pdf_controller()->has_changes());
    // Taken before any parking, so the later comparison also proves that a parked copy came back
    // as the same object.
    PDFController* first_copy = holder->document_pane()->pdf_controller();
    if (c.held == Where::ParkedTab) {
      holder->case_tabs()->open_case(kCase, other);
      drain();
      ASSERT_EQ(QFileInfo(holder->document_pane()->pdf_controller()->current_file_path()).fileName(), "other.pdf");
      ASSERT_EQ(copies(doc), 1) << "parked in a tab";
    }
    TolvanDocsApp* asking = holder;
    if (c.from_second) {
      asking = managed_window();
      asking->load_pdf_file(other, true);
      drain();
    }
    // Counted after the asking window exists, so it is 1 or 2 depending on the row and any
    // increase comes from the request alone.
    const int windows_before = int(manager.windows().size());
    // Cleared so that an activation during the setup cannot pass for the one being tested.
    last_active = nullptr;

    QString asked = doc;
    const QString how = QString::fromLatin1(c.asked_as);
    if (how == "link") {
      asked = folder + "/link-to-memo.pdf";
      ASSERT_TRUE(QFile::link(doc, asked));
    } else if (how == "dotted") {
      // For a folder X this gives X/../X/./memo.pdf: the same file, but a plain string comparison
      // would not match it.
      asked = folder + "/../" + QFileInfo(folder).fileName() + "/./memo.pdf";
    } else if (how == "word") {
      asked = folder + "/memo.docx";
      // The name is given relative to the temporary folder. The Word file shares its base name
      // with the open memo.pdf, which is what ties the two together.
      tmp.write(QFileInfo(folder).fileName() + "/memo.docx", "word");
    }
    platform::RecordingProcessRunner runner;  // no LibreOffice: a conversion would fail loudly
    // Declared after runner, so the seam is undone before the runner it points to is destroyed.
    platform::ScopedSeam<platform::ProcessRunner> no_office(runner);

    switch (c.how) {
      case Open::FileOpen:
        // The answer is queued first because select_pdf asks for the path while it runs.
        prompter.answer_path(asked);
        asking->select_pdf();
        break;
      case Open::SearchHit:
        EXPECT_FALSE(asking->open_document_path(asked, true)) << "nothing new opened here";
        break;
      case Open::Deadline:
        asking->case_side()->cases().open_document_for_deadline(asked, std::nullopt, std::nullopt);
        break;
    }
    drain();

    EXPECT_EQ(int(manager.windows().size()), windows_before) << "no window made for a second copy";
    // Exactly one: 2 would mean a second copy, 0 that the first was dropped on the way.
    EXPECT_EQ(copies(doc), 1);
    EXPECT_TRUE(runner.runs().empty()) << "the Word original was not converted over the open PDF";
    EXPECT_TRUE(prompter.messages().empty()) << "no question about the unsaved note";
    EXPECT_EQ(holder->document_pane()->pdf_controller(), first_copy) << "the holder shows its own copy, not one read again";
    EXPECT_TRUE(holder->document_pane()->pdf_controller()->has_changes());
    // One note item: 0 would mean the edit was lost, 2 that it was drawn again when its tab came
    // back.
    EXPECT_EQ(wintest::count_type(holder->document_pane()->scene(), VeskTextItem::Type), 1);
    if (c.from_second) {
      EXPECT_EQ(last_active, holder) << "the holding window is brought forward";
      EXPECT_EQ(QFileInfo(asking->document_pane()->pdf_controller()->current_file_path()).fileName(), "other.pdf")
          << "the asking window keeps its document";
    }
    if (c.held == Where::ParkedTab) {
      const auto active = holder->case_tabs()->active_session();
      ASSERT_TRUE(active);
      EXPECT_EQ(active->title, "memo.pdf") << "its tab is the current one";
    }
    // The manager outlives the row, so this row's windows are closed before the next one registers
    // its own.
    windows.clear();
    drain();
  }
}

// The counterpart of the table above: a file that nobody holds must not be mistaken for an open
// one, so the request ends in a second window.
TEST_F(OpenTwiceTest, AFileNoWindowHoldsStillOpens) {
  TolvanDocsApp* first = managed_window();
  const QString a = make_pdf("a.pdf");
  const QString b = make_pdf("b.pdf");
  first->load_pdf_file(a);
  drain();
  EXPECT_EQ(WindowManager::find_document_holder(manager.windows(), b).window, nullptr);
  prompter.answer_path(b);
  first->select_pdf();
  drain();
  // Stops the test here if no window was made, since the code below takes the last registered
  // window to be the new one.
  ASSERT_EQ(manager.windows().size(), 2);
  EXPECT_EQ(copies(a), 1);
  EXPECT_EQ(copies(b), 1);
  // A window closed to the home page holds nothing any more.
  auto* second = qobject_cast<TolvanDocsApp*>(manager.windows().last());
  second->document_sessions()->reset_document_session();
  EXPECT_EQ(WindowManager::find_document_holder(manager.windows(), b).window, nullptr);
}
