// Start-up rules: the service origin, the .env reader and the start-up argument.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>

#include "core/settings/env_file.h"
#include "core/settings/service_origin.h"
#include "core/settings/startup_args.h"
#include "core/settings/version.h"
#include "platform/disk_full.h"
#include "platform/seam.h"
#include "translations/translation_manager.h"

namespace {

// Restores one environment variable after a test.
class EnvGuard {
 public:
  // The name pointer is kept, not copied, so it must outlive the guard; the string literals used
  // here do. The flag is stored beside the value because qgetenv gives an empty array both for an
  // unset variable and for one set to nothing.
  explicit EnvGuard(const char* name)
      : name_(name), was_set_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~EnvGuard() {
    // A variable that was set to an empty text goes back as set and empty; only one that was
    // absent is removed. The tests below depend on that difference, so the guard must keep it.
    if (was_set_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool was_set_;
  QByteArray old_;
};

// A folder this program may not write into. CI runs as root, who writes
// anywhere: the refusal is injected where the program makes names and files.
class ReadOnlyFolder : public platform::FileWrites {
 public:
  // The prefix ends in a slash so that only names inside the folder match: for /tmp/ab, the name
  // /tmp/ab/x is refused and /tmp/abc/x is passed on. It is compared as bytes in the file system
  // encoding, as the overrides receive their names.
  explicit ReadOnlyFolder(const QString& folder) : folder_(QFile::encodeName(folder) + '/') {}
  // Only the new name decides. The existing file may lie in the folder, since linking it from
  // elsewhere writes nothing there.
  int link(const char* existing, const char* new_name) override {
    if (QByteArray(new_name).startsWith(folder_)) return refuse();
    return FileWrites::link(existing, new_name);
  }
  int create_temporary(char* path_template) override {
    if (QByteArray(path_template).startsWith(folder_)) return refuse();
    return FileWrites::create_temporary(path_template);
  }

 private:
  static int refuse() {
    // These overrides stand in for system calls, so they fail the same way: -1 as the result and
    // the reason in errno, here the one a folder without write permission gives.
    errno = EACCES;
    return -1;
  }
  QByteArray folder_;
  // Declared after folder_, so it is built once the prefix is ready and destroyed before the
  // prefix goes.
  platform::ScopedSeam<platform::FileWrites> seam_{*this};
};

// The parent folder must exist, because QFile does not create it. A failed ASSERT leaves only this
// helper, not the calling test. The bytes reach the disk when f is closed on return.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(ServiceOrigin, OriginCheck) {
  // https is accepted for any host, with a port, a path or capitals. Plain http is accepted only
  // for this machine: localhost, [::1] and 127.x.x.x. The host is judged as a whole, so
  // 127.0.0.1.example.org is refused although it begins like a loopback address. An https text
  // without a host part is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"https://docs.example.com", true},
      {"https://docs.example.com:8443/api/v1", true},
      {"HTTPS://Example.COM", true},
      {"http://127.0.0.1:8765", true},
      {"http://127.8.9.10", true},
      {"http://localhost:8080", true},
      {"http://[::1]:9000", true},
      {"http://example.org", false},
      {"http://10.0.0.1", false},
      {"http://127.0.0.1.example.org", false},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https:example.com", false},
      {"not a url", false},
      {"", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_service_origin(url), allowed) << url;
  // Outer spaces and both closing slashes are removed from an accepted origin. The fallback comes
  // back exactly as given: "D" is no address and is still returned.
  EXPECT_EQ(checked_service_origin("  https://a.example.com//  ", "D"), "https://a.example.com");
  EXPECT_EQ(checked_service_origin("http://evil.example", "D"), "D");
  // Scheme, host and port make the origin. Host case and path do not count, and a missing port
  // means the scheme's own, 443 for https. The three checks after this one change scheme, host and
  // port in turn.
  EXPECT_TRUE(same_origin(QUrl("https://a.example/x"), QUrl("https://A.example:443/y")));
  EXPECT_FALSE(same_origin(QUrl("https://a.example/x"), QUrl("http://a.example/x")));
  EXPECT_FALSE(same_origin(QUrl("https://a.example/x"), QUrl("https://b.example/x")));
  EXPECT_FALSE(same_origin(QUrl("http://127.0.0.1:1/"), QUrl("http://127.0.0.1:2/")));
}

TEST(ServiceOrigin, DocsCoreUrl) {
  EnvGuard guard("TOLVAN_CORE_URL");
  const QString fallback = DEFAULT_CORE_ORIGIN;
  // The built-in origin has to pass the same rule that is applied to the others.
  EXPECT_TRUE(is_allowed_service_origin(fallback));
  EXPECT_EQ(docs_core_url(QString("  https://core.example.com//  ")), "https://core.example.com");
  qputenv("TOLVAN_CORE_URL", "https://env.example.com");
  EXPECT_EQ(docs_core_url(QString("")), fallback);  // an empty argument does not consult the environment
  EXPECT_EQ(docs_core_url(), "https://env.example.com");
  // Set but empty and not set at all both lead to the built-in origin.
  qputenv("TOLVAN_CORE_URL", "");
  EXPECT_EQ(docs_core_url(), fallback);
  qunsetenv("TOLVAN_CORE_URL");
  EXPECT_EQ(docs_core_url(), fallback);
  // The retired host is turned down by name, since its https address would otherwise fit the
  // origin rule.
  EXPECT_EQ(docs_core_url(QString("https://") + RETIRED_CORE_HOST), fallback);
  EXPECT_EQ(docs_core_url(QString("http://example.org")), fallback);
  EXPECT_EQ(docs_core_url(QString("garbage")), fallback);
  EXPECT_EQ(docs_core_url(QString("http://127.0.0.1:5000/")), "http://127.0.0.1:5000");
  // Pinned on purpose: changing the program version means changing this line as well.
  EXPECT_EQ(QString(APP_VERSION), "2.5.1");
}

// The web pages follow their own variable: a deployment that points the service at
// its https origin must not keep sending users to the built-in origin's pages.
TEST(ServiceOrigin, DocsWebUrl) {
  // Both variables are guarded because this test changes both, and environment changes would
  // otherwise last into the tests that run after it in the same process.
  EnvGuard core("TOLVAN_CORE_URL");
  EnvGuard web("TOLVAN_WEB_URL");
  const QString fallback = DEFAULT_CORE_ORIGIN;
  qputenv("TOLVAN_CORE_URL", "https://core.example.com");
  qunsetenv("TOLVAN_WEB_URL");
  EXPECT_EQ(docs_web_url(), fallback);  // the service origin alone moves no page
  const struct {
    const char* value;
    QString expected;
  } cases[] = {
      {" https://www.example.com/ ", "https://www.example.com"},
      {"http://localhost:9000", "http://localhost:9000"},
      {"http://www.example.com", fallback},  // plain http only on this machine
      {"not a url", fallback},
      {"", fallback},
  };
  // Each row overwrites the variable left by the one before, so the rows are independent of their
  // order.
  for (const auto& c : cases) {
    qputenv("TOLVAN_WEB_URL", c.value);
    EXPECT_EQ(docs_web_url(), c.expected) << c.value;
  }
  // The last row left the variable empty, so this address can only have come from the argument.
  EXPECT_EQ(docs_web_url(QString("https://arg.example.com")), "https://arg.example.com");
}

TEST(ServiceOrigin, OtherServiceVariablesAreCheckedToo) {
  EnvGuard guard("TOLVAN_WORKSPACE_CLOUD_URL");
  const QString fallback = "https://cloud.example.com";
  qunsetenv("TOLVAN_WORKSPACE_CLOUD_URL");
  EXPECT_EQ(service_origin_from_env("TOLVAN_WORKSPACE_CLOUD_URL", fallback), fallback);
  qputenv("TOLVAN_WORKSPACE_CLOUD_URL", "http://attacker.example/");
  EXPECT_EQ(service_origin_from_env("TOLVAN_WORKSPACE_CLOUD_URL", fallback), fallback);
  qputenv("TOLVAN_WORKSPACE_CLOUD_URL", "http://localhost:9000/");
  EXPECT_EQ(service_origin_from_env("TOLVAN_WORKSPACE_CLOUD_URL", fallback), "http://localhost:9000");
  // A path is kept: only the outer spaces go, and /api stays part of the result.
  qputenv("TOLVAN_WORKSPACE_CLOUD_URL", " https://sync.example.com/api ");
  EXPECT_EQ(service_origin_from_env("TOLVAN_WORKSPACE_CLOUD_URL", fallback), "https://sync.example.com/api");
}

TEST(EnvFile, ParseText) {
  // A line that cannot be used is dropped and reading goes on: H is still found after the
  // unterminated G. A # opens a comment only after a space, so E becomes "value" while H keeps
  // "a#b". Double quotes turn \n into a line break; single quotes leave $ and \n as written. The
  // carriage return at the end of H is removed.
  const auto vars = parse_env_text(
      "# comment\n"
      "A=1\n"
      "export B = two words \n"
      "C=\"quoted # not a comment\\nnext\"\n"
      "D='single $x \\n'\n"
      "E=value # trailing comment\n"
      "F=\n"
      "not a line\n"
      "=nokey\n"
      "G=\"unterminated\n"
      "H=a#b\r\n");
  // The pairs are compared in file order. F is listed with an empty value, which differs from a
  // line that was skipped.
  const std::vector<std::pair<QString, QString>> expected = {{"A", "1"},
                                                             {"B", "two words"},
                                                             {"C", "quoted # not a comment\nnext"},
                                                             {"D", "single $x \\n"},
                                                             {"E", "value"},
                                                             {"F", ""},
                                                             {"H", "a#b"}};
  EXPECT_EQ(vars, expected);
}

// A .env that came with received files (the folder the program is started from, or
// one above it) is never read; only the settings folder's and, for a build inside the
// source tree, the tree's own.
TEST(EnvFile, OnlyTheSettingsFolderAndTheOwnSourceTreeAreRead) {
  QTemporaryDir root;
  const QString settings = root.filePath("home/.tolvan-docs");
  const QString tree = root.filePath("src/tolvan");
  const QString inside = tree + "/build/tolvan-docs";
  const QString outside = root.filePath("opt/tolvan-docs");
  struct Case {
    QString executable;
    QStringList expected;
  };
  // The settings file comes before the tree's own. The tree's file is listed only when the
  // executable lies below the tree folder, and an empty executable path counts as outside.
  const Case cases[] = {
      {inside, {settings + "/.env", tree + "/.env"}},
      {outside, {settings + "/.env"}},
      {tree + "-other/build/tolvan-docs", {settings + "/.env"}},  // a sibling that shares the prefix
      {"", {settings + "/.env"}},
  };
  // At this point neither the settings folder nor the tree exists yet, so the candidates are
  // worked out from the paths alone, without regard to which files are there.
  for (const Case& c : cases)
    EXPECT_EQ(env_file_candidates(settings, tree, c.executable), c.expected) << c.executable.toStdString();

  // A case folder with .env files in it and above it, as when started with a file argument.
  QDir(root.path()).mkpath("case/received");
  QDir(root.path()).mkpath("home/.tolvan-docs");
  QDir(root.path()).mkpath("src/tolvan");
  write_file(root.filePath("case/.env"), "TOLVAN_TEST_NEW=from_case\n");
  write_file(root.filePath("case/received/.env"), "TOLVAN_TEST_NEW=from_received\n");
  // The list is made for the outside executable, so it holds only the settings file. The tree's
  // .env written further down is therefore never a candidate here.
  const QStringList files = env_file_candidates(settings, tree, outside);
  const QString before = QDir::currentPath();
  // The working folder belongs to the whole process. From here a search in it or upwards would
  // find from_received or from_case; the old folder is set again at the end.
  ASSERT_TRUE(QDir::setCurrent(root.filePath("case/received")));
  EnvGuard g1("TOLVAN_TEST_NEW"), g2("TOLVAN_TEST_SET"), g3("TOLVAN_TEST_EMPTY");
  qunsetenv("TOLVAN_TEST_NEW");
  // No candidate exists yet, so nothing is loaded and the returned path is empty.
  EXPECT_EQ(load_env_file(files), "");
  EXPECT_FALSE(qEnvironmentVariableIsSet("TOLVAN_TEST_NEW"));

  write_file(settings + "/.env",
             "TOLVAN_TEST_NEW=from_settings\nTOLVAN_TEST_SET=from_file\nTOLVAN_TEST_EMPTY=x\n");
  write_file(tree + "/.env", "TOLVAN_TEST_NEW=from_tree\n");
  qputenv("TOLVAN_TEST_SET", "kept");
  // A variable that is set but empty still counts as set, so the file's x must not replace it.
  qputenv("TOLVAN_TEST_EMPTY", "");
  // The path of the file that was read is returned. It only fills gaps: NEW was absent and is
  // taken, SET keeps its earlier value.
  EXPECT_EQ(load_env_file(files), settings + "/.env");
  EXPECT_EQ(qgetenv("TOLVAN_TEST_NEW"), "from_settings");
  EXPECT_EQ(qgetenv("TOLVAN_TEST_SET"), "kept");
  EXPECT_EQ(qgetenv("TOLVAN_TEST_EMPTY"), "");
  QDir::setCurrent(before);
}

// Only the program's own variables are taken: a loader, Qt, proxy or other library
// variable in a .env would run code in the program or in the programs it starts.
TEST(EnvFile, OnlyTheProgramsOwnVariablesAreTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"TOLVAN_CORE_URL", true},
      {"TOLVAN_WORKSPACE_CLOUD_URL", true},
      {"TOLVAN_LEGAL_AI_API_KEY", true},
      {"TOLVAN_LEGAL_AI_BASE_URL", true},
      {"OPENAI_API_KEY", true},
      {"TOLVAN_", false},
      {"tolvan_core_url", false},
      {"LD_PRELOAD", false},
      {"LD_LIBRARY_PATH", false},
      {"QT_PLUGIN_PATH", false},
      {"QT_QPA_PLATFORM_PLUGIN_PATH", false},
      {"QT_MEDIA_BACKEND", false},
      {"GCONV_PATH", false},
      {"PATH", false},
      {"HOME", false},
      {"https_proxy", false},
      {"HTTPS_PROXY", false},
      {"SAL_USE_VCLPLUGIN", false},
      {"GS_LIB", false},
      {"XTOLVAN_CORE_URL", false},
  };
  // Names are matched with their case and from the first character, so tolvan_core_url and
  // XTOLVAN_CORE_URL fail. The bare prefix TOLVAN_ fails as well, because nothing follows it.
  // OPENAI_API_KEY is accepted without the prefix.
  for (const auto& [name, allowed] : cases) EXPECT_EQ(env_variable_allowed(name), allowed) << name;

