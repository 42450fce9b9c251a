#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "platform/disk_full.h"
#include "platform/private_temp_dir.h"
#include "support/temp_folder.h"

using namespace platform;
using testsupport::TempFolder;

// A killed conversion or compression leaves its folder under the temporary
// folder; a later run removes it, but never a folder a live run holds, nor one
// that is not of that shape, nor what a link there points to.
TEST(PrivateTempDir, KilledRunsFoldersAreRemovedAndHeldOnesKept) {
  TempFolder tmp;
  TempFolder elsewhere;
  const QString outside = elsewhere.write(QStringLiteral("keep/file.pdf"), "user's");

  struct Row {
    const char* name;
    bool removed;
  };
  const Row rows[] = {
      {"tolvan-docx-a1B2c3", true}, {"tolvan-gs-Zz9x0Q", true},    {"tolvan-docx-toolong1", false},
      {"tolvan-docx-ab", false},    {"tolvan-docx-ab.c12", false}, {"tolvan-image-a1B2c3", false},
      {"other-a1B2c3", false},
  };
  for (const Row& row : rows) {
    const QString name = QString::fromLatin1(row.name);
    tmp.write(name + QStringLiteral("/contract.pdf"), "half written");
    tmp.write(name + QStringLiteral("/sub/page.tmp"), "scratch");
  }
  // A link of the right shape is never followed into what it points to.
  ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(), tmp.file(QStringLiteral("tolvan-gs-Link01"))));

  std::optional<PrivateTempDir> live;
  live.emplace(QStringLiteral("tolvan-docx"), tmp.path());
  ASSERT_TRUE(live->isValid()) << live->errorString().toStdString();
  const QString path = live->path();
  QFile(path + QStringLiteral("/out.pdf")).open(QIODevice::WriteOnly);
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // The live folder's own start took the docx leftover already.
  EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("tolvan-docx-a1B2c3"))));

  EXPECT_EQ(remove_stale_temp_dirs({QStringLiteral("tolvan-docx"), QStringLiteral("tolvan-gs")}, tmp.path()),
            1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QFileInfo::exists(tmp.file(QString::fromLatin1(row.name))), !row.removed);
  }
  EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/out.pdf"))) << "a held folder was removed";
  EXPECT_TRUE(QFileInfo(tmp.file(QStringLiteral("tolvan-gs-Link01"))).isSymLink());
  EXPECT_EQ(elsewhere.read(QStringLiteral("keep/file.pdf")), QByteArray("user's"));

  // Its run over, the folder goes with it.
  live.reset();
  EXPECT_FALSE(QFileInfo::exists(path));
}

namespace {

// Runs a sweep once, right after a folder was made and before its run could
// lock it: another run starting or a case folder's sync that came just then.
class SweepOnCreate : public FileWrites {
 public:
  explicit SweepOnCreate(std::function<void()> sweep) : sweep_(std::move(sweep)) {}
  char* create_temporary_folder(char* path_template) override {
    char* made = FileWrites::create_temporary_folder(path_template);
    if (made && sweep_) std::exchange(sweep_, nullptr)();
    return made;
  }

 private:
  std::function<void()> sweep_;
};

}  // namespace

// The sweep takes the unlocked new folder for a killed run's leftover; the run
// still gets a folder of its own, which later sweeps leave alone while it lives.
TEST(PrivateTempDir, ASweepBeforeTheFolderIsHeldLeavesTheRunAFolder) {
  const QString prefix = QStringLiteral(".tolvan-pass");
  struct Case {
    const char* sweep;
    std::function<void(const QString& parent)> run;
  } cases[] = {
      {"a case folder's sync",
       [&](const QString& parent) { EXPECT_EQ(remove_stale_temp_dirs({prefix}, parent), 1); }},
      {"another run's start",
       [&](const QString& parent) {
         PrivateTempDir other(prefix, parent);
         EXPECT_TRUE(other.isValid());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    TempFolder tmp;
    SweepOnCreate sweep([&] { c.run(tmp.path()); });
    std::optional<PrivateTempDir> live;
    {
      ScopedSeam<FileWrites> seam(sweep);
      live.emplace(prefix, tmp.path());
    }
    ASSERT_TRUE(live->isValid()) << live->errorString().toStdString();
    const QString path = live->path();
    ASSERT_TRUE(QFileInfo(path).isDir());
    ASSERT_TRUE(QFile(path + QStringLiteral("/out.pdf")).open(QIODevice::WriteOnly));
    EXPECT_EQ(remove_stale_temp_dirs({prefix}, tmp.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/out.pdf")));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(path).fileName()});
    live.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
  }
}
