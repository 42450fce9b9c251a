// The Ghostscript runner: where the program is found, the exact argument list,
// and what each failure leaves behind (the output as it was, no temporary file,
// no child process).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <atomic>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/process_runner.h"
#include "services/pdf/compression_errors.h"
#include "services/pdf/ghostscript_compression_service.h"
#include "support/fake_programs.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RecordingProcessRunner;
using testsupport::TempFolder;

namespace {

// Returns what follows the prefix in the first argument that starts with it, or a null string if
// none does. The prefix must include the equals sign: "-dJPEGQ=" on "-dJPEGQ=60" gives "60".
QString value_of(const QStringList& args, const QString& prefix) {
  for (const QString& a : args)
    if (a.startsWith(prefix)) return a.mid(prefix.size());
  return {};
}

// Lists dot files directly in the folder, without descending. The Hidden flag is needed because Qt
// leaves such names out of a listing otherwise, and a forgotten temporary file would go unnoticed.
QStringList leftovers(const QString& folder) {
  return QDir(folder).entryList(QStringList{".*"}, QDir::Files | QDir::Hidden);
}

// What a stand-in Ghostscript writes when it succeeds: a whole copy of a one-page input.
QByteArray one_page_copy() {
  // Built once, so the bytes written by the scripted program and the bytes a test later compares
  // with are the same.
  static const QByteArray bytes = testpdf::PdfBuilder().labelled_page("copy").bytes();
  return bytes;
}

// A runner whose gs writes `bytes` to its output file and exits with `code`.
void script_gs(RecordingProcessRunner& runner, QByteArray bytes, int code = 0, QByteArray err = {}) {
  runner.add_program("gs", "/usr/bin/gs");
  // The handler runs after this function has returned, so it captures its values by copy. It
  // writes the file whatever the exit code is, which gives the failure cases a partial output to
  // clean up.
  runner.on_run("/usr/bin/gs", [=](const ProcessRequest& r) {
    QFile out(value_of(r.arguments, "-sOutputFile="));
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
    return RecordingProcessRunner::exited(code, {}, err);
  });
}

}  // namespace

TEST(GhostscriptService, ArgumentListIsExact) {
  TempFolder tmp;
  const QString input = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("in.pdf"));
  RecordingProcessRunner runner;
  script_gs(runner, one_page_copy());
  GhostscriptCompressionService gs(&runner, [](const QString&) { return false; });
  // The output path goes through "out/..", and the folder "out" does not exist. The temporary file
  // is still expected directly in the test folder, so the path has to be normalised before its
  // folder is used.
  const GhostscriptResult r = gs.compress(input, tmp.file("out/../out.pdf"), 60, 110, "/screen");
  ASSERT_EQ(runner.runs().size(), 1u);
  const ProcessRequest request = runner.runs()[0];
  EXPECT_EQ(request.program, "/usr/bin/gs");
  EXPECT_EQ(request.timeout_ms, 300000);
  // The temporary name varies, so it is read from the recorded request and put back into the
  // expected list below.
  const QString temp = value_of(request.arguments, "-sOutputFile=");
  EXPECT_EQ(QFileInfo(temp).absolutePath(), tmp.path()) << "written next to the output";
  EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(".out.pdf.tmp-")) << "the hidden name the sweeps know";
  // The whole list is compared, so the order counts as well as the content, and the input comes
  // last. The dpi of 110 reaches the color and gray resolutions, while the mono resolution stays
  // at 300.
  const QStringList expected = {"-sDEVICE=pdfwrite",
                                "-dPDFSETTINGS=/screen",
                                "-dCompatibilityLevel=1.6",
                                "-dDetectDuplicateImages=true",
                                "-dCompressFonts=true",
                                "-dSubsetFonts=true",
                                "-dColorConversionStrategy=/LeaveColorUnchanged",
                                "-dAutoFilterColorImages=true",
                                "-dAutoFilterGrayImages=true",
                                "-dAutoRotatePages=/None",
                                "-dDownsampleColorImages=true",
                                "-dDownsampleGrayImages=true",
                                "-dDownsampleMonoImages=true",
                                "-dColorImageDownsampleType=/Bicubic",
                                "-dGrayImageDownsampleType=/Bicubic",
                                "-dMonoImageDownsampleType=/Subsample",
                                "-dColorImageResolution=110",
                                "-dGrayImageResolution=110",
                                "-dMonoImageResolution=300",
                                "-dJPEGQ=60",
                                "-dNOPAUSE",
                                "-dBATCH",
                                "-dQUIET",
                                "-sOutputFile=" + temp,
                                QFileInfo(input).absoluteFilePath()};
  EXPECT_EQ(request.arguments, expected);
  EXPECT_TRUE(tmp.read("out.pdf") == one_page_copy());
  EXPECT_EQ(r.original_size, QFileInfo(input).size());
  EXPECT_EQ(r.compressed_size, one_page_copy().size());
  EXPECT_TRUE(leftovers(tmp.path()).isEmpty());
}