  QTemporaryDir dir;
  write_file(
      dir.filePath(".env"),
      "LD_PRELOAD=/tmp/evil.so\nQT_PLUGIN_PATH=/tmp/plugins\nTOLVAN_TEST_NEW=ok\nhttps_proxy=http://x\n");
  EnvGuard g1("TOLVAN_TEST_NEW"), g2("LD_PRELOAD"), g3("QT_PLUGIN_PATH"), g4("https_proxy");
  // All four must be absent first: a value already in the environment is kept by the loader, and
  // the checks below would then not show what the file did.
  for (const char* name : {"TOLVAN_TEST_NEW", "LD_PRELOAD", "QT_PLUGIN_PATH", "https_proxy"}) qunsetenv(name);
  // Refused variables do not spoil the file: its path is still returned and its one permitted line
  // is taken.
  EXPECT_EQ(load_env_file(QStringList{dir.filePath(".env")}), dir.filePath(".env"));
  EXPECT_EQ(qgetenv("TOLVAN_TEST_NEW"), "ok");
  for (const char* name : {"LD_PRELOAD", "QT_PLUGIN_PATH", "https_proxy"})
    EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;
}

TEST(StartupArgs, OnlyAnExistingDocumentIsRemembered) {
  QTemporaryDir dir;
  write_file(dir.filePath("Brief.PDF"), "%PDF-1.4");
  write_file(dir.filePath("letter.docx"), "x");
  write_file(dir.filePath("notes.txt"), "x");
  // A folder with a document suffix, to show that the suffix alone is not enough.
  QDir(dir.path()).mkdir("folder.pdf");
  EXPECT_EQ(startup_document_argument({"prog", dir.filePath("Brief.PDF")}), dir.filePath("Brief.PDF"));
  // Only the first argument after the program name is looked at. "extra" is ignored here, and
  // below a flag in that place gives an empty result even though a document follows it.
  EXPECT_EQ(startup_document_argument({"prog", dir.filePath("letter.docx"), "extra"}),
            dir.filePath("letter.docx"));
  EXPECT_EQ(startup_document_argument({"prog", dir.filePath("notes.txt")}), "");
  EXPECT_EQ(startup_document_argument({"prog", dir.filePath("folder.pdf")}), "");
  EXPECT_EQ(startup_document_argument({"prog", dir.filePath("missing.pdf")}), "");
  EXPECT_EQ(startup_document_argument({"prog", "--flag", dir.filePath("Brief.PDF")}), "");
  EXPECT_EQ(startup_document_argument({"prog"}), "");
  // A relative name is the working folder's file, named absolutely: the open comes
  // later and must not look for it anywhere else.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // The folder must exist for "./sub/.." to resolve on disk. The result is expected in its cleaned
  // form, without the detour through sub.
  QDir(dir.path()).mkdir("sub");
  const QString relative = startup_document_argument({"prog", "Brief.PDF"});
  const QString dotted = startup_document_argument({"prog", "./sub/../letter.docx"});
  const QString missing = startup_document_argument({"prog", "sub/Brief.PDF"});
  // Expected paths are built from the folder as the system reports it, because dir.path() can be
  // spelled differently when the temporary folder is reached through a symbolic link.
  const QString working = QDir::currentPath();
  QDir::setCurrent(before);
  EXPECT_EQ(relative, working + "/Brief.PDF");
  EXPECT_EQ(dotted, working + "/letter.docx");
  EXPECT_EQ(missing, "");
  EXPECT_TRUE(has_supported_document_suffix("a.DoC"));
  EXPECT_FALSE(has_supported_document_suffix("a.pdfx"));
}

