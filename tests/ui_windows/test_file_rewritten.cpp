// The open document's file rewritten by another program: in place (as cat >
// file and cp onto it do), renamed over, truncated. The document keeps the
// bytes it read: no page shows and no save writes the other program's
// content; the user is told once and offered Reload or Save As.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QFileInfo>
#include <atomic>
#include <memory>

#include "controllers/pdf_controller.h"
#include "core/app/window/document_pane.h"
#include "core/ui/display_text.h"
#include "window_fixture.h"

using wintest::drain;
using wintest::file_bytes;

namespace {

constexpr int kPages = 6;

QByteArray pages_saying(const QString& word, int pages) {
  testpdf::PdfBuilder builder;
  for (int i = 1; i <= pages; ++i) builder.labelled_page(QStringLiteral("%1 %2").arg(word).arg(i));
  return builder.bytes();
}

QStringList labels_of(const pdf::Document& doc) {
  QStringList out;
  for (int i = 0; i < doc.page_count(); ++i) out << doc.page_text(i).trimmed().section('\n', 0, 0);
  return out;
}

QStringList saying(const QString& word, int pages) {
  QStringList out;
  for (int i = 1; i <= pages; ++i) out << QStringLiteral("%1 %2").arg(word).arg(i);
  return out;
}

// SameSizeAndTime sets the time back to the second (utime); SameSizeAndNanosecondTime
// to the nanosecond, as cp -p, rsync -t and touch -r do: only the status time tells.
enum class Rewrite { SameSizeAndTime, SameSizeAndNanosecondTime, Longer, Shorter, Truncated, RenamedOver };

// What another program does to path, whose content is ours.
void rewrite(const QString& path, Rewrite how, const QByteArray& ours) {
  QByteArray theirs = pages_saying(QStringLiteral("BBB"), kPages + 2);
  const bool same_size = how == Rewrite::SameSizeAndTime || how == Rewrite::SameSizeAndNanosecondTime;
  if (same_size) {
    theirs = pages_saying(QStringLiteral("BBB"), kPages);
    ASSERT_LE(theirs.size(), ours.size());
    theirs.append(QByteArray(ours.size() - theirs.size(), '\n'));
  }
  if (how == Rewrite::Shorter) theirs = pages_saying(QStringLiteral("B"), 1);
  if (how == Rewrite::Truncated) theirs.clear();
  const QByteArray name = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(name.constData(), &before), 0);
  if (how == Rewrite::RenamedOver) {
    const QString other = path + QStringLiteral(".new");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(theirs);
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), name.constData()), 0);
    return;
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(theirs);
  file.close();
  if (how == Rewrite::SameSizeAndTime) {
    const struct utimbuf times { before.st_atime, before.st_mtime };
    ASSERT_EQ(::utime(name.constData(), &times), 0);
  }
  if (how == Rewrite::SameSizeAndNanosecondTime) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
  }
}

class FileRewrittenTest : public wintest::WindowTest {
 protected:
  // A window showing a document of kPages pages "AAA n", padded so that a
  // same-size rewrite fits.
  // in_place: read as a file too large to hold in memory is, from the file
  // itself (no copy shares its blocks on this file system).
  TolvanDocsApp* open_ours(const QString& name, bool in_place = false) {
    ours = pages_saying(QStringLiteral("AAA"), kPages);
    ours.append(QByteArray(4096, '\n'));
    path = tmp.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ours);
    file.close();
    TolvanDocsApp* w = new_window();
    w->document_pane()->file_check_delay_ms = 0;
    if (in_place) {
      pdf::Source::set_copy_folder(tmp.write(QStringLiteral("in the way"), "not a folder") +
                                   QStringLiteral("/copies"));
      w->document_pane()->pdf_controller()->set_source_memory_limit(0);
    }
    w->load_pdf_file(path);
    drain();
    return w;
  }
  // The window's look at its file, and its answer: the bytes are compared off
  // the window's thread.
  static void look_at_file(TolvanDocsApp* w) {
    w->document_pane()->check_file_on_disk();
    testsupport::wait_until([w] { return !w->document_pane()->file_look_pending(); });
    drain();
  }
  size_t told(TolvanDocsApp* w) const {
    size_t n = 0;
    for (const auto& m : prompter.messages()) n += m.title == w->t("File changed by another program");
    return n;
  }

  QByteArray ours;
  QString path;
};

}  // namespace