TEST(GhostscriptService, ClampsQualityResolutionAndSettings) {
  struct Case {
    int quality, dpi;
    QString settings;
    QString q, r, s;
  };
  // Quality is held to 1..100 and resolution to 72..600: 0 and 50 become 1 and 72, 150 and 1000
  // become 100 and 600. The unknown setting "/web" falls back to "/ebook", while "/prepress" and
  // "/default" pass unchanged.
  const std::vector<Case> cases = {
      {0, 50, "/web", "1", "72", "/ebook"},
      {150, 1000, "/prepress", "100", "600", "/prepress"},
      {75, 150, "/default", "75", "150", "/default"},
  };
  for (const auto& c : cases) {
    const QStringList args =
        GhostscriptCompressionService::arguments("in.pdf", "t.pdf", c.quality, c.dpi, c.settings);
    EXPECT_EQ(value_of(args, "-dJPEGQ="), c.q);
    EXPECT_EQ(value_of(args, "-dColorImageResolution="), c.r);
    EXPECT_EQ(value_of(args, "-dGrayImageResolution="), c.r);
    EXPECT_EQ(value_of(args, "-dPDFSETTINGS="), c.s);
  }
}

TEST(GhostscriptService, FindsTheProgram) {
  RecordingProcessRunner runner;
  QStringList existing;
  // The predicate holds the list by reference, so each step below changes what exists for the same
  // service. A lookup that remembered its first answer would fail the later steps.
  GhostscriptCompressionService gs(&runner, [&](const QString& p) { return existing.contains(p); });
  EXPECT_FALSE(gs.is_available());
  // The list names /opt/local first, yet /usr/local is expected: the order comes from the
  // service's own candidates, not from this list.
  existing << "/opt/local/bin/gs"
           << "/usr/local/bin/gs";
  EXPECT_EQ(gs.find_executable(), "/usr/local/bin/gs") << "earlier candidates first";
  // A program the runner finds by name wins over the fixed paths, and the name gs wins over
  // gswin64c.
  runner.add_program("gswin64c", "/somewhere/gswin64c");
  EXPECT_EQ(gs.find_executable(), "/somewhere/gswin64c");
  runner.add_program("gs", "/usr/bin/gs");
  EXPECT_EQ(gs.find_executable(), "/usr/bin/gs");
  EXPECT_TRUE(gs.is_available());
}