// A document given at start that cannot be opened is named to the user with the
// reason; a name whose bytes are not valid UTF-8 (Hebrew names from another
// system's zip) still opens, under a second, readable name of the same file.
TEST(StartupArgs, AGivenFileThatCannotOpenIsToldWithItsReason) {
  QTemporaryDir dir;
  // Arguments are built as bytes, because a name that is not valid UTF-8 would not survive the way
  // through QString.
  const QByteArray folder = QFile::encodeName(dir.path());
  write_file(dir.filePath("Brief.pdf"), "%PDF-1.4");
  write_file(dir.filePath("notes.txt"), "x");
  QDir(dir.path()).mkdir("folder.pdf");
  // Opening a FIFO for reading normally waits for a writer, so its kind has to be found out
  // without opening it.
  ASSERT_EQ(::mkfifo((folder + "/pipe.pdf").constData(), 0600), 0);
  const QByteArray hebrew = folder + "/\xf9\xec\xe5\xed.pdf";  // "שלום" in the old DOS code page
  // The C call takes the raw bytes of the name, which QFile could not be given as text.
  std::FILE* f = std::fopen(hebrew.constData(), "wb");
  ASSERT_NE(f, nullptr);
  // The temporary folder cannot remove a name that does not decode: the test removes it.
  const auto remove_hebrew = qScopeGuard([&] { ::unlink(hebrew.constData()); });
  std::fputs("%PDF-1.4 shalom", f);
  std::fclose(f);
  const auto en = [](const QString& key) { return TranslationManager::table_for("en").value(key, key); };
  using Problem = StartupDocument::Problem;
  struct Case {
    const char* name;
    QByteArray argument;
    // Whether the argument counts as a document at all. A wrong suffix or a flag does not, and
    // then there is neither a problem nor a notice.
    bool given;
    Problem problem;
    const char* notice;  // the text told, or "" for none
  };
  const std::vector<Case> cases = {
      {"an existing PDF", folder + "/Brief.pdf", true, Problem::None, ""},
      {"a missing path", folder + "/missing.pdf", true, Problem::Missing,
       "“missing.pdf” cannot be opened.\nFile does not exist"},
      {"a FIFO", folder + "/pipe.pdf", true, Problem::NotARegularFile,
       "“pipe.pdf” cannot be opened.\nIt is not a regular file (a folder, a pipe or a device)."},
      {"a folder", folder + "/folder.pdf", true, Problem::NotARegularFile,
       "“folder.pdf” cannot be opened.\nIt is not a regular file (a folder, a pipe or a device)."},
      {"an undecodable name, missing", folder + "/\xf9\xec.pdf", true, Problem::Missing,
       "“\uFFFD\uFFFD.pdf” cannot be opened.\nFile does not exist"},
      {"not a document", folder + "/notes.txt", false, Problem::None, ""},
      {"a flag", "--flag", false, Problem::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartupDocument found = startup_document({"prog", c.argument});
    EXPECT_EQ(found.given(), c.given);
    EXPECT_EQ(found.problem, c.problem);
    // Only a file that can be opened by its decoded name fills path; every refused argument leaves
    // it empty.
    EXPECT_EQ(found.path.isEmpty(), QByteArray(c.name) != "an existing PDF");
    // raw_path is kept for an existing file whose name does not decode. The missing one with such
    // a name leaves it empty too.
    EXPECT_TRUE(found.raw_path.isEmpty());
    EXPECT_EQ(startup_document_notice(found, {}, {}, en), QString::fromUtf8(c.notice));
  }

  // No problem, yet path is empty: the caller has to get a usable name from raw_path through
  // readable_name_beside before it can open the file.
  const StartupDocument undecodable = startup_document({"prog", hebrew});
  EXPECT_EQ(undecodable.problem, Problem::None);
  EXPECT_TRUE(undecodable.path.isEmpty());
  EXPECT_EQ(undecodable.raw_path, hebrew);
  const QString readable = readable_name_beside(undecodable.raw_path);
  // Each undecodable byte becomes one underscore: four bytes before .pdf give "____.pdf".
  EXPECT_EQ(readable, dir.filePath("____.pdf"));
  QFile opened(readable);
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(opened.readAll(), "%PDF-1.4 shalom");
  EXPECT_EQ(readable_name_beside(undecodable.raw_path), readable) << "a later start takes the same name";
  EXPECT_EQ(
      startup_document_notice(undecodable, readable, {}, en),
      "The name of “\uFFFD\uFFFD\uFFFD\uFFFD.pdf” cannot be read on this system, so the file was opened "
      "under a second name beside it: “____.pdf”.");
  // Without a second name and with a reason, the same document gets the "cannot be opened" text
  // instead.
  EXPECT_EQ(startup_document_notice(undecodable, {}, "No space left on device", en),
            "“\uFFFD\uFFFD\uFFFD\uFFFD.pdf” cannot be opened.\nNo space left on device");

  // A folder nothing can be written into: the second name is a link in the
  // program's own temporary folder, and the folder is left as it was.
  QTemporaryDir locked_dir;
  // A folder of its own, so that no second name from the steps above is already there to be found.
  const QByteArray locked = QFile::encodeName(locked_dir.path()) + "/\xf9\xec\xe5\xed.pdf";
  f = std::fopen(locked.constData(), "wb");
  ASSERT_NE(f, nullptr);
  const auto remove_locked = qScopeGuard([&] { ::unlink(locked.constData()); });
  std::fputs("%PDF-1.4 read-only", f);
  std::fclose(f);
  // Hidden and system entries are listed too, so a leftover dot file or dangling link would show
  // when the listing is compared again below.
  const QStringList listed =
      QDir(locked_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
  QString in_temp;
  {
    // The refusal is meant for this one call, so the block ends right after it and the later reads
    // run without it.
    ReadOnlyFolder read_only(locked_dir.path());
    in_temp = readable_name_beside(locked);
  }
  ASSERT_FALSE(in_temp.isEmpty());
  EXPECT_TRUE(QFileInfo(in_temp).absolutePath().startsWith(QDir::tempPath() + "/tolvan-names-")) << in_temp.toStdString();
  EXPECT_EQ(QFileInfo(in_temp).fileName(), "____.pdf");
  // Both sides are decoded texts, in which different raw names can look alike. Reading the content
  // through the link, just below, settles that it is the right file.
  EXPECT_EQ(QFileInfo(in_temp).symLinkTarget(), QFile::decodeName(locked))
      << "a save goes to the file itself";
  QFile through(in_temp);
  ASSERT_TRUE(through.open(QIODevice::ReadOnly));
  EXPECT_EQ(through.readAll(), "%PDF-1.4 read-only");
  EXPECT_EQ(QDir(locked_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), listed);
  const StartupDocument unwritable = startup_document({"prog", locked});
  // A second name in the temporary folder calls for the longer text, unlike the one beside the
  // file above, since the user must be told about saving.
  EXPECT_EQ(startup_document_notice(unwritable, in_temp, {}, en),
            "The name of “\uFFFD\uFFFD\uFFFD\uFFFD.pdf” cannot be read on this system and its folder cannot "
            "be written, so the file was opened under a second name in the program's temporary folder: "
            "“____.pdf”. Changes can be saved only under another name.");
}

}  // namespace
