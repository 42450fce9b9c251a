// Word to PDF conversion: how LibreOffice is found and called, the reuse of an
// up-to-date PDF, and how failures are reported.
#include <gtest/gtest.h>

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

TEST_F(ConverterTest, ReusesAnUpToDatePdfButNotAnEmptyOne) {
  const QString src = tmp.write("a.doc", "word");
  const QString pdf = tmp.write("a.pdf", "%PDF-old");
  QFile(pdf).open(QIODevice::Append);
  QFile touch(pdf);
  touch.open(QIODevice::ReadWrite);
  touch.setFileTime(QFileInfo(src).lastModified().addSecs(5), QFileDevice::FileModificationTime);
  touch.close();
  runner.on_run("/opt/lo/soffice", writes_pdf());

  EXPECT_EQ(DocumentConverter::convert_to_pdf(src), platform::resolve_path(pdf));
  EXPECT_EQ(runner.runs().size(), 0u);
  EXPECT_EQ(tmp.read("a.pdf"), "%PDF-old");

  tmp.write("a.pdf", "");  // 0 bytes: converted again
  DocumentConverter::convert_to_pdf(src);
  EXPECT_EQ(runner.runs().size(), 1u);
  EXPECT_EQ(tmp.read("a.pdf"), "%PDF-1.4\n%x\n");
}

TEST_F(ConverterTest, OlderPdfIsReplaced) {
  const QString pdf = tmp.write("a.pdf", "%PDF-old");
  const QString src = tmp.write("a.docx", "word");
  QFile f(pdf);
  f.open(QIODevice::ReadWrite);
  f.setFileTime(QFileInfo(src).lastModified().addSecs(-60), QFileDevice::FileModificationTime);
  f.close();
  runner.on_run("/opt/lo/soffice", writes_pdf());
  DocumentConverter::convert_to_pdf(src);
  EXPECT_EQ(runner.runs().size(), 1u);
  EXPECT_EQ(tmp.read("a.pdf"), "%PDF-1.4\n%x\n");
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