// Ghostscript's copy is written under the hidden temporary name the sweeps know,
// held while it is written: a live run's copy stays, a killed run's goes.
TEST(GhostscriptService, AKilledRunsCopyIsTakenByTheSweepsALiveOneIsNot) {
  TempFolder tmp;
  const QString input = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("in.pdf"));
  RecordingProcessRunner runner;
  runner.add_program("gs", "/usr/bin/gs");
  QString temp;
  bool stayed_while_written = false;
  // The handler runs inside compress(), so both sweeps happen at the moment the copy is being
  // produced. The captures are references because the test reads temp and the flag after the call.
  runner.on_run("/usr/bin/gs", [&](const ProcessRequest& r) {
    temp = value_of(r.arguments, "-sOutputFile=");
    QFile out(temp);
    if (out.open(QIODevice::WriteOnly)) out.write(one_page_copy());
    out.close();
    platform::remove_stale_temporaries_in(tmp.path());
    platform::remove_stale_temporaries(tmp.file("out.pdf"));
    stayed_while_written = QFileInfo::exists(temp);
    return RecordingProcessRunner::exited(0);
  });
  GhostscriptCompressionService gs(&runner, [](const QString&) { return false; });
  gs.compress(input, tmp.file("out.pdf"));
  EXPECT_TRUE(stayed_while_written);
  EXPECT_TRUE(tmp.read("out.pdf") == one_page_copy());

  // What a run killed half-way leaves under that name: nobody holds it.
  ASSERT_FALSE(temp.isEmpty());
  // The successful run has already moved its copy to the output, so the name is free and the file
  // is created anew without a holder. The sweep must then count exactly one removal.
  tmp.write(QFileInfo(temp).fileName(), "%PDF-1.4 half");
  EXPECT_EQ(platform::remove_stale_temporaries(tmp.file("out.pdf")), 1);
  EXPECT_FALSE(QFileInfo::exists(temp));
}

