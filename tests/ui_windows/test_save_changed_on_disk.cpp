// A save over the file the document was read from asks first when another
// program changed that file since (its size, its time or its bytes) or deleted
// it: Cancel keeps the other program's content (or no file), Save replaces it.
// It asks again right before its final rename when the file changed while the
// save was being written.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf_controller.h"
#include "core/settings/startup_args.h"
#include "core/ui/display_text.h"
#include "platform/disk_full.h"
#include "window_fixture.h"

using wintest::drain;
using wintest::file_bytes;

namespace {

// What another program does to the file after the window read it.
enum class Change { None, OtherBytes, SameSizeAndTime, Removed, SavedHereBefore };

// Replaced the way editors do (a new file renamed over it), so the open
// document keeps reading the bytes it opened.
void replace_file(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  ASSERT_TRUE(f.commit());
}

// A PDF whose name is not text.
constexpr char kUndecodableName[] = "/bad\xff\xfe.pdf";

class SaveChangedTest : public wintest::WindowTest {
 protected:
  // The temporary folder cannot remove a name that does not decode: it goes once
  // the windows are closed.
  void TearDown() override {
    WindowTest::TearDown();
    ::unlink((QFile::encodeName(tmp.path()) + kUndecodableName).constData());
  }
  // A shown window whose document at `path` holds an unsaved note, parked behind a
  // case's document opened in the same window.
  TolvanDocsApp* window_with_a_parked_note(const QString& path) {
    TolvanDocsApp* w = new_window();
    w->show();
    const QString b = make_pdf("B.pdf");
    w->load_pdf_file(path);
    drain();
    w->document_pane()->add_predefined_text("Placed note");
    w->case_tabs()->open_case(QStringLiteral("0123456789abcdef0123456789abcdef"), b);
    drain();
    return w;
  }
};

}  // namespace

TEST_F(SaveChangedTest, ASaveOverAFileChangedOnDiskAsksAndCancelKeepsIt) {
  struct Case {
    const char* name;
    Change change;
    platform::StdButton answer;  // to the question, when asked
    bool asked;
    bool written;
  };
  const std::vector<Case> cases = {
      {"unchanged", Change::None, platform::StdButton::NoButton, false, true},
      {"other bytes, Cancel", Change::OtherBytes, platform::StdButton::Cancel, true, false},
      {"other bytes, Save", Change::OtherBytes, platform::StdButton::Save, true, true},
      {"same size and time, other bytes", Change::SameSizeAndTime, platform::StdButton::Cancel, true, false},
      {"removed, Cancel", Change::Removed, platform::StdButton::Cancel, true, false},
      {"removed, Save", Change::Removed, platform::StdButton::Save, true, true},
      {"saved here before", Change::SavedHereBefore, platform::StdButton::NoButton, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = make_pdf(QString::fromLatin1(c.name).replace(' ', '_') + ".pdf", 2);
    TolvanDocsApp* w = new_window();
    w->load_pdf_file(path);
    drain();
    w->document_pane()->add_predefined_text("Placed note");

    QByteArray theirs;
    switch (c.change) {
      case Change::None:
        break;
      case Change::OtherBytes:
        theirs = file_bytes(make_pdf("theirs.pdf", 5));
        replace_file(path, theirs);
        break;
      case Change::SameSizeAndTime: {
        const QDateTime time = QFileInfo(path).lastModified();
        theirs = file_bytes(path);
        theirs[theirs.size() - 2] = theirs[theirs.size() - 2] == 'x' ? 'y' : 'x';
        replace_file(path, theirs);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
        f.close();
        ASSERT_EQ(QFileInfo(path).size(), file_bytes(path).size());
        break;
      }
      case Change::Removed:
        ASSERT_TRUE(QFile::remove(path));
        break;
      case Change::SavedHereBefore:
        ASSERT_TRUE(w->save_pdf());
        w->document_pane()->add_predefined_text("Second note");
        break;
    }
    if (c.asked) prompter.answer(c.answer);
    const size_t before = prompter.messages().size();

    EXPECT_EQ(w->save_pdf(), c.written);
    const auto messages = prompter.messages();
    ASSERT_EQ(messages.size(), before + (c.asked ? 1 : 0));
    if (c.asked) {
      EXPECT_EQ(messages.back().title, w->t("File changed on disk"));
      const char* text =
          c.change == Change::Removed ? "File deleted on disk text" : "File changed on disk text";
      EXPECT_EQ(messages.back().text, w->t(text).replace("{file}", QFileInfo(path).fileName()));
    }
    if (c.written) {
      EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
      EXPECT_GE(wintest::images_on_first_page(path), 1) << "the note is in the file";
    } else {
      EXPECT_EQ(file_bytes(path), theirs) << "Cancel leaves the other program's content";
      EXPECT_EQ(QFileInfo::exists(path), c.change != Change::Removed);
      EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
      EXPECT_EQ(wintest::count_type(w->document_pane()->scene(), VeskTextItem::Type), 1)
          << "the note stays to be saved";
    }
    windows.clear();
    drain();
  }
}

TEST_F(SaveChangedTest, AParkedDocumentChangedOnDiskIsAskedAboutToo) {
  const QString a = make_pdf("A.pdf");
  TolvanDocsApp* w = window_with_a_parked_note(a);
  ASSERT_EQ(w->document_sessions()->parked_sessions().size(), 1);
  const QByteArray theirs = file_bytes(make_pdf("theirs.pdf", 4));
  replace_file(a, theirs);

  auto parked = w->document_sessions()->parked_sessions().first();
  prompter.answer(platform::StdButton::Cancel);
  EXPECT_FALSE(w->document_sessions()->save_parked_session(*parked));
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, w->t("File changed on disk"));
  EXPECT_EQ(file_bytes(a), theirs);
  EXPECT_TRUE(parked->has_changes());

  prompter.answer(platform::StdButton::Save);
  EXPECT_TRUE(w->document_sessions()->save_parked_session(*parked));
  EXPECT_EQ(wintest::images_on_first_page(a), 1);
}