TEST_F(FileRewrittenTest, NoPageShowsOrSavesTheOtherProgramsBytes) {
  const std::vector<std::pair<const char*, Rewrite>> rewrites = {
      {"in place, same size and time", Rewrite::SameSizeAndTime},
      {"in place, same size and nanosecond time", Rewrite::SameSizeAndNanosecondTime},
      {"in place, longer", Rewrite::Longer},
      {"in place, shorter", Rewrite::Shorter},
      {"truncated", Rewrite::Truncated},
      {"renamed over", Rewrite::RenamedOver}};
  int n = 0;
  for (const auto& [name, how] : rewrites) {
    for (const bool unsaved : {false, true}) {
      SCOPED_TRACE(std::string(name) + (unsaved ? ", unsaved items" : ", no changes"));
      TolvanDocsApp* w = open_ours(QStringLiteral("doc%1.pdf").arg(++n));
      PDFController* ctl = w->document_pane()->pdf_controller();
      ASSERT_TRUE(ctl->has_document());
      if (unsaved) w->document_pane()->add_predefined_text("Placed note");
      rewrite(path, how, ours);

      // Every page, read before or after the rewrite, is still ours.
      EXPECT_EQ(labels_of(*ctl->document()), saying("AAA", kPages));
      const pdf::Document expected = pdf::Document::open_bytes(ours);
      for (int i = 0; i < kPages; ++i) {
        QImage drawn = ctl->render_page_at_scale(i, 0.5).toImage().convertToFormat(QImage::Format_RGB32);
        QImage want = expected.render(i, 0.5, std::nullopt, std::nullopt, QImage::Format_RGB32);
        PDFController::apply_ink_lut(want);
        EXPECT_EQ(drawn, want) << "page " << i + 1;
      }

      // Told once, keeping the document as it is.
      const size_t told_before = told(w);
      prompter.answer(platform::StdButton::Close);
      look_at_file(w);
      look_at_file(w);
      EXPECT_EQ(told(w), told_before + 1);
      EXPECT_EQ(ctl->has_changes(), unsaved);

      // A save over the changed file still asks; what it writes is ours.
      prompter.answer(platform::StdButton::Save);
      const size_t asked = prompter.messages().size();
      ASSERT_TRUE(w->save_pdf());
      ASSERT_EQ(prompter.messages().size(), asked + 1);
      EXPECT_EQ(prompter.messages()[asked].title, w->t("File changed on disk"));
      EXPECT_EQ(labels_of(pdf::Document::open_file(path)), saying("AAA", kPages));
      EXPECT_EQ(wintest::images_on_first_page(path), unsaved ? 1 : 0);
      // Saved here: nothing left to tell.
      look_at_file(w);
      EXPECT_EQ(told(w), told_before + 1);
      windows.close_all();
      drain();
    }
  }
}

TEST_F(FileRewrittenTest, ReloadShowsTheFileAndSaveAsKeepsOurs) {
  {
    SCOPED_TRACE("Reload, unsaved items dropped");
    TolvanDocsApp* w = open_ours("reload.pdf");
    w->document_pane()->add_predefined_text("Placed note");
    rewrite(path, Rewrite::Longer, ours);
    prompter.answer_custom(w->t("Reload"));
    prompter.answer_custom(1);  // Don't Save
    look_at_file(w);
    PDFController* ctl = w->document_pane()->pdf_controller();
    ASSERT_TRUE(ctl->has_document());
    EXPECT_EQ(labels_of(*ctl->document()), saying("BBB", kPages + 2));
    EXPECT_FALSE(ctl->has_changes());
    EXPECT_EQ(wintest::count_type(w->document_pane()->scene(), VeskTextItem::Type), 0);
    windows.close_all();
    drain();
  }
  {
    SCOPED_TRACE("Save As");
    TolvanDocsApp* w = open_ours("save_as.pdf");
    w->document_pane()->add_predefined_text("Placed note");
    rewrite(path, Rewrite::Truncated, ours);
    const QString copy = tmp.file("ours.pdf");
    prompter.answer_custom(w->t("Save As"));
    prompter.answer_path(copy);
    look_at_file(w);
    EXPECT_EQ(labels_of(pdf::Document::open_file(copy)), saying("AAA", kPages));
    EXPECT_EQ(wintest::images_on_first_page(copy), 1);
    EXPECT_EQ(QFileInfo(path).size(), 0) << "the other program's file is left as it is";
    EXPECT_EQ(w->document_pane()->pdf_controller()->current_file_path(), copy);
    EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
  }
}

