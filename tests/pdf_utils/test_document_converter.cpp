// Word to PDF conversion: how LibreOffice is found and called, the reuse of an
// up-to-date PDF, and how failures are reported.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/fake_programs.h"
#include "support/temp_folder.h"
#include "utils/document_converter.h"

using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RecordingProcessRunner;
using testsupport::TempFolder;

namespace {

QString arg_after(const ProcessRequest& r, const QString& flag) {
  const int i = r.arguments.indexOf(flag);
  return i >= 0 && i + 1 < r.arguments.size() ? r.arguments[i + 1] : QString();
}

// A LibreOffice stand-in that writes "<outdir>/<name>" and exits 0.
RecordingProcessRunner::Handler writes_pdf(const QString& name = {},
                                           const QByteArray& content = "%PDF-1.4\n%x\n") {
  return [name, content](const ProcessRequest& r) {
    const QString stem = QFileInfo(r.arguments.last()).completeBaseName();
    QFile f(arg_after(r, "--outdir") + "/" + (name.isEmpty() ? stem + ".pdf" : name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return RecordingProcessRunner::exited(0);
  };
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { runner.add_program("soffice", "/opt/lo/soffice"); }
  RecordingProcessRunner runner;
  platform::ScopedSeam<platform::ProcessRunner> seam{runner};
  TempFolder tmp;
};

}  // namespace

TEST(DocumentConverterTypes, WordSuffixInAnyCase) {
  for (const char* yes : {"a.doc", "a.DOCX", "/x/y/Report.Docx", "b.c.doc"})
    EXPECT_TRUE(DocumentConverter::is_word_document(yes)) << yes;
  for (const char* no : {"a.pdf", "a.docm", "doc", "a.doc.pdf", ""})
    EXPECT_FALSE(DocumentConverter::is_word_document(no)) << no;
}

TEST_F(ConverterTest, ConvertsBesideTheSourceWithTheFixedCommand) {
  const QString src = tmp.write("brief.docx", "word");
  runner.on_run("/opt/lo/soffice", writes_pdf());
  qunsetenv("LANG");
  qputenv("SAL_USE_VCLPLUGIN", "");

  const QString out = DocumentConverter::convert_to_pdf(src);

  EXPECT_EQ(out, platform::resolve_path(tmp.file("brief.pdf")));
  EXPECT_EQ(QFile(out).size(), 12);
  ASSERT_EQ(runner.runs().size(), 1u);
  const ProcessRequest r = runner.runs().front();
  const QString outdir = arg_after(r, "--outdir");
  EXPECT_EQ(r.arguments,
            (QStringList{"--headless", "--nologo", "--nofirststartwizard", "--norestore", "--convert-to",
                         "pdf:writer_pdf_Export", "--outdir", outdir, platform::resolve_path(src)}));
  EXPECT_TRUE(QFileInfo(outdir).fileName().startsWith("tolvan-docx-"));
  EXPECT_FALSE(QFileInfo::exists(outdir)) << "the work folder is removed";
  EXPECT_EQ(r.timeout_ms, 180000);
  ASSERT_TRUE(r.environment.has_value());
  EXPECT_EQ(r.environment->value("LANG"), "he_IL.UTF-8");
  EXPECT_TRUE(r.environment->contains("SAL_USE_VCLPLUGIN"));
  EXPECT_EQ(r.environment->value("SAL_USE_VCLPLUGIN"), "") << "a present variable keeps its value";
  qunsetenv("SAL_USE_VCLPLUGIN");
}

namespace {

void set_mtime(const QString& path, const QDateTime& when) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

// A received Word file beside a PDF of the same name: a conversion is reused only
// for the same Word content, whatever the files' times say; only this program's
// own unsaved conversion is replaced. The user's PDF, made elsewhere or saved from
// an earlier conversion, is never overwritten: the new conversion goes beside it
// and the caller learns which PDF was kept.
TEST_F(ConverterTest, ReuseFollowsTheWordContentAndTheUsersPdfIsNeverReplaced) {
  enum class Existing { None, OwnConversion, SavedByUser, UsersPdf, EmptyFile };
  struct Case {
    const char* name;
    Existing existing;
    bool word_revised;  // the Word file's content changed since the conversion
    int pdf_age_secs;   // > 0: the PDF is older than the Word file
    bool converts;
    const char* result;  // the file name returned
    const char* kept;    // the file named as kept, or ""
  };
  const Case cases[] = {
      {"none", Existing::None, false, 0, true, "c.pdf", ""},
      {"own, same Word, newer", Existing::OwnConversion, false, -60, false, "c.pdf", ""},
      {"own, same Word touched later", Existing::OwnConversion, false, 60, false, "c.pdf", ""},
      {"own, revised Word", Existing::OwnConversion, true, 60, true, "c.pdf", ""},
      {"own, revised Word dated earlier", Existing::OwnConversion, true, -3600, true, "c.pdf", ""},
      {"saved, same Word", Existing::SavedByUser, false, 60, false, "c.pdf", ""},
      {"saved, revised Word", Existing::SavedByUser, true, 60, true, "c (Word).pdf", "c.pdf"},
      {"saved, revised Word dated earlier", Existing::SavedByUser, true, -3600, true, "c (Word).pdf",
       "c.pdf"},
      {"user's, newer", Existing::UsersPdf, false, -60, true, "c (Word).pdf", "c.pdf"},
      {"user's, older", Existing::UsersPdf, false, 60, true, "c (Word).pdf", "c.pdf"},
      {"empty", Existing::EmptyFile, false, -60, true, "c.pdf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString word = dir.write("c.docx", "word");
    runner.on_run("/opt/lo/soffice", writes_pdf({}, "%PDF-earlier"));
    QByteArray before;
    if (c.existing == Existing::OwnConversion || c.existing == Existing::SavedByUser) {
      DocumentConverter::convert_to_pdf(word);
      before = "%PDF-earlier";
    }
    if (c.existing == Existing::SavedByUser) {
      before = "%PDF-signed-in-the-window";
      dir.write("c.pdf", before);
      DocumentConverter::conversion_saved(dir.file("c.pdf"));
    }
    if (c.existing == Existing::UsersPdf) dir.write("c.pdf", before = "%PDF-users-own");
    if (c.existing == Existing::EmptyFile) dir.write("c.pdf", before = "");
    if (c.word_revised) dir.write("c.docx", "word, revised");
    const QDateTime word_time = QDateTime::currentDateTime().addSecs(-7200);
    set_mtime(word, word_time);
    if (c.existing != Existing::None) set_mtime(dir.file("c.pdf"), word_time.addSecs(-c.pdf_age_secs));
    const size_t runs_before = runner.runs().size();
    runner.on_run("/opt/lo/soffice", writes_pdf({}, "%PDF-new"));

    QString kept = "not set";
    const QString out =
        DocumentConverter::convert_to_pdf(word, {}, DocumentConverter::CONVERSION_TIMEOUT_MS, {}, &kept);

    EXPECT_EQ(out, platform::resolve_path(dir.file(c.result)));
    EXPECT_EQ(runner.runs().size() - runs_before, c.converts ? 1u : 0u);
    EXPECT_EQ(dir.read(c.result), c.converts ? QByteArray("%PDF-new") : before);
    EXPECT_EQ(kept, *c.kept ? platform::resolve_path(dir.file(c.kept)) : QString());
    if (*c.kept) {
      EXPECT_EQ(dir.read("c.pdf"), before);
      // The next open of the same Word file finds its conversion under the free name.
      EXPECT_EQ(DocumentConverter::convert_to_pdf(word), out);
      EXPECT_EQ(runner.runs().size() - runs_before, 1u);
    }
  }
}

// A conversion edited in place by the window is shown again for the same Word file;
// changed by another program it is a file of the user's, never replaced.
TEST_F(ConverterTest, ConversionChangedElsewhereIsTheUsers) {
  const QString word = tmp.write("e.docx", "word");
  runner.on_run("/opt/lo/soffice", writes_pdf({}, "%PDF-converted"));
  const QString pdf = DocumentConverter::convert_to_pdf(word);
  EXPECT_TRUE(DocumentConverter::is_recorded_conversion(pdf, platform::resolve_path(word)));

  tmp.write("e.pdf", "%PDF-changed-by-another-program");
  EXPECT_FALSE(DocumentConverter::is_recorded_conversion(pdf, platform::resolve_path(word)));
  EXPECT_EQ(DocumentConverter::convert_to_pdf(word), platform::resolve_path(tmp.file("e (Word).pdf")));
  EXPECT_EQ(tmp.read("e.pdf"), "%PDF-changed-by-another-program");
}

TEST_F(ConverterTest, ResultUnderAnotherNameIsTaken) {
  const QString src = tmp.write("x.docx", "word");
  runner.on_run("/opt/lo/soffice", writes_pdf("something else.pdf", "%PDF-other"));
  const QString out = DocumentConverter::convert_to_pdf(src, tmp.file("sub/dir/out.pdf"));
  EXPECT_EQ(out, platform::resolve_path(tmp.file("sub/dir/out.pdf")));
  EXPECT_EQ(tmp.read("sub/dir/out.pdf"), "%PDF-other");
}

TEST_F(ConverterTest, FailuresCarryTheirTexts) {
  const QString src = tmp.write("x.docx", "word");
  struct Case {
    ProcessResult result;
    QString message;
  };
  const std::vector<Case> cases = {
      {RecordingProcessRunner::exited(1, "out text", "err text"), "err text"},
      {RecordingProcessRunner::exited(1, "out text", ""), "out text"},
      {RecordingProcessRunner::exited(77, "", ""), "LibreOffice conversion failed."},
  };
  for (const Case& c : cases) {
    runner.on_run("/opt/lo/soffice", c.result);
    try {
      DocumentConverter::convert_to_pdf(src);
      ADD_FAILURE() << "no error for " << c.message.toStdString();
    } catch (const DocumentConversionError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(tmp.file("x.pdf")));

  runner.on_run("/opt/lo/soffice", RecordingProcessRunner::exited(0));  // ends without a PDF
  try {
    DocumentConverter::convert_to_pdf(src);
    ADD_FAILURE();
  } catch (const DocumentConversionError& e) {
    EXPECT_TRUE(e.message().startsWith("Converted PDF not found: ")) << e.message().toStdString();
    EXPECT_TRUE(e.message().endsWith("/x.pdf"));
  }

  runner.on_run("/opt/lo/soffice", RecordingProcessRunner::timed_out());
  try {
    DocumentConverter::convert_to_pdf(src);
    ADD_FAILURE();
  } catch (const DocumentConversionError&) {
    ADD_FAILURE() << "a time-out is its own kind";
  } catch (const TimeoutError& e) {
    EXPECT_TRUE(e.message().contains("ran out of time")) << e.message().toStdString();
  }
}

TEST_F(ConverterTest, UnsupportedTypeAndMissingOffice) {
  try {
    DocumentConverter::convert_to_pdf(tmp.write("a.pdf", "x"));
    ADD_FAILURE();
  } catch (const DocumentConversionError& e) {
    EXPECT_EQ(e.message(), "Unsupported document type: " + platform::resolve_path(tmp.file("a.pdf")));
  }
  RecordingProcessRunner empty;
  platform::ScopedSeam<platform::ProcessRunner> none(empty);
  try {
    DocumentConverter::convert_to_pdf(tmp.write("b.docx", "x"));
    ADD_FAILURE();
  } catch (const DocumentConversionError& e) {
    EXPECT_EQ(e.message(), "LibreOffice is not installed.");
  }
}

TEST(DocumentConverterReal, ConvertsWithInstalledLibreOffice) {
  platform::SystemProcessRunner real;
  platform::ScopedSeam<platform::ProcessRunner> seam(real);
  if (DocumentConverter::find_libreoffice().isEmpty()) GTEST_SKIP() << "soffice is not installed";
  const testsupport::SofficeProfileHome profile("soffice-test-home");
  TempFolder tmp;
  // LibreOffice reads the content, not the suffix: RTF text in a ".doc" file.
  const QString src = tmp.write("letter.doc", "{\\rtf1\\ansi Hello from the test}");
  const QString out = DocumentConverter::convert_to_pdf(src);
  EXPECT_EQ(out, platform::resolve_path(tmp.file("letter.pdf")));
  EXPECT_TRUE(tmp.read("letter.pdf").startsWith("%PDF"));
}