// Whatever goes wrong, the output (the input itself when a copy was to
// replace it) stays as it was and nothing is left beside it: a copy Ghostscript
// cut short, or one it reported errors for while it still exited 0, is never
// taken for a result.
TEST(GhostscriptService, FailuresLeaveTheOutputAsItWas) {
  TempFolder tmp;
  const QByteArray original = testpdf::PdfBuilder().numbered_pages(3).bytes();
  const QByteArray whole_copy = testpdf::PdfBuilder().numbered_pages(3).bytes();
  auto no_files = [](const QString&) { return false; };

  struct Case {
    const char* name;
    // Each case prepares its own runner. Those that capture by reference use whole_copy, which
    // outlives the loop that calls them.
    std::function<void(RecordingProcessRunner&)> setup;
    QString message;  // expected in the error's text
  };
  const std::vector<Case> cases = {
      {"not installed", [](RecordingProcessRunner&) {}, "Ghostscript executable was not found."},
      {"exit status with error output",
       [](RecordingProcessRunner& r) { script_gs(r, "%PDF partial", 1, "  Error: /undefined in foo\n"); },
       "Ghostscript compression failed:\nError: /undefined in foo"},
      {"exit status without error output", [](RecordingProcessRunner& r) { script_gs(r, "", 2); },
       "returned non-zero exit status 2"},
      {"empty output", [](RecordingProcessRunner& r) { script_gs(r, ""); },
       "Ghostscript did not produce an output PDF."},
      {"half a PDF, exit 0",
       [&](RecordingProcessRunner& r) { script_gs(r, whole_copy.left(whole_copy.size() / 2)); },
       "The compressed copy"},
      {"a full disk's error line, exit 0",
       [&](RecordingProcessRunner& r) {
         // The copy is as short as in the case before, but the expected text is now Ghostscript's
         // own line. Reported errors must therefore be looked at before the copy is checked, or
         // the message would speak of the copy instead.
         script_gs(r, whole_copy.left(whole_copy.size() / 2), 0,
                   "GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device.\n");
       },
       "Ghostscript compression failed:\nGPL Ghostscript 10.00.0: ERROR: ioerror (-12)"},
      {"pages it could not read, exit 0",
       [](RecordingProcessRunner& r) {
         r.add_program("gs", "/usr/bin/gs");
         r.on_run("/usr/bin/gs", [](const ProcessRequest& request) {
           // The copy is readable but one page short, and the expected message is the program's
           // error, not the page count. The text goes in the second argument of exited, where
           // script_gs passes its error text as the third, so both places have to be searched.
           testpdf::PdfBuilder().numbered_pages(2).write(value_of(request.arguments, "-sOutputFile="));
           return RecordingProcessRunner::exited(0, "   **** Error: page not found.\n");
         });
       },
       "**** Error: page not found."},
      {"pages missing, no word of it",
       [](RecordingProcessRunner& r) { script_gs(r, testpdf::PdfBuilder().numbered_pages(2).bytes()); },
       "has 2 pages instead of 3"},
      {"more pages than the original",
       [](RecordingProcessRunner& r) { script_gs(r, testpdf::PdfBuilder().numbered_pages(4).bytes()); },
       "has 4 pages instead of 3"},
      {"an end whose startxref points at no cross-reference section",
       [&](RecordingProcessRunner& r) {
         QByteArray bytes = whole_copy;
         // "startxref" has 9 characters and the line break makes 10, so at is the first digit of
         // the offset. The number up to the next line break is replaced by the position of the
         // first "endobj": a place inside the file, but not a cross-reference section.
         const qsizetype at = bytes.lastIndexOf("startxref") + 10;
         const qsizetype end = bytes.indexOf('\n', at);
         script_gs(r, bytes.replace(at, end - at, QByteArray::number(bytes.indexOf("endobj"))));
       },
       "does not end as a PDF ends"},
      {"a page of another size",
       [](RecordingProcessRunner& r) {
         // The page count and the labels agree with the original, so only a comparison of each
         // page's size can find the difference on page 2.
         script_gs(r, testpdf::PdfBuilder()
                          .labelled_page("Page 1")
                          .labelled_page("Page 2", {612, 792})
                          .labelled_page("Page 3")
                          .bytes());
       },
       "Page 2 of the compressed copy is 612.0 x 792.0 points instead of 595.0 x 842.0"},
      {"a page turned",
       [](RecordingProcessRunner& r) {
         // A turn of 90 degrees makes a 595 x 842 page show as 842 x 595. The size compared is the
         // one shown, so a page box that is unchanged in the file does not hide the turn.
         testpdf::PageSpec turned;
         turned.lines = {"Page 3"};
         turned.rotate = 90;
         script_gs(
             r, testpdf::PdfBuilder().labelled_page("Page 1").labelled_page("Page 2").page(turned).bytes());
       },
       "Page 3 of the compressed copy is 842.0 x 595.0 points"},
      {"a blank page in place of one with text",
       [](RecordingProcessRunner& r) {
         // The empty page has the default size and the count is still 3, so the size check passes
         // and the loss has to be found by comparing text.
         script_gs(r, testpdf::PdfBuilder()
                          .labelled_page("Page 1")
                          .page(testpdf::PageSpec{})
                          .labelled_page("Page 3")
                          .bytes());
       },
       "Page 2 of the compressed copy has lost its text."},
      {"another document's pages",
       [](RecordingProcessRunner& r) {
         testpdf::PdfBuilder other;
         for (int i = 0; i < 3; ++i) other.labelled_page("Receipt", {420, 595});
         script_gs(r, other.bytes());
       },
       "Page 1 of the compressed copy is 420.0 x 595.0 points"},
      {"time limit",
       [](RecordingProcessRunner& r) {
         // This program writes no file at all. The time-out is a scripted answer, so the case does
         // not wait for one.
         r.add_program("gs", "/usr/bin/gs");
         r.on_run("/usr/bin/gs", RecordingProcessRunner::timed_out());
       },
       "timed out"},
  };
  // The second round passes the input as the output too. There the check that in.pdf still equals
  // the original also proves that the failed copy did not replace it.
  for (const bool in_place : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", onto the input" : ""));
      const QString input = tmp.write("in.pdf", original);
      const QString output = in_place ? input : tmp.write("out.pdf", "previous");
      RecordingProcessRunner runner;
      c.setup(runner);
      GhostscriptCompressionService gs(&runner, no_files);
      // The message is compared as well as the type, so the exception is caught by hand. Anything
      // not derived from TolvanError escapes the handler and fails the test.
      try {
        gs.compress(input, output);
        ADD_FAILURE() << "no failure";
      } catch (const TolvanError& e) {
        EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
      }
      EXPECT_TRUE(tmp.read("in.pdf") == original);
      if (!in_place) {
        EXPECT_EQ(tmp.read("out.pdf"), "previous");
      }
      EXPECT_TRUE(leftovers(tmp.path()).isEmpty());
    }
  }

  const QString input = tmp.write("in.pdf", original);
  const QString output = tmp.write("out.pdf", "previous");
  RecordingProcessRunner runner;
  script_gs(runner, whole_copy);
  GhostscriptCompressionService gs(&runner, no_files);
  EXPECT_THROW(gs.compress(tmp.file("missing.pdf"), output), FileNotFoundError);
  // in.pdf is a file, so no folder can be created below it. The error has to come from preparing
  // the output folder.
  EXPECT_THROW(gs.compress(input, tmp.file("in.pdf/x/out.pdf")), PermissionError)
      << "output folder cannot be made";
  EXPECT_EQ(tmp.read("out.pdf"), "previous");
  // A whole copy with every page is taken.
  gs.compress(input, output);
  EXPECT_TRUE(tmp.read("out.pdf") == whole_copy);
  // Only Ghostscript's own error forms refuse a copy: a warning naming a font
  // whose name holds the word is no error.
  tmp.write("out.pdf", "previous");
  RecordingProcessRunner warned;
  script_gs(warned, whole_copy, 0,
            "   **** Warning: font Error-Bold could not be found, substituting.\n"
            "Can't find (or can't open) font file /usr/share/fonts/Error.pfb.\n");
  GhostscriptCompressionService warned_gs(&warned, no_files);
  EXPECT_NO_THROW(warned_gs.compress(input, output));
  EXPECT_TRUE(tmp.read("out.pdf") == whole_copy);

  // Ghostscript draws a page's turn into the page (a landscape box, /Rotate 0):
  // the page shows as it did and the copy is taken. A page whose resources name
  // a font it never uses shows no text, and a copy naming none is taken too.
  testpdf::PageSpec turned;
  // The original's box is 595 x 842 with a turn of 90, so it shows as 842 x 595. The copy has that
  // landscape box and no turn, so comparing raw boxes or raw turns would wrongly refuse it.
  turned.lines = {"Turned"};
  turned.rotate = 90;
  // The objects are numbered by their place in the list, so "2 0 R" is the second string. The page
  // has a font in its resources but no content stream, so a check that took a listed font as a
  // sign of text would refuse the blank copy.
  const QByteArray shared_font = testpdf::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  const struct {
    QByteArray original, copy;
  } taken[] = {
      {testpdf::PdfBuilder().page(turned).bytes(),
       testpdf::PdfBuilder().labelled_page("Turned", {842, 595}).bytes()},
      {shared_font, testpdf::PdfBuilder().page(testpdf::PageSpec{}).bytes()},
  };
  for (const auto& t : taken) {
    const QString turned_input = tmp.write("in.pdf", t.original);
    tmp.write("out.pdf", "previous");
    RecordingProcessRunner drawn;
    script_gs(drawn, t.copy);
    GhostscriptCompressionService drawn_gs(&drawn, no_files);
    // The input was rewritten under the same name and the output reset to "previous", so the
    // comparison that follows can only succeed if this copy was taken.
    EXPECT_NO_THROW(drawn_gs.compress(turned_input, output));
    EXPECT_TRUE(tmp.read("out.pdf") == t.copy);
  }
}