// The watch tells without being asked: a file rewritten, a file deleted and
// written anew (as many editors and sync clients save), which is missing when
// the watch first looks, and a file saved here (a new file renamed over the
// name) while the former one is still held open, then rewritten.
TEST_F(FileRewrittenTest, TheFilesWatchTellsWithoutBeingAsked) {
  enum class Before { Nothing, DeletedFirst, SavedHere };
  for (const Before before : {Before::Nothing, Before::DeletedFirst, Before::SavedHere}) {
    SCOPED_TRACE(before == Before::DeletedFirst ? "deleted, then written anew"
                 : before == Before::SavedHere  ? "saved here, the former file held, then rewritten"
                                                : "rewritten in place");
    TolvanDocsApp* w = open_ours(before == Before::DeletedFirst ? QStringLiteral("replaced.pdf")
                                 : before == Before::SavedHere  ? QStringLiteral("saved.pdf")
                                                                : QStringLiteral("watched.pdf"));
    prompter.answer(platform::StdButton::Close);
    const size_t told_before = told(w);
    int held = -1;
    if (before == Before::DeletedFirst) {
      ASSERT_TRUE(QFile::remove(path));
      // The watch reports the deletion and looks while nothing is there.
      w->document_pane()->check_file_on_disk();
      testsupport::wait_until([] { return false; }, 300);
      EXPECT_EQ(told(w), told_before) << "a missing file is not told (a save asks)";
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(pages_saying(QStringLiteral("BBB"), 2));
      file.close();
    } else if (before == Before::SavedHere) {
      // As an older version of a large document, kept for undo, holds it.
      held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      w->document_pane()->add_predefined_text("Placed note");
      ASSERT_TRUE(w->save_pdf());
      testsupport::wait_until([] { return false; }, 300);
      ours = file_bytes(path);
      rewrite(path, Rewrite::Shorter, ours);
    } else {
      rewrite(path, Rewrite::Shorter, ours);
    }
    // The watch reports through the event loop.
    testsupport::wait_until([&] { return told(w) > told_before; }, 10000);
    EXPECT_EQ(told(w), told_before + 1);
    EXPECT_EQ(labels_of(*w->document_pane()->pdf_controller()->document()), saying("AAA", kPages));
    if (held >= 0) ::close(held);
    windows.close_all();
    drain();
  }
}

