#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "platform/paths.h"
#include "support/temp_folder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

// The temporary folder with its own links resolved, so expectations are plain text.
QString real(const TempFolder& dir) { return QDir(dir.path()).canonicalPath(); }

}  // namespace

TEST(ResolvePath, ResolvesLinksAsFarAsThePathExists) {
  TempFolder dir;
  const QString base = real(dir);
  QDir().mkpath(base + "/a/real/inner");
  QFile::link(base + "/a/real", base + "/a/abs_link");
  QFile::link(QStringLiteral("real"), base + "/a/rel_link");
  QFile::link(QStringLiteral("abs_link"), base + "/a/chain");
  QFile::link(QStringLiteral("../a/real/inner"), base + "/a/up_link");
  QFile::link(base + "/loop2", base + "/loop1");
  QFile::link(base + "/loop1", base + "/loop2");

  struct Case {
    QString in;
    QString out;
  };
  for (const Case& c : {
           Case{base + "/a/real", base + "/a/real"},
           Case{base + "/a/abs_link/inner", base + "/a/real/inner"},
           Case{base + "/a/rel_link/inner/", base + "/a/real/inner"},
           Case{base + "/a/chain/new.pdf", base + "/a/real/new.pdf"},
           Case{base + "/a/up_link", base + "/a/real/inner"},
           // ".." after a link leaves the link's target, not the link's folder.
           Case{base + "/a/up_link/..", base + "/a/real"},
           Case{base + "/a/./real/../real/./inner", base + "/a/real/inner"},
           // Paths that do not exist: the existing part resolved, the rest collapsed.
           Case{base + "/a/rel_link/missing/deeper/../file.txt", base + "/a/real/missing/file.txt"},
           Case{base + "/nothing/here/../../a/abs_link", base + "/a/real"},
           Case{"/../../etc/./", "/etc"},
           Case{"/", "/"},
       }) {
    EXPECT_EQ(resolve_path(c.in), c.out) << c.in.toStdString();
  }
  // A loop of links ends instead of hanging.
  EXPECT_FALSE(resolve_path(base + "/loop1/x").isEmpty());
}

TEST(ResolvePath, RelativePathsStartAtTheWorkingFolderAndOnlyTildeSlashIsHome) {
  TempFolder dir;
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(real(dir)));
  EXPECT_EQ(resolve_path(QStringLiteral("doc.pdf")), real(dir) + "/doc.pdf");
  EXPECT_EQ(resolve_path(QStringLiteral("./sub/../doc.pdf")), real(dir) + "/doc.pdf");
  EXPECT_EQ(resolve_path(QString()), real(dir));
  EXPECT_EQ(resolve_path(QStringLiteral("~$draft.docx")), real(dir) + "/~$draft.docx");
  QDir::setCurrent(saved);
  EXPECT_EQ(resolve_path(QStringLiteral("~/x.pdf")), resolve_path(QDir::homePath()) + "/x.pdf");
  EXPECT_EQ(resolve_path(QStringLiteral("~")), resolve_path(QDir::homePath()));
}

TEST(DataFolder, FollowsTheRuleOfEachSystem) {
  struct Case {
    HostSystem system;
    const char* appdata;
    const char* expected;
  };
  for (const Case& c : {Case{HostSystem::MacOS, "", "/home/u/Library/Application Support/Tolvan Docs"},
                        Case{HostSystem::Windows, "C:/Users/u/AppData/Roaming", "C:/Users/u/AppData/Roaming/Tolvan Docs"},
                        Case{HostSystem::Windows, "", "/home/u/Tolvan Docs"},
                        Case{HostSystem::Other, "/ignored", "/home/u/.tolvan-docs"}}) {
    EXPECT_EQ(data_root_for(c.system, QStringLiteral("/home/u"), QString::fromLatin1(c.appdata)),
              QString::fromLatin1(c.expected));
  }
  EXPECT_EQ(host_system(), HostSystem::Other);
}

TEST(DataFolder, IsCreatedOnFirstUseAndAnExistingOneIsLeftAlone) {
  const QString expected = QDir::homePath() + "/.tolvan-docs";  // HOME is a fresh folder in tests
  QDir(expected).removeRecursively();
  ASSERT_FALSE(QFileInfo::exists(expected));
  EXPECT_EQ(app_data_dir(), expected);
  ASSERT_TRUE(QFileInfo(expected).isDir());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing folder keeps its mode and its files.
  ::chmod(QFile::encodeName(expected).constData(), 0755);
  QFile keep(expected + "/keep.json");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  EXPECT_EQ(settings_dir(), expected);
  EXPECT_EQ(app_data_dir(), expected);
  ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(QFileInfo::exists(expected + "/keep.json"));
  QDir(expected).removeRecursively();  // HOME is shared by the tests of this program
}

TEST(DataFolder, MakeDirsCreatesParentsAndFailsOnAFileInTheWay) {
  TempFolder dir;
  EXPECT_TRUE(make_dirs(dir.path() + "/x/y/z"));
  EXPECT_TRUE(QFileInfo(dir.path() + "/x/y/z").isDir());
  dir.write(QStringLiteral("file"), "x");
  EXPECT_FALSE(make_dirs(dir.path() + "/file/sub"));
}

TEST(ResourcePath, JoinsTheResourceRootAndPassesAbsolutePathsThrough) {
  EXPECT_EQ(resource_path(QStringLiteral("/Users/dana/Documents/case.pdf")),
            QStringLiteral("/Users/dana/Documents/case.pdf"));
  // A missing resource still gets its path; the caller falls back.
  const QString missing = resource_path(QStringLiteral("assets/icons/no_such_icon.png"));
  EXPECT_EQ(missing, resource_root() + "/assets/icons/no_such_icon.png");
  EXPECT_FALSE(QFileInfo::exists(missing));

  const QByteArray saved = qgetenv("TOLVAN_RESOURCE_DIR");
  qputenv("TOLVAN_RESOURCE_DIR", "/opt/tolvan/share");
  EXPECT_EQ(resource_path(QStringLiteral("assets/./sounds/../icon.png")), QStringLiteral("/opt/tolvan/share/assets/icon.png"));
  if (saved.isNull())
    qunsetenv("TOLVAN_RESOURCE_DIR");
  else
    qputenv("TOLVAN_RESOURCE_DIR", saved);
}

// A remembered file is gone for good only when its folder is there to say so;
// one on a drive that is not mounted is only unavailable for now.
TEST(FileIsGone, OnlyWhenItsFolderIsThere) {
  testsupport::TempFolder dir;
  const QString here = dir.write(QStringLiteral("docs/here.pdf"), "%PDF");
  struct Case {
    QString path;
    bool gone;
  };
  const Case cases[] = {
      {here, false},
      {dir.file(QStringLiteral("docs/deleted.pdf")), true},
      {dir.file(QStringLiteral("media/usb/contract.pdf")), false},
      {dir.file(QStringLiteral("docs")), true},  // a folder is no file
      {QString(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::file_is_gone(c.path), c.gone) << c.path.toStdString();
}
