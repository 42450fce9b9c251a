#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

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