// A file too large to hold in memory is read from the disk as the document
// needs it. A touch, or the same bytes written again, leaves it readable and
// saveable without a word; other bytes end its reads, and the user is told
// plainly that its unsaved changes cannot be kept: no Save As is offered, and
// a save says so instead of failing on a page it cannot read.
TEST_F(FileRewrittenTest, ALargeFileReadInPlaceSavesPastSameBytesAndSaysPlainlyWhenOtherBytesCame) {
  const auto in_place = [](TolvanDocsApp* w) {
    const auto& source = w->document_pane()->pdf_controller()->document()->source();
    return source && source->in_place();
  };
  {
    SCOPED_TRACE("touched");
    TolvanDocsApp* w = open_ours(QStringLiteral("touched.pdf"), true);
    ASSERT_TRUE(in_place(w));
    w->document_pane()->add_predefined_text("Placed note");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const struct timespec later { before.st_mtim.tv_sec + 7, before.st_mtim.tv_nsec };
    const struct timespec times[2] = {later, later};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const size_t asked = prompter.messages().size();
    look_at_file(w);
    EXPECT_EQ(told(w), 0u);
    ASSERT_TRUE(w->save_pdf());
    EXPECT_EQ(prompter.messages().size(), asked) << "nothing to ask or tell";
    EXPECT_EQ(labels_of(pdf::Document::open_file(path)), saying("AAA", kPages));
    EXPECT_EQ(wintest::images_on_first_page(path), 1);
    windows.close_all();
    drain();
  }
  {
    // A sync client answering the save it just saw, while the document is
    // still taking the digest of what it wrote.
    SCOPED_TRACE("saved, touched at once, edited and saved again");
    TolvanDocsApp* w = open_ours(QStringLiteral("synced.pdf"), true);
    ASSERT_TRUE(in_place(w));
    ASSERT_EQ(w->document_pane()->pdf_controller()->document()->source()->digest().size(), 32);
    // The digest of what the save wrote is touched at once, before it ends.
    const QByteArray name = QFile::encodeName(path);
    auto touched = std::make_shared<std::atomic<bool>>(false);
    pdf::Source::set_digest_pause([name, touched] {
      if (touched->exchange(true)) return;
      struct stat before {};
      if (::stat(name.constData(), &before) != 0) return;
      const struct timespec later { before.st_mtim.tv_sec + 7, before.st_mtim.tv_nsec };
      const struct timespec times[2] = {later, later};
      ::utimensat(AT_FDCWD, name.constData(), times, 0);
    });
    w->document_pane()->add_predefined_text("Placed note");
    const bool saved = w->save_pdf();
    // The digest of what was written runs on after the save returns: the pause goes
    // only once it has been taken.
    const qsizetype digest_size =
        saved ? w->document_pane()->pdf_controller()->document()->source()->digest().size() : 0;
    pdf::Source::set_digest_pause({});
    ASSERT_TRUE(saved);
    ASSERT_EQ(digest_size, 32);
    ASSERT_TRUE(touched->load());
    const size_t asked = prompter.messages().size();
    look_at_file(w);
    w->document_pane()->add_predefined_text("Second note");
    ASSERT_TRUE(w->save_pdf());
    EXPECT_EQ(told(w), 0u);
    EXPECT_EQ(prompter.messages().size(), asked) << "nothing to ask or tell";
    EXPECT_EQ(labels_of(pdf::Document::open_file(path)), saying("AAA", kPages));
    EXPECT_EQ(wintest::images_on_first_page(path), 2) << "both notes are in the file";
    windows.close_all();
    drain();
  }
  {
    SCOPED_TRACE("other bytes");
    TolvanDocsApp* w = open_ours(QStringLiteral("rewritten.pdf"), true);
    ASSERT_TRUE(in_place(w));
    w->document_pane()->add_predefined_text("Placed note");
    rewrite(path, Rewrite::SameSizeAndNanosecondTime, ours);
    const QByteArray theirs = file_bytes(path);
    prompter.answer(platform::StdButton::Close);
    look_at_file(w);
    ASSERT_EQ(told(w), 1u);
    const platform::MessageRequest notice = prompter.last_message();
    const QString lost = w->t("File changed by another program lost text")
                             .replace("{file}", ui_text::isolate_name(QStringLiteral("rewritten.pdf")));
    EXPECT_EQ(notice.text, lost);
    ASSERT_EQ(notice.custom_buttons.size(), 1u);
    EXPECT_EQ(notice.custom_buttons[0].text, w->t("Reload"));
    for (const bool as_new : {false, true}) {
      SCOPED_TRACE(as_new ? "Save As" : "Save");
      const size_t calls = prompter.calls().size();
      EXPECT_FALSE(w->document_pane()->save_pdf(std::nullopt, as_new));
      ASSERT_EQ(prompter.calls().size(), calls + 1) << "no name is asked for";
      EXPECT_EQ(prompter.last_message().text, w->t("Unable to save file:") + "\n" + lost);
      EXPECT_EQ(file_bytes(path), theirs);
    }
    EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
    windows.close_all();
    drain();
  }
  {
    SCOPED_TRACE("other bytes, Reload");
    TolvanDocsApp* w = open_ours(QStringLiteral("reloaded.pdf"), true);
    w->document_pane()->add_predefined_text("Placed note");
    rewrite(path, Rewrite::Longer, ours);
    prompter.answer_custom(w->t("Reload"));
    const size_t asked = prompter.messages().size();
    look_at_file(w);
    EXPECT_EQ(prompter.messages().size(), asked + 1) << "the changes said lost are not asked about";
    PDFController* ctl = w->document_pane()->pdf_controller();
    ASSERT_TRUE(ctl->has_document());
    EXPECT_EQ(labels_of(*ctl->document()), saying("BBB", kPages + 2));
    EXPECT_FALSE(ctl->has_changes());
  }
  pdf::Source::set_copy_folder({});
}
