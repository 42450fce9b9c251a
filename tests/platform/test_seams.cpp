#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "platform/appearance.h"
#include "platform/cloud_probe.h"
#include "platform/data_paths.h"
#include "platform/desktop_opener.h"
#include "platform/device_identity.h"
#include "platform/errors.h"
#include "platform/process_runner.h"
#include "platform/prompter.h"
#include "support/fake_programs.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"

using namespace platform;
using testsupport::TempFolder;

TEST(DesktopOpener, HandsFilesAndWebAddressesToXdgOpenOnly) {
  TempFolder dir;
  const QString doc = dir.write(QStringLiteral("-reply.docx"), "x");
  RecordingProcessRunner runner;
  XdgDesktopOpener opener(&runner);

  EXPECT_TRUE(opener.open_file(doc).ok);
  EXPECT_TRUE(opener.open_url(QUrl(QStringLiteral("https://example.test/register?x=1"))).ok);
  // A file URL that names an existing local file is accepted and reaches the launcher as a plain
  // path, as the check on launched[2] shows.
  EXPECT_TRUE(opener.open_url(QUrl::fromLocalFile(doc)).ok);
  for (const char* bad : {"javascript:alert(1)", "file:///etc/shadow-missing", "ftp://host/x", "https://",
                          "smb://h/s", "mailto:a@b"}) {
    const OpenResult r = opener.open_url(QUrl(QString::fromLatin1(bad)));
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_FALSE(r.error.isEmpty()) << bad;
  }
  EXPECT_FALSE(opener.open_file(dir.file(QStringLiteral("missing.pdf"))).ok);
  EXPECT_FALSE(opener.open_file(QString()).ok);

  const auto launched = runner.detached();
  // Only the three successful calls may have started anything, so the refused addresses, the
  // missing file and the empty path leave no record. The test stops here on another count because
  // the lines below index the list.
  ASSERT_EQ(launched.size(), 3u);
  for (const auto& r : launched) EXPECT_EQ(r.program, QStringLiteral("xdg-open"));
  EXPECT_EQ(launched[0].arguments, QStringList{doc});  // absolute, so never read as an option
  EXPECT_EQ(launched[1].arguments, QStringList{QStringLiteral("https://example.test/register?x=1")});
  EXPECT_EQ(launched[2].arguments, QStringList{doc});
}

TEST(DesktopOpener, ReportsAHandlerThatCannotStart) {
  TempFolder dir;
  const QString doc = dir.write(QStringLiteral("a.pdf"), "x");
  // The runner searches the folder given here, so the outcome does not depend on whether the
  // machine itself has xdg-open.
  SystemProcessRunner runner({dir.path()});  // no xdg-open there
  XdgDesktopOpener opener(&runner);
  const OpenResult r = opener.open_file(doc);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains(QStringLiteral("xdg-open")));

  // The program appears in the searched folder only now, and the same opener must find it, so an
  // earlier failure may not be remembered.
  const QString fake = testsupport::make_fake_program(dir.path(), QStringLiteral("xdg-open"), {});
  EXPECT_TRUE(opener.open_file(doc).ok);
  // The program runs detached, so open_file can return before the fake has recorded its run. The
  // loop polls for up to 200 x 10 ms, about two seconds, and the assertion after it reports a run
  // that never came.
  for (int i = 0; i < 200 && testsupport::fake_program_runs(fake).empty(); ++i) QThread::msleep(10);
  ASSERT_EQ(testsupport::fake_program_runs(fake).size(), 1u);
  EXPECT_EQ(testsupport::fake_program_runs(fake)[0].arguments, QStringList{doc});
}