namespace {

// Ghostscript's reading of an output name: "%%" is "%", and a "%d" (or "%02d" and
// the like) makes one file per page. This stand-in writes two pages that way.
void script_gs_formatting_names(RecordingProcessRunner& runner, QStringList* scratch_dirs) {
  runner.add_program("gs", "/usr/bin/gs");
  runner.on_run("/usr/bin/gs", [=](const ProcessRequest& r) {
    // The folder is recorded only when the request carries an environment of its own. The page
    // written into it means that the folder is not empty when the service has to remove it.
    if (r.environment) {
      const QString scratch = r.environment->value("TMPDIR");
      scratch_dirs->append(scratch);
      QFile page(scratch + "/gs_page");
      if (page.open(QIODevice::WriteOnly)) page.write("page content");
    }
    const QString name = value_of(r.arguments, "-sOutputFile=");
    // Matches are taken from left to right, so "%%d" is a literal "%" followed by "d" and not a
    // page number. A "%" followed by a space matches nothing and stays as it is.
    static const QRegularExpression format(QStringLiteral("%(%|[0-9]*[ds])"));
    const bool per_page = [&] {
      for (auto it = format.globalMatch(name); it.hasNext();)
        if (it.next().captured(1) != "%") return true;
      return false;
    }();
    // Each format is replaced by the page number: "case 50%d/a" becomes "case 501/a" and "case
    // 502/a". A name with only "%%" gives one file, with each pair reduced to a single "%".
    for (int page = 1; page <= (per_page ? 2 : 1); ++page) {
      QString file;
      qsizetype at = 0;
      for (auto it = format.globalMatch(name); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        file += name.mid(at, m.capturedStart() - at);
        file += m.captured(1) == "%" ? QStringLiteral("%") : QString::number(page);
        at = m.capturedEnd();
      }
      file += name.mid(at);
      // A folder that a misread name points to is created if need be, so the stray copy really
      // lands on disk and files_below reports it.
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile out(file);
      if (out.open(QIODevice::WriteOnly)) out.write(one_page_copy());
    }
    return RecordingProcessRunner::exited(0);
  });
}

// Descends into subfolders and includes hidden files, so a temporary file left at any depth
// appears in the result. Sorting makes the list independent of the order in which the directories
// are read.
QStringList files_below(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

}  // namespace

// Output folders named with "%": the copy is written where asked and nothing is
// left anywhere else (Ghostscript took "case 50%d" as "case 501", "case 502"...).
TEST(GhostscriptService, PercentInTheOutputFolderIsTakenAsWritten) {
  for (const QString folder :
       {"case 50%d", "הנחה 50% סופי", "%s and %%", "-sOutputFile=x", "quote's \"x\""}) {
    SCOPED_TRACE(folder.toStdString());
    TempFolder tmp;
    const QString input = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("in.pdf"));
    tmp.mkdir(folder);
    // The folders a misread "case 50%d" would lead to already exist, so a stray copy has somewhere
    // to go even without being given a new folder.
    for (const char* sibling : {"case 501", "case 502"}) tmp.mkdir(sibling);
    RecordingProcessRunner runner;
    QStringList scratch_dirs;
    script_gs_formatting_names(runner, &scratch_dirs);
    GhostscriptCompressionService gs(&runner, [](const QString&) { return false; });
    gs.compress(input, tmp.file(folder + "/out.pdf"));
    EXPECT_TRUE(tmp.read(folder + "/out.pdf") == one_page_copy());
    QStringList expected{folder + "/out.pdf", "in.pdf"};
    expected.sort();
    // The complete list of files is compared, so a copy in a sibling folder, a leftover temporary
    // file and a missing output would each fail here.
    EXPECT_EQ(files_below(tmp.path()), expected);
    // One entry means that the program ran once and was given an environment. The index used next
    // depends on it.
    ASSERT_EQ(scratch_dirs.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(scratch_dirs[0])) << "Ghostscript's own temporary pages are removed";
  }
}