// Another program's write while the save is being written (seconds for a large
// file): the save asks once more right before its rename, and only then.
TEST_F(SaveChangedTest, AChangeWhileTheSaveIsWrittenIsAskedAboutBeforeItsRename) {
  enum class InFlight { Nothing, OtherBytes, Removed };
  struct Case {
    const char* name;
    bool changed_before;  // and the first question answered Save
    InFlight in_flight;
    platform::StdButton answer;  // to the question before the rename
    int questions;
    bool written;
  };
  const std::vector<Case> cases = {
      {"unchanged throughout", false, InFlight::Nothing, platform::StdButton::NoButton, 0, true},
      {"rewritten in flight, Cancel", false, InFlight::OtherBytes, platform::StdButton::Cancel, 1, false},
      {"rewritten in flight, Save", false, InFlight::OtherBytes, platform::StdButton::Save, 1, true},
      {"deleted in flight, Cancel", false, InFlight::Removed, platform::StdButton::Cancel, 1, false},
      {"changed before, agreed, nothing more", true, InFlight::Nothing, platform::StdButton::NoButton, 1,
       true},
      {"changed before, agreed, changed again, Cancel", true, InFlight::OtherBytes,
       platform::StdButton::Cancel, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = make_pdf(QString::fromLatin1(c.name).replace(' ', '_').remove(',') + ".pdf", 2);
    TolvanDocsApp* w = new_window();
    w->load_pdf_file(path);
    drain();
    w->document_pane()->add_predefined_text("Placed note");
    if (c.changed_before) {
      replace_file(path, file_bytes(make_pdf("before.pdf", 3)));
      prompter.answer(platform::StdButton::Save);
    }
    QByteArray theirs = file_bytes(path);
    set_before_save_rename_hook([&](const QString& target) {
      if (c.in_flight == InFlight::OtherBytes) {
        theirs = file_bytes(make_pdf("in_flight.pdf", 4));
        replace_file(target, theirs);
      } else if (c.in_flight == InFlight::Removed) {
        QFile::remove(target);
        theirs.clear();
      }
    });
    if (c.in_flight != InFlight::Nothing) prompter.answer(c.answer);
    const size_t before = prompter.messages().size();

    EXPECT_EQ(w->save_pdf(), c.written);
    set_before_save_rename_hook({});
    const auto messages = prompter.messages();
    ASSERT_EQ(messages.size(), before + size_t(c.questions));
    for (size_t i = before; i < messages.size(); ++i)
      EXPECT_EQ(messages[i].title, w->t("File changed on disk"));
    if (c.in_flight == InFlight::Removed) {
      EXPECT_EQ(messages.back().text,
                w->t("File deleted on disk text").replace("{file}", QFileInfo(path).fileName()));
    }
    if (c.written) {
      EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
      EXPECT_GE(wintest::images_on_first_page(path), 1) << "the note is in the file";
    } else {
      EXPECT_EQ(file_bytes(path), theirs) << "Cancel leaves what the other program wrote";
      EXPECT_EQ(QFileInfo::exists(path), c.in_flight != InFlight::Removed);
      EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
      EXPECT_EQ(wintest::count_type(w->document_pane()->scene(), VeskTextItem::Type), 1)
          << "the note stays to be saved";
      EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden),
                QStringList())
          << "no temporary is left";
    }
    windows.clear();
    drain();
  }
}

// A parked document's save asks before its rename too.
TEST_F(SaveChangedTest, AParkedDocumentsSaveAsksBeforeItsRenameToo) {
  const QString a = make_pdf("A.pdf");
  TolvanDocsApp* w = window_with_a_parked_note(a);
  ASSERT_EQ(w->document_sessions()->parked_sessions().size(), 1);
  const QByteArray theirs = file_bytes(make_pdf("theirs.pdf", 4));
  set_before_save_rename_hook([&](const QString& target) { replace_file(target, theirs); });

  auto parked = w->document_sessions()->parked_sessions().first();
  prompter.answer(platform::StdButton::Cancel);
  EXPECT_FALSE(w->document_sessions()->save_parked_session(*parked));
  set_before_save_rename_hook({});
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, w->t("File changed on disk"));
  EXPECT_EQ(file_bytes(a), theirs);
  EXPECT_TRUE(parked->has_changes());
}