// The program named in the Word question is the one xdg-open will start: the
// user's choice before the system's, an installed program's own claim last, its
// name in the interface language when it has one.
TEST(DesktopOpener, NamesTheProgramTheDesktopOpensAFileWith) {
  TempFolder dir;
  const QString docx =
      QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  const QString draft = dir.write(QStringLiteral("reply.docx"), "x");
  // The second Name belongs to an action group, not to the program, so a reader that ignores group
  // headers would answer "New".
  dir.write(QStringLiteral("data/applications/writer.desktop"),
            "[Desktop Entry]\nName=LibreOffice Writer\nName[he]=כותב\n[Desktop Action New]\nName=New\n");
  dir.write(QStringLiteral("data/applications/other.desktop"), "[Desktop Entry]\nName=Other Editor\n");
  // Hidden=true marks an entry as deleted, so this one must be passed over although its file
  // exists.
  dir.write(QStringLiteral("data/applications/gone.desktop"), "[Desktop Entry]\nName=Gone\nHidden=true\n");
  // The cache lists only other.desktop for this type, so the writer can be found only through a
  // mimeapps.list written later.
  dir.write(QStringLiteral("data/applications/mimeinfo.cache"),
            ("[MIME Cache]\n" + docx + "=other.desktop;\n").toUtf8());
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing; the restoring loop at the end depends on that difference.
  const std::pair<const char*, QByteArray> saved[] = {{"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                                                      {"XDG_CONFIG_DIRS", qgetenv("XDG_CONFIG_DIRS")},
                                                      {"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                                                      {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")}};
  // These folders hold no mimeapps.list yet. The test adds the system's file first and the user's
  // after it, so each step raises the priority of the answer.
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  qputenv("XDG_CONFIG_DIRS", (dir.path() + "/etc").toUtf8());
  qputenv("XDG_DATA_HOME", (dir.path() + "/home-data").toUtf8());
  // The system's folders stay after the fake one: the MIME database is read from them.
  qputenv("XDG_DATA_DIRS", (dir.path() + "/data:/usr/local/share:/usr/share").toUtf8());
  // One opener serves all the lookups below while the files change beneath it, so handler_name has
  // to notice new files instead of keeping its first answer.
  XdgDesktopOpener opener;

  // Only a program's own claim.
  EXPECT_EQ(opener.handler_name(draft, "en"), "Other Editor");
  // The system's default, with a hidden and a missing entry before it, wins over the claim.
  dir.write(QStringLiteral("etc/mimeapps.list"),
            ("[Added Associations]\n" + docx + "=other.desktop;\n[Default Applications]\n" + docx +
             "=gone.desktop;missing.desktop;writer.desktop;\n")
                .toUtf8());
  // gone.desktop is hidden and missing.desktop has no file, so the third name in the list is the
  // first usable one. The added association to other.desktop must not outrank a default.
  EXPECT_EQ(opener.handler_name(draft, "en"), "LibreOffice Writer");
  // The same entry answers with its Name[he] line when the interface language is Hebrew.
  EXPECT_EQ(opener.handler_name(draft, "he"), "כותב");
  // The user's own choice wins over the system's.
  dir.write(QStringLiteral("config/mimeapps.list"),
            ("[Default Applications]\n" + docx + "=other.desktop\n").toUtf8());
  EXPECT_EQ(opener.handler_name(draft, "en"), "Other Editor");
  // A type nothing claims.
  EXPECT_EQ(opener.handler_name(dir.write(QStringLiteral("x.unknownext"), "\x01\x02"), "en"), QString());

  // A variable that was unset has to be removed again, since writing back an empty value would
  // leave it defined for later tests.
  for (const auto& [name, value] : saved)
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
}