// A failed or cut-off run leaves none of Ghostscript's temporary pages behind either.
TEST(GhostscriptService, GhostscriptsTemporaryPagesGoWhateverTheOutcome) {
  TempFolder tmp;
  const QString input = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("in.pdf"));
  for (const bool timed_out : {true, false}) {
    RecordingProcessRunner runner;
    QString scratch;
    runner.add_program("gs", "/usr/bin/gs");
    runner.on_run("/usr/bin/gs", [&](const ProcessRequest& r) {
      scratch = r.environment ? r.environment->value("TMPDIR") : QString();
      QFile page(scratch + "/gs_0001");
      // The file makes the folder non-empty, so removing it must take its contents too. An empty
      // TMPDIR is caught by the assertion after the run.
      EXPECT_TRUE(page.open(QIODevice::WriteOnly));
      return timed_out ? RecordingProcessRunner::timed_out() : RecordingProcessRunner::exited(1);
    });
    GhostscriptCompressionService gs(&runner, [](const QString&) { return false; });
    // The two outcomes may raise different errors, and this test is about the cleanup, so any
    // exception will do.
    EXPECT_ANY_THROW(gs.compress(input, tmp.file("out.pdf")));
    ASSERT_FALSE(scratch.isEmpty()) << "Ghostscript is given a temporary folder of its own";
    EXPECT_FALSE(QFileInfo::exists(scratch));
  }
}

