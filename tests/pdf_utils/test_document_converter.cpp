// Word to PDF conversion: how LibreOffice is found and called, the reuse of an
// up-to-date PDF, and how failures are reported.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <future>
#include <thread>

#include "legal/docx_fixture.h"
#include "pdf/document.h"
#include "platform/atomic_file.h"
#include "platform/data_paths.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/fake_http_server.h"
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
  QString own_temp_seen;
  runner.on_run("/opt/lo/soffice", [&](const ProcessRequest& r) {
    // LibreOffice's own temporary folder, which a killed run would leave behind.
    own_temp_seen = r.environment ? r.environment->value("TMPDIR") : QString();
    EXPECT_TRUE(QDir().mkdir(own_temp_seen + "/lu12345abc.tmp"));
    return writes_pdf()(r);
  });
  qunsetenv("LANG");
  qputenv("SAL_USE_VCLPLUGIN", "");

  const QString out = DocumentConverter::convert_to_pdf(src);

  EXPECT_EQ(out, platform::resolve_path(tmp.file("brief.pdf")));
  EXPECT_EQ(QFile(out).size(), 12);
  ASSERT_EQ(runner.runs().size(), 1u);
  const ProcessRequest r = runner.runs().front();
  const QString outdir = arg_after(r, "--outdir");
  // Each conversion runs in a folder of its own inside the folder the program
  // holds while it runs, with a LibreOffice profile of the program's own.
  const QString held = QFileInfo(outdir).absolutePath();
  EXPECT_TRUE(QFileInfo(held).fileName().startsWith("tolvan-docx-")) << held.toStdString();
  EXPECT_EQ(r.arguments,
            (QStringList{"-env:UserInstallation=" + QUrl::fromLocalFile(held + "/profile").toString(),
                         "--headless", "--nologo", "--nofirststartwizard", "--norestore", "--convert-to",
                         "pdf:writer_pdf_Export", "--outdir", outdir, platform::resolve_path(src)}));
  EXPECT_TRUE(own_temp_seen.startsWith(outdir + "/")) << own_temp_seen.toStdString();
  EXPECT_FALSE(QFileInfo::exists(outdir))
      << "the conversion's folder goes, LibreOffice's temporary files with it";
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

// The record an older version of the program wrote for its conversion: the
// PDF's digest, but none of the Word file's.
void write_older_version_record(const QString& pdf, const QString& word) {
  const QString records_path =
      platform::data_paths().data_root() + "/" + QString::fromLatin1(DocumentConverter::RECORDS_FILE);
  QByteArray bytes;
  platform::read_file(records_path, bytes);
  QJsonObject records = QJsonDocument::fromJson(bytes).object();
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  records.insert(platform::resolve_path(pdf),
                 QJsonObject{{"source", platform::resolve_path(word)}, {"sha256", digest}});
  platform::write_file_atomic(records_path, QJsonDocument(records).toJson());
}

}  // namespace