TEST(DataPaths, SystemPathsLiveInTheHomeAndAreCreatedOwnerOnly) {
  SystemDataPaths paths;
  // This part uses the real HOME of the test run, and asking for the settings folder creates it
  // there.
  EXPECT_EQ(paths.home(), QString::fromLocal8Bit(qgetenv("HOME")));
  const QString settings = paths.settings_dir();
  EXPECT_EQ(settings, paths.home() + QStringLiteral("/.tolvan-docs"));
  EXPECT_TRUE(QFileInfo(settings).isDir());
  // The mask keeps group read, other read and other execute. An empty result means that none of
  // them is set, as with mode 0700.
  EXPECT_EQ(QFileInfo(settings).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(paths.data_root(), settings);  // the Linux data root is the same folder
  // An absolute path comes back unchanged, while a relative one is placed under the resource root.
  EXPECT_EQ(paths.resource_path(QStringLiteral("/abs/doc.pdf")), QStringLiteral("/abs/doc.pdf"));
  EXPECT_EQ(paths.resource_path(QStringLiteral("assets/icons/none.png")),
            paths.resource_root() + QStringLiteral("/assets/icons/none.png"));

  TempFolder dir;
  // The fixed variant takes its home and resource root from the arguments, so the data folder is
  // created inside the temporary folder and not in the real home.
  FixedDataPaths fixed(dir.path(), QStringLiteral("/res"));
  EXPECT_EQ(fixed.data_root(), dir.path() + QStringLiteral("/.tolvan-docs"));
  EXPECT_TRUE(QFileInfo(fixed.data_root()).isDir());
  // The path is normalised after joining: /res/a/../b.json becomes /res/b.json.
  EXPECT_EQ(fixed.resource_path(QStringLiteral("a/../b.json")), QStringLiteral("/res/b.json"));
}

TEST(DeviceIdentity, ReadsTheFirstUsableMachineIdFile) {
  TempFolder dir;
  // A file with nothing but white space holds no id, so the search must go on to the next
  // candidate instead of returning an empty string.
  const QString empty = dir.write(QStringLiteral("etc-machine-id"), "  \n");
  const QString dbus = dir.write(QStringLiteral("dbus-machine-id"), "  ABCdef0123\n");
  const QString folder = dir.mkdir(QStringLiteral("unreadable"));  // a folder cannot be read as a file
  const QString missing = dir.file(QStringLiteral("missing"));

  // The first three candidates fail in different ways, as absent, unreadable and blank, and the
  // fourth supplies the id. Its surrounding spaces and newline are trimmed, but its mixed case is
  // kept.
  EXPECT_EQ(LinuxDeviceIdentity({missing, folder, empty, dbus}).machine_id(), QStringLiteral("ABCdef0123"));
  EXPECT_EQ(LinuxDeviceIdentity({dbus, empty}).machine_id(), QStringLiteral("ABCdef0123"));
  // A try block is used instead of EXPECT_THROW because the message is compared too; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    LinuxDeviceIdentity({missing, empty, folder}).machine_id();
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Unable to read linux machine id"));
  }
  LinuxDeviceIdentity real;
  EXPECT_EQ(real.system_name(), QStringLiteral("Linux"));
  EXPECT_FALSE(real.host_name().isEmpty());
  // An empty fixed id is an error as well, so a caller gets an exception and not a blank identity.
  EXPECT_THROW(FixedDeviceIdentity(QString()).machine_id(), RuntimeError);
}

TEST(CloudProbe, LinuxHasNoPlaceholders) {
  TempFolder dir;
  const QString empty = dir.write(QStringLiteral("empty.pdf"), "");
  LinuxCloudProbe probe;
  // Even a file of zero bytes is not taken for a placeholder; the probe answers that it cannot
  // tell.
  EXPECT_EQ(probe.needs_download(empty), DownloadNeed::Undetermined);
  EXPECT_FALSE(probe.has_cloud_attribute(empty));
  // The cast is done on the address, so another implementation behind cloud_probe() gives a null
  // pointer and a plain test failure instead of an exception.
  EXPECT_NE(dynamic_cast<LinuxCloudProbe*>(&cloud_probe()), nullptr);
}