TEST(GhostscriptService, FakeProgramHangingOrCancelledLeavesNoProcess) {
  TempFolder tmp;
  const QString bin = tmp.mkdir("bin");
  testsupport::FakeProgramSpec spec;
  // The program sleeps for 20 seconds while each run below must end in under 5, so a service that
  // merely waited for its child to finish would fail the time checks.
  spec.sleep_seconds = 20;
  testsupport::make_fake_gs(bin, spec);
  platform::SystemProcessRunner runner(QStringList{bin});
  GhostscriptCompressionService gs(&runner, [](const QString&) { return false; });
  const QString input = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("in.pdf"));

  gs.timeout_ms = 300;
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(gs.compress(input, tmp.file("out.pdf")), TimeoutError);
  EXPECT_LT(timer.elapsed(), 5000);

  // The limit is raised far beyond the check of 5 seconds, so that the cancellation, not the
  // time-out, ends the second run.
  gs.timeout_ms = 60000;
  std::atomic<int> asked{0};
  timer.restart();
  // The callback answers false twice and true from the third call on, so the service has to keep
  // asking while it works. The counter is atomic so that it may be asked from another thread.
  EXPECT_THROW(gs.compress(input, tmp.file("out.pdf"), 75, 150, "/ebook", [&] { return ++asked > 2; }),
               CompressionCancelledError);
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(QFile::exists(tmp.file("out.pdf")));
  EXPECT_TRUE(leftovers(tmp.path()).isEmpty());
  // Both calls really started the program: the cancelled one was stopped after its start, not
  // refused beforehand.
  EXPECT_EQ(testsupport::fake_program_runs(bin + "/gs").size(), 2u);
}

TEST(GhostscriptService, RealGhostscriptWhenInstalled) {
  platform::SystemProcessRunner runner;
  if (runner.find_program("gs").isEmpty()) GTEST_SKIP() << "gs is not installed";
  TempFolder tmp;
  const QString input = testpdf::PdfBuilder().numbered_pages(3).write(tmp.file("in.pdf"));
  // A folder whose name Ghostscript would read as a page-number format.
  tmp.mkdir("case 50%d");
  // No path predicate is passed here, so the lookup uses the service's default one.
  GhostscriptCompressionService gs(&runner);
  const GhostscriptResult r = gs.compress(input, tmp.file("case 50%d/out.pdf"));
  EXPECT_GT(r.compressed_size, 0);
  const pdf::Document out = pdf::Document::open_file(tmp.file("case 50%d/out.pdf"));
  EXPECT_EQ(out.page_count(), 3);
  // Page indexes start at 0, so index 2 is the page labelled "Page 3". Finding its text shows that
  // the last page came through with its content, not just its place in the count.
  EXPECT_TRUE(out.page_text(2).contains("Page 3"));
  EXPECT_EQ(files_below(tmp.path()), QStringList({"case 50%d/out.pdf", "in.pdf"}));
}