// A received Word file beside a PDF of the same name: a conversion is reused only
// for the same Word content, whatever the files' times say; only this program's
// own unsaved conversion is replaced. The user's PDF, made elsewhere or saved from
// an earlier conversion, is never overwritten: the new conversion goes beside it
// and the caller learns which PDF was kept. That holds also for a PDF that
// arrives under the name, or a save of the conversion in another window, while
// LibreOffice runs.
TEST_F(ConverterTest, ReuseFollowsTheWordContentAndTheUsersPdfIsNeverReplaced) {
  enum class Existing { None, OwnConversion, SavedByUser, UsersPdf, EmptyFile, OlderVersionRecord };
  enum class During { Nothing, PdfArrives, SavedInAnotherWindow };  // while LibreOffice runs
  struct Case {
    const char* name;
    Existing existing;
    bool word_revised;  // the Word file's content changed since the conversion
    int pdf_age_secs;   // > 0: the PDF is older than the Word file
    bool converts;
    const char* result;  // the file name returned
    const char* kept;    // the file named as kept, or ""
    During during = During::Nothing;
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
      {"older version's record", Existing::OlderVersionRecord, false, -60, true, "c (Word).pdf", "c.pdf"},
      {"the user's PDF arrives while converting", Existing::None, false, 0, true, "c (Word).pdf", "c.pdf",
       During::PdfArrives},
      {"empty, filled while converting", Existing::EmptyFile, false, -60, true, "c (Word).pdf", "c.pdf",
       During::PdfArrives},
      {"own, saved in another window while converting", Existing::OwnConversion, true, 60, true,
       "c (Word).pdf", "c.pdf", During::SavedInAnotherWindow},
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
    if (c.existing == Existing::OlderVersionRecord) {
      dir.write("c.pdf", before = "%PDF-converted-by-an-older-version");
      write_older_version_record(dir.file("c.pdf"), word);
    }
    if (c.word_revised) dir.write("c.docx", "word, revised");
    const QDateTime word_time = QDateTime::currentDateTime().addSecs(-7200);
    set_mtime(word, word_time);
    if (c.existing != Existing::None) set_mtime(dir.file("c.pdf"), word_time.addSecs(-c.pdf_age_secs));
    const size_t runs_before = runner.runs().size();
    if (c.during == During::PdfArrives) before = "%PDF-copied-in-by-the-user";
    if (c.during == During::SavedInAnotherWindow) before = "%PDF-saved-in-another-window";
    runner.on_run("/opt/lo/soffice", [&](const ProcessRequest& r) {
      if (c.during != During::Nothing) dir.write("c.pdf", before);
      if (c.during == During::SavedInAnotherWindow) DocumentConverter::conversion_saved(dir.file("c.pdf"));
      return writes_pdf({}, "%PDF-new")(r);
    });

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
// Two windows converting one Word file at once: LibreOffice runs one at a time,
// and the one that waited its turn takes the first one's PDF instead of running
// LibreOffice again; both show the same file. Beside the Word file and to a chosen
// target alike.
TEST_F(ConverterTest, AConversionThatWaitedItsTurnTakesTheOneWrittenMeanwhile) {
  for (const bool chosen_target : {false, true}) {
    SCOPED_TRACE(chosen_target ? "to a chosen target" : "beside the Word file");
    const QString src = tmp.write(chosen_target ? "target/claim.docx" : "beside/claim.docx", "word");
    const QString target = chosen_target ? tmp.file("target/out/claim.pdf") : QString();
    std::atomic<int> runs{0};
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    runner.on_run("/opt/lo/soffice", [&](const ProcessRequest& r) {
      ++runs;
      most_at_once = std::max(most_at_once.load(), ++running);
      // The first run holds LibreOffice until the second conversion has come to wait.
      released.wait();
      const ProcessResult result = writes_pdf()(r);
      --running;
      return result;
    });
    QString first_out;
    QString second_out;
    std::thread first([&] { first_out = DocumentConverter::convert_to_pdf(src, target); });
    std::thread second([&] {
      // Once the first holds LibreOffice (its run counted), the second comes.
      while (runs.load() == 0) std::this_thread::yield();
      second_out = DocumentConverter::convert_to_pdf(src, target);
    });
    while (runs.load() == 0) std::this_thread::yield();
    // The second reads the Word file and comes to LibreOffice's turn well within this.
    QThread::msleep(300);
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(runs.load(), 1) << "LibreOffice ran again for the same Word file";
    EXPECT_EQ(most_at_once.load(), 1);
    EXPECT_FALSE(first_out.isEmpty());
    EXPECT_EQ(second_out, first_out);
  }
}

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

// A failed run is told by the Word file and a reason the window words in its own
// language; what LibreOffice printed (its warnings) goes to the log, never into
// the message.
TEST_F(ConverterTest, FailuresNameTheFileAndTheReasonNeverLibreOfficesOutput) {
  const QString src = tmp.write("x.docx", "word");
  const QByteArray warning = "Warning: failed to launch javaldx - java may not function correctly";
  ProcessResult crashed = RecordingProcessRunner::exited(0, "", warning);
  crashed.status = ProcessResult::Status::Crashed;
  struct Case {
    const char* name;
    ProcessResult result;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"exit status 1 with a warning", RecordingProcessRunner::exited(1, "out text", warning),
       DocumentConverter::REASON_FAILED},
      {"exit status 77, silent", RecordingProcessRunner::exited(77, "", ""),
       DocumentConverter::REASON_FAILED},
      {"crashed", crashed, DocumentConverter::REASON_FAILED},
      {"did not start", RecordingProcessRunner::not_found("/opt/lo/soffice"),
       DocumentConverter::REASON_NOT_STARTED},
      {"no PDF written", RecordingProcessRunner::exited(0, "", "Error: source file could not be loaded"),
       DocumentConverter::REASON_NO_RESULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.on_run("/opt/lo/soffice", c.result);
    try {
      DocumentConverter::convert_to_pdf(src);
      ADD_FAILURE() << "no error";
    } catch (const WordConversionError& e) {
      EXPECT_EQ(e.reason(), QString::fromLatin1(c.reason));
      EXPECT_EQ(e.file(), platform::resolve_path(src));
      for (const char* printed : {"javaldx", "out text", "could not be loaded"})
        EXPECT_FALSE(e.message().contains(printed)) << e.message().toStdString();
    }
  }
  EXPECT_FALSE(QFileInfo::exists(tmp.file("x.pdf")));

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
  } catch (const WordConversionError& e) {
    EXPECT_EQ(e.message(), "LibreOffice is not installed.");
    EXPECT_EQ(e.reason(), DocumentConverter::REASON_NOT_INSTALLED);
  }
}

namespace {

// A zip of stored members: enough of a Word package for LibreOffice.
QByteArray stored_zip(const std::vector<std::pair<QByteArray, QByteArray>>& members) {
  auto crc32 = [](const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
      crc ^= quint8(ch);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  auto le = [](QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
  };
  QByteArray out;
  QByteArray central;
  for (const auto& [name, data] : members) {
    const quint32 offset = quint32(out.size());
    const quint32 crc = crc32(data);
    // Local header: version 2.0, no flags, stored, 1980-01-01.
    le(out, 0x04034b50, 4), le(out, 20, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0x21, 2);
    le(out, crc, 4), le(out, quint32(data.size()), 4), le(out, quint32(data.size()), 4);
    le(out, quint32(name.size()), 2), le(out, 0, 2);
    out += name + data;
    le(central, 0x02014b50, 4), le(central, 20, 2), le(central, 20, 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0x21, 2), le(central, crc, 4), le(central, quint32(data.size()), 4);
    le(central, quint32(data.size()), 4), le(central, quint32(name.size()), 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
    central += name;
  }
  const quint32 central_offset = quint32(out.size());
  out += central;
  le(out, 0x06054b50, 4), le(out, 0, 2), le(out, 0, 2), le(out, quint32(members.size()), 2);
  le(out, quint32(members.size()), 2), le(out, quint32(central.size()), 4), le(out, central_offset, 4);
  le(out, 0, 2);
  return out;
}

// A received Word file whose picture is linked to an outside address, not embedded.
QByteArray word_file_with_linked_picture(const QString& picture_url) {
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const QByteArray document_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId5\" Type=\"" +
      rel + "/image\" Target=\"" + picture_url.toUtf8() + "\" TargetMode=\"External\"/></Relationships>";
  const QByteArray document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"" +
      rel +
      "\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
      "<w:p><w:r><w:t>Above the picture</w:t></w:r></w:p>"
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"952500\"/>"
      "<wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
      "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:link=\"rId5\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing></w:r></w:p>"
      "<w:p><w:r><w:t>Below the picture</w:t></w:r></w:p></w:body></w:document>";
  return stored_zip({{"[Content_Types].xml", legal_test::kContentTypes},
                     {"_rels/.rels", legal_test::kRels},
                     {"word/_rels/document.xml.rels", document_rels},
                     {"word/document.xml", document}});
}

}  // namespace

// The real LibreOffice converts a received Word file without reaching out: the
// picture linked to an outside address is never asked for (the sender would
// learn when and from where the file was opened), and the document converts
// with the picture's frame empty.
TEST(DocumentConverterReal, ConvertsWithInstalledLibreOffice) {
  platform::SystemProcessRunner real;
  platform::ScopedSeam<platform::ProcessRunner> seam(real);
  if (DocumentConverter::find_libreoffice().isEmpty()) GTEST_SKIP() << "soffice is not installed";
  testsupport::FakeHttpServer listener;
  ASSERT_NE(listener.port(), 0);
  TempFolder tmp;
  const QString src =
      tmp.write("letter.docx", word_file_with_linked_picture(listener.origin() + "/logo.png"));

  const QString out = DocumentConverter::convert_to_pdf(src);

  EXPECT_EQ(out, platform::resolve_path(tmp.file("letter.pdf")));
  EXPECT_EQ(listener.request_count(), 0);
  const QString text = pdf::Document::open_file(out).page_text(0);
  EXPECT_TRUE(text.contains("Above the picture") && text.contains("Below the picture")) << text.toStdString();
}