TEST(Appearance, PortalColorSchemeMapsToDarkOrLight) {
  // In the portal's setting 1 means prefer dark, 2 prefer light and 0 no preference, which counts
  // as light. A number outside these, such as 7, is treated like no answer at all.
  EXPECT_EQ(PortalAppearanceProvider::dark_from_color_scheme(1u), std::optional<bool>(true));
  EXPECT_EQ(PortalAppearanceProvider::dark_from_color_scheme(2u), std::optional<bool>(false));
  EXPECT_EQ(PortalAppearanceProvider::dark_from_color_scheme(0u), std::optional<bool>(false));
  EXPECT_EQ(PortalAppearanceProvider::dark_from_color_scheme(7u), std::nullopt);
  EXPECT_EQ(PortalAppearanceProvider::dark_from_color_scheme(std::nullopt), std::nullopt);

  unsigned value = 1;
  // This constructor takes a reader that answers at once. The lambda refers to the variable above,
  // so the second is_dark() sees the new value only if the provider reads again.
  PortalAppearanceProvider provider([&]() -> std::optional<unsigned> { return value; });
  EXPECT_TRUE(provider.is_dark());
  value = 2;
  EXPECT_FALSE(provider.is_dark());
  PortalAppearanceProvider silent([] { return std::optional<unsigned>(); });
  // system_dark() keeps "unknown" apart from "light", while is_dark() folds the two together.
  EXPECT_EQ(silent.system_dark(), std::nullopt);
  EXPECT_FALSE(silent.is_dark());  // no answer is light
}