// A file whose name does not decode is opened under a second, readable name
// of the same file: a save writes the file the user opened, so a later start
// opens the saved content under the same readable name.
TEST_F(SaveChangedTest, ASaveUnderAReadableNameWritesTheFileWhoseNameDoesNotDecode) {
  const QByteArray raw = QFile::encodeName(tmp.path()) + kUndecodableName;
  const QByteArray ours = file_bytes(make_pdf("source.pdf", 2));
  std::FILE* f = std::fopen(raw.constData(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(ours.constData(), 1, size_t(ours.size()), f), size_t(ours.size()));
  std::fclose(f);
  const QString readable = readable_name_beside(raw);
  ASSERT_EQ(QFileInfo(readable).fileName(), "bad__.pdf");

  TolvanDocsApp* w = new_window();
  w->load_pdf_file(readable);
  drain();
  w->document_pane()->add_predefined_text("Placed note");
  ASSERT_TRUE(w->save_pdf());
  EXPECT_EQ(wintest::images_on_first_page(readable), 1);
  struct stat saved {};
  struct stat named {};
  ASSERT_EQ(::stat(QFile::encodeName(readable).constData(), &saved), 0);
  ASSERT_EQ(::stat(raw.constData(), &named), 0);
  EXPECT_EQ(named.st_ino, saved.st_ino) << "the file the user opened holds what was saved";
  EXPECT_EQ(readable_name_beside(raw), readable) << "the next start opens it under the same name";
  EXPECT_EQ(QDir(tmp.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// A folder in which no file may be made (root may make one anywhere: stood in).
class FolderRefuses : public platform::FileWrites {
 public:
  explicit FolderRefuses(const QString& folder) : folder_(QFile::encodeName(folder) + '/') {}
  int create_temporary(char* path_template) override {
    const QByteArray path(path_template);
    if (path.startsWith(folder_) && !path.mid(folder_.size()).contains('/')) {
      errno = EACCES;
      return -1;
    }
    return FileWrites::create_temporary(path_template);
  }

 private:
  QByteArray folder_;
};

}  // namespace

// A file the user may not write (or one in a folder where nothing may be
// made) is never replaced: Save says in the window's language that it is
// read-only, naming the user's own path, writes nothing, keeps the edits and
// offers Save As, which writes where the user picks.
TEST_F(SaveChangedTest, AReadOnlyFileOrFolderIsNotWrittenAndSaveAsIsOffered) {
  struct Case {
    const char* name;
    bool folder;
    bool save_as;
  };
  const Case cases[] = {
      {"read-only file, Cancel", false, false},
      {"read-only file, Save As", false, true},
      {"read-only folder, Cancel", true, false},
      {"read-only folder, Save As", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = make_pdf(QStringLiteral("locked%1.pdf").arg(++n), 2);
    const QByteArray ours = file_bytes(path);
    TolvanDocsApp* w = new_window();
    w->load_pdf_file(path);
    drain();
    w->document_pane()->add_predefined_text("Placed note");
    const QByteArray name = QFile::encodeName(path);
    FolderRefuses refuses(tmp.path());
    std::optional<platform::ScopedSeam<platform::FileWrites>> seam;
    if (c.folder)
      seam.emplace(refuses);
    else
      ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("elsewhere")));
    const QString picked = tmp.file(QStringLiteral("elsewhere/picked%1.pdf").arg(n));
    if (c.save_as) {
      prompter.answer_custom(0);
      prompter.answer_path(picked);
    } else {
      prompter.answer(platform::StdButton::Cancel);
    }
    const size_t before = prompter.messages().size();

    const bool saved = w->save_pdf();
    seam.reset();
    const auto messages = prompter.messages();
    ASSERT_GT(messages.size(), before);
    const platform::MessageRequest& told = messages[before];
    EXPECT_EQ(told.title, w->t("Read-only file title"));
    const QString text = c.folder
                             ? w->t("Read-only folder text")
                                   .replace("{file}", ui_text::isolate_name(QFileInfo(path).fileName()))
                                   .replace("{folder}", ui_text::isolate_name(tmp.path()))
                             : w->t("Read-only file text").replace("{file}", ui_text::isolate_name(path));
    EXPECT_EQ(told.text, ui_text::read_as(text, ui_text::reading_direction(w->t("Read-only file text"))));
    ASSERT_EQ(told.custom_buttons.size(), 1u);
    EXPECT_EQ(told.custom_buttons[0].text, w->t("Save As"));
    EXPECT_EQ(file_bytes(path), ours) << "nothing is written over it";
    EXPECT_EQ(QDir(tmp.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList());
    if (c.save_as) {
      EXPECT_TRUE(saved);
      EXPECT_GE(wintest::images_on_first_page(picked), 1) << "the note is in the picked file";
      EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
    } else {
      EXPECT_FALSE(saved);
      EXPECT_FALSE(QFileInfo::exists(picked));
      EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes()) << "the edits stay";
    }
    EXPECT_TRUE(prompter.all_answers_used());
    ::chmod(name.constData(), 0644);
    windows.clear();
    drain();
  }
}