TEST(Appearance, NoSessionBusMeansLightWithoutWaiting) {
  const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(PortalAppearanceProvider::read_portal_color_scheme(), std::nullopt);
  EXPECT_FALSE(PortalAppearanceProvider().is_dark());
  // A null value means the variable was not set before, so leaving it unset already restores the
  // old state.
  if (!saved.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST(Appearance, PortalIsAskedInTheBackgroundAndALateOrFailedAnswerIsLight) {
  // Time moves only when the test changes this variable, so the waiting periods are checked
  // without sleeping.
  qint64 now = 0;
  // Each entry is the completion callback of one portal read. Calling it later plays the part of
  // the portal's answer, so the test decides when and how each read ends.
  std::vector<std::function<void(std::optional<unsigned>)>> reads;
  PortalAppearanceProvider provider(
      [&](std::function<void(std::optional<unsigned>)> done) { reads.push_back(std::move(done)); },
      [&] { return now; });
  int changes = 0;
  provider.add_change_listener([&] { ++changes; });

  // The first question returns at once, light, with one read under way.
  EXPECT_EQ(provider.system_dark(), std::nullopt);
  EXPECT_FALSE(provider.is_dark());
  ASSERT_EQ(reads.size(), 1u);
  provider.system_dark();
  EXPECT_EQ(reads.size(), 1u);  // no second read while one is pending

  // 1 is dark and the provider counted as light until now, so the listener is told once.
  reads[0](1u);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(provider.is_dark());
  EXPECT_EQ(reads.size(), 1u);  // asked again only after a while
  now += PortalAppearanceProvider::REASK_MS;
  // The known answer is still given at once, while this same call starts the second read because
  // the interval has passed.
  EXPECT_TRUE(provider.is_dark());
  ASSERT_EQ(reads.size(), 2u);

  reads[1](1u);  // the same answer tells nobody
  EXPECT_EQ(changes, 1);

  // A portal that gives up (time-out, error) counts as light and is left alone for a while.
  now += PortalAppearanceProvider::REASK_MS;
  provider.system_dark();
  ASSERT_EQ(reads.size(), 3u);
  // Losing the answer turns dark into light, which is a visible change, so the listener is told a
  // second time.
  reads[2](std::nullopt);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(provider.is_dark());
  // One millisecond short of the retry period no read may start; the next millisecond reaches it
  // exactly and the fourth read begins.
  now += PortalAppearanceProvider::RETRY_AFTER_FAILURE_MS - 1;
  provider.system_dark();
  EXPECT_EQ(reads.size(), 3u);
  now += 1;
  provider.system_dark();
  EXPECT_EQ(reads.size(), 4u);
}

TEST(Appearance, AnAnswerAfterTheProviderIsGoneIsDropped) {
  // Declared outside the inner block so that the callback outlives the provider that handed it
  // out.
  std::function<void(std::optional<unsigned>)> pending;
  {
    PortalAppearanceProvider provider(
        [&](std::function<void(std::optional<unsigned>)> done) { pending = std::move(done); },
        [] { return 0; });
    provider.system_dark();
  }
  ASSERT_TRUE(pending);
  // The provider is destroyed by now, so the callback has to notice that and do nothing. The test
  // passes if this call returns normally.
  pending(1u);
}

TEST(UnsavedChangesQuestion, EachButtonAndADismissedBoxGiveOneChoice) {
  struct Case {
    const char* name;
    int custom;  // -1: the box is closed without a button
    UnsavedChoice expected;
  };
  const Case cases[] = {
      {"Save", 0, UnsavedChoice::Save},
      {"Don't save", 1, UnsavedChoice::Discard},
      {"Cancel", 2, UnsavedChoice::Cancel},
      {"closed", -1, UnsavedChoice::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedPrompter prompter;
    // Without a queued answer the scripted prompter dismisses the box, which stands for closing
    // the window and has to give Cancel.
    if (c.custom >= 0) prompter.answer_custom(c.custom);
    UnsavedQuestion question;
    question.title = QStringLiteral("Unsaved");
    question.text = QStringLiteral("Save first?");
    EXPECT_EQ(ask_unsaved_changes(prompter, question, {}), c.expected);
  }
}

TEST(UnsavedChangesQuestion, ButtonsKeepTheirOrderTextsAndRoles) {
  struct Case {
    const char* discard_key;
    const char* informative;
  };
  // The caller chooses the key for the discard button, so both spellings have to reach the
  // translator exactly as given.
  const Case cases[] = {{"Don't save", ""}, {"Don't Save", "report.pdf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discard_key);
    testsupport::ScriptedPrompter prompter;
    QObject parent;
    UnsavedQuestion question;
    question.parent = &parent;
    question.title = QStringLiteral("T");
    question.text = QStringLiteral("Q");
    question.informative_text = QString::fromUtf8(c.informative);
    question.discard_key = QString::fromUtf8(c.discard_key);
    // The translator wraps each key in angle brackets, so "<Save>" on a button proves that its
    // label was passed through it.
    ask_unsaved_changes(prompter, question,
                        [](const QString& key) { return QStringLiteral("<%1>").arg(key); });
    const MessageRequest asked = prompter.last_message();
    EXPECT_EQ(asked.parent, &parent);
    EXPECT_EQ(asked.icon, MessageIcon::Question);
    EXPECT_EQ(asked.title, "T");
    EXPECT_EQ(asked.text, "Q");
    EXPECT_EQ(asked.informative_text, QString::fromUtf8(c.informative));
    // No standard buttons are requested. All three choices are custom ones, and their positions
    // are what the answer is mapped from.
    EXPECT_EQ(asked.buttons, unsigned(StdButton::NoButton));
    ASSERT_EQ(asked.custom_buttons.size(), 3u);
    EXPECT_EQ(asked.custom_buttons[0].text, "<Save>");
    EXPECT_EQ(asked.custom_buttons[0].role, ButtonRole::Accept);
    EXPECT_EQ(asked.custom_buttons[1].text, QStringLiteral("<%1>").arg(QString::fromUtf8(c.discard_key)));
    EXPECT_EQ(asked.custom_buttons[1].role, ButtonRole::Destructive);
    EXPECT_EQ(asked.custom_buttons[2].text, "<Cancel>");
    EXPECT_EQ(asked.custom_buttons[2].role, ButtonRole::Reject);
    // These are positions in custom_buttons: Save at 0 is the default, and Cancel at 2 is what
    // closing the box stands for.
    EXPECT_EQ(asked.default_custom, 0);
    EXPECT_EQ(asked.escape_custom, 2);
  }
}
