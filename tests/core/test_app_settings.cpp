// The settings file: defaults, migrations of older files, tolerance of broken files,
// the fixed file form, and saves from two windows that must not undo each other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/settings/app_settings.h"
#include "smart_workspace/domain/custom_blueprints.h"
#include "platform/json_values.h"
#include "platform/atomic_file.h"
#include "platform/data_notices.h"

namespace {

// Exercises loading and saving of the settings file through real files. Each test gets its own
// temporary folder; write() puts raw bytes at path(), AppSettings::load() reads them, and read()
// or read_object() shows what save() left there. A loaded object remembers what it read, and
// save() combines only its own changes with what the file holds by then, so two objects on one
// path stand for two windows. The notices about damaged files and failed saves are shared by the
// whole process, so the test that counts them resets them first.
class AppSettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath("settings.json"); }
  void write(const QByteArray& bytes) {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray read() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QJsonObject read_object() const { return QJsonDocument::fromJson(read()).object(); }
};

// Failures are reported at the lines in this helper, so the test name has to tell which load went
// wrong.
void expect_defaults(const AppSettings& s) {
  EXPECT_EQ(s.language, "he");
  EXPECT_EQ(s.theme, "system");
  EXPECT_TRUE(s.smart_workspace_enabled);
  EXPECT_TRUE(s.recent_files.isEmpty());
  EXPECT_EQ(s.workspace_profile.work_environment, "legal");
  EXPECT_EQ(s.documents_sort_mode, "date_desc");
  EXPECT_DOUBLE_EQ(s.signature_scale, 0.3);
  EXPECT_EQ(s.page_number_font_size, 10);
  EXPECT_TRUE(s.custom_blueprints.empty());
}

TEST_F(AppSettingsTest, NoFileGivesDefaultsAndCreatesOnlyTheOwnerOnlyFolder) {
  // Without a path, load() uses the home folder, so the test holds only where no settings file
  // exists there yet.
  const AppSettings s = AppSettings::load();
  expect_defaults(s);
  const QString folder = QDir::homePath() + "/.tolvan-docs";
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // Loading creates the folder but not the file; the file appears with the first save.
  EXPECT_FALSE(QFileInfo::exists(folder + "/settings.json"));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: 0700 gives access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AppSettingsTest, BrokenFilesLoadAsDefaultsAndTheNextSaveWritesACompleteFile) {
  // The first sample is cut off after a readable "ar", yet the language must load as "he": nothing
  // is salvaged from a file that does not parse. The array and the bare string are valid JSON but
  // not an object, and count as broken too.
  for (const QByteArray& bytes : {QByteArray("{\"language\": \"ar\", \"theme"), QByteArray("[1, 2]"),
                                  QByteArray("\"text\""), QByteArray(""), QByteArray("\xff\xfe")}) {
    write(bytes);
    AppSettings s = AppSettings::load(path());
    expect_defaults(s);
    s.save(path());
    const QJsonObject o = read_object();
    // The broken file offers nothing to merge with, so the save must write every key and not just
    // changed ones.
    EXPECT_EQ(o.keys().size(), AppSettings::keys().size()) << bytes.constData();
    EXPECT_EQ(o.value("language").toString(), "he");
  }
}

TEST_F(AppSettingsTest, ThemeAndSortModeMigrations) {
  struct Case {
    const char* json;
    // The old dark_mode flag gives "dark" or "light". A "light" without that flag loads as
    // "system", while "light" together with dark_mode false stays "light". Unknown names and
    // values of the wrong type become "system".
    const char* theme;
  } cases[] = {
      {R"({"dark_mode": true})", "dark"},  {R"({"dark_mode": false})", "light"},
      {R"({"theme": "light"})", "system"}, {R"({"theme": "light", "dark_mode": false})", "light"},
      {R"({"theme": "blue"})", "system"},  {R"({"theme": "dark"})", "dark"},
      {R"({"theme": 3})", "system"},       {R"({})", "system"},
  };
  for (const Case& c : cases) {
    write(c.json);
    EXPECT_EQ(AppSettings::load(path()).theme, c.theme) << c.json;
  }
  write(R"({"documents_sort_mode": "size"})");
  // A sort mode that is not known falls back to the default instead of being carried along.
  EXPECT_EQ(AppSettings::load(path()).documents_sort_mode, "date_desc");
  write(R"({"documents_sort_mode": "name"})");
  EXPECT_EQ(AppSettings::load(path()).documents_sort_mode, "name");
}

// The legacy profession is mapped to an environment name, which may differ from it: "accounting"
// becomes "financial".
TEST_F(AppSettingsTest, ProfileComesFromTheProfileOrTheLegacyProfession) {
  write(R"({"workspace_profession": "accounting"})");
  EXPECT_EQ(AppSettings::load(path()).workspace_profile.work_environment, "financial");
  // An empty profile object counts as no profile, so the legacy profession still decides.
  write(R"({"workspace_profile": {}, "workspace_profession": "engineering"})");
  EXPECT_EQ(AppSettings::load(path()).workspace_profile.work_environment, "engineering");
  write(
      R"({"workspace_profile": {"work_environment": "business", "region": "AE", "default_template_ids": null},
            "workspace_profession": "engineering"})");
  const AppSettings s = AppSettings::load(path());
  // A filled profile wins over the legacy profession, which is ignored here.
  EXPECT_EQ(s.workspace_profile.work_environment, "business");
  EXPECT_EQ(s.workspace_profile.region, "AE");
  EXPECT_TRUE(s.workspace_profile.default_template_ids.isEmpty());
}

TEST_F(AppSettingsTest, UnknownKeysDisappearAndNullListsLoadEmpty) {
  write(R"({"language": "ar", "window_geometry": [1, 2], "recent_files": null, "custom_blueprints": null})");
  AppSettings s = AppSettings::load(path());
  EXPECT_EQ(s.language, "ar");
  EXPECT_TRUE(s.recent_files.isEmpty());
  EXPECT_TRUE(s.custom_blueprints.empty());
  // A save writes known keys only, so window_geometry is dropped, and the list that was null
  // becomes a real array.
  s.save(path());
  const QJsonObject o = read_object();
  EXPECT_FALSE(o.contains("window_geometry"));
  EXPECT_EQ(o.value("language").toString(), "ar");
  EXPECT_TRUE(o.value("recent_files").isArray());
}

TEST_F(AppSettingsTest, FileFormIsOrderedIndentedAndKeepsNonAsciiReadable) {
  AppSettings s;
  s.recent_files = {QString::fromUtf8("/tmp/תיק/מסמך.pdf")};
  s.last_image_path = QString::fromUtf8("/tmp/توقيع.png");
  s.save(path());
  const QByteArray bytes = read();
  // The order and the four-space indent are part of the file form. QJsonObject sorts its keys, so
  // writing through it would put other keys ahead of last_pdf_path.
  EXPECT_TRUE(bytes.startsWith("{\n    \"last_pdf_path\": \"\",\n    \"last_image_path\": "));
  EXPECT_TRUE(bytes.contains(QString::fromUtf8("מסמך").toUtf8()));
  EXPECT_FALSE(bytes.contains("\\u"));
  EXPECT_TRUE(bytes.contains("\"signature_scale\": 0.3,"));
  // A whole number in a floating-point field keeps its ".0", while the integer field below is
  // written without one.
  EXPECT_TRUE(bytes.contains("\"default_zoom\": 1.0,"));
  EXPECT_TRUE(bytes.contains("\"page_number_font_size\": 10,"));
  EXPECT_TRUE(bytes.contains("\"auto_save\": true,"));
  // Keys in table order.
  qsizetype last = -1;
  for (const QString& key : AppSettings::keys()) {
    const qsizetype at = bytes.indexOf("\"" + key.toUtf8() + "\":");
    // A missing key fails here too: indexOf() gives -1, which is never greater than last.
    ASSERT_GT(at, last) << key.toStdString();
    last = at;
  }
  // The profile object keeps its own key order.
  EXPECT_TRUE(bytes.contains(
      "\"workspace_profile\": {\n        \"work_environment\": \"legal\",\n        \"region\""));
}

TEST_F(AppSettingsTest, RoundTripKeepsEveryField) {
  // The values differ from the defaults checked in expect_defaults(), since a field lost on the
  // way would otherwise come back looking right.
  AppSettings s;
  s.last_pdf_path = "/x/a.pdf";
  s.signature_scale = 0.55;
  s.default_zoom = 1.25;
  s.theme = "dark";
  s.auto_save = false;
  s.page_number_font_size = 14;
  s.page_number_position = "top_left";
  s.language = "en";
  s.workspace_profession = "engineering";
  s.smart_workspace_enabled = false;
  s.recent_files = {"/a.pdf", "/b.pdf"};
  s.workspace_profile_completed = true;
  s.workspace_profile.work_environment = "financial";
  s.workspace_profile.default_template_ids = {"t1"};
  s.documents_sort_mode = "name";
  CustomBlueprint b;
  b.blueprint_id = "custom_x_abcdef";
  b.name = "X";
  s.custom_blueprints.push_back(b.to_dict());
  s.sidebar_hidden = true;
  s.save(path());
  const AppSettings r = AppSettings::load(path());
  // Comparing the complete file text covers all written fields at once, including their number
  // form and order.
  EXPECT_EQ(r.to_file_bytes().toStdString(), s.to_file_bytes().toStdString());
  // Loading sets the state that changes are measured against, so a fresh object has none.
  EXPECT_TRUE(r.changed_keys().isEmpty());
}

TEST_F(AppSettingsTest, StoredBlueprintsAreWrittenBackAsTheyAre) {
  // The sample has unknown keys, keys out of alphabetical order, a 1.0 and an entry that is no
  // object. All must come back unchanged, so the list has to be kept as raw JSON and not rebuilt
  // from CustomBlueprint.
  write(R"({"custom_blueprints": [{"name": "N", "blueprint_id": "custom_n_123456", "zeta": 1.0, "alpha": [3]},
                                   "junk"]})");
  AppSettings s = AppSettings::load(path());
  ASSERT_EQ(s.custom_blueprints.size(), 2u);
  // Changing another key makes the save write something while the blueprints stay untouched.
  s.language = "en";
  s.save(path());
  EXPECT_TRUE(
      read().contains("\"custom_blueprints\": [\n        {\n            \"name\": \"N\",\n            "
                      "\"blueprint_id\": \"custom_n_123456\",\n"
                      "            \"zeta\": 1.0,\n            \"alpha\": [\n                3\n            "
                      "]\n        },\n        \"junk\"\n    ]"))
      << read().constData();
}

TEST_F(AppSettingsTest, TwoWindowsChangingDifferentKeysKeepBothChanges) {
  AppSettings().save(path());
  AppSettings a = AppSettings::load(path());
  AppSettings b = AppSettings::load(path());
  a.language = "ar";
  a.save(path());
  b.sidebar_hidden = true;
  // b still holds the old language "he". Since that is not among its changed keys, the save below
  // does not put it over the "ar" that a wrote.
  EXPECT_EQ(b.changed_keys().join(",").toStdString(), "sidebar_hidden");
  b.save(path());
  AppSettings r = AppSettings::load(path());
  EXPECT_EQ(r.language, "ar");
  EXPECT_TRUE(r.sidebar_hidden);
  // A later save of `a` without changes keeps what `b` wrote.
  a.save(path());
  EXPECT_TRUE(AppSettings::load(path()).sidebar_hidden);
  // The same key changed by both: the later save wins.
  a.language = "en";
  // b loaded "he", so "ar" counts as its own change and replaces the "en" that a saves first.
  b.language = "ar";
  a.save(path());
  b.save(path());
  EXPECT_EQ(AppSettings::load(path()).language, "ar");
}

TEST_F(AppSettingsTest, ALightThemeStoredByAnotherWindowSurvivesASaveOfOtherKeys) {
  AppSettings().save(path());
  AppSettings a = AppSettings::load(path());
  AppSettings b = AppSettings::load(path());
  b.theme = "light";
  b.save(path());
  a.page_number_font_size = 12;
  // load() can turn a stored "light" into "system", so the keys a did not change must be taken
  // from the file as stored, not from a migrated copy.
  a.save(path());
  const QJsonObject o = read_object();
  EXPECT_EQ(o.value("theme").toString(), "light");
  EXPECT_EQ(o.value("page_number_font_size").toInt(), 12);
}

TEST_F(AppSettingsTest, SaveOverABrokenFileWritesTheWholeRecord) {
  write(R"({"language": "en", "sidebar_hidden": true})");
  AppSettings a = AppSettings::load(path());
  // The file breaks after a has loaded it. With nothing left to merge into, the save must write
  // the unchanged keys from memory as well, or "en" and the hidden sidebar would be lost.
  write("{ broken");
  a.theme = "dark";
  a.save(path());
  const AppSettings r = AppSettings::load(path());
  EXPECT_EQ(r.language, "en");
  EXPECT_TRUE(r.sidebar_hidden);
  EXPECT_EQ(r.theme, "dark");
}

TEST_F(AppSettingsTest, WrongTypesFallBackPerKey) {
  // Each key is judged alone: the valid 0.5 is kept among wrong neighbours. Values are not
  // converted, so the text "12" gives the default 10 and "yes" does not count as true.
  write(R"({"language": 5, "recent_files": "a.pdf", "page_number_font_size": "12", "signature_scale": 0.5,
            "sidebar_hidden": "yes", "custom_blueprints": {"a": 1}})");
  const AppSettings s = AppSettings::load(path());
  EXPECT_EQ(s.language, "he");
  EXPECT_TRUE(s.recent_files.isEmpty());
  EXPECT_EQ(s.page_number_font_size, 10);
  EXPECT_DOUBLE_EQ(s.signature_scale, 0.5);
  EXPECT_FALSE(s.sidebar_hidden);
  EXPECT_TRUE(s.custom_blueprints.empty());
}

TEST_F(AppSettingsTest, SaveIntoAMissingFolderFails) {
  AppSettings s;
  // save() does not create the parent folders of a given path; it throws.
  EXPECT_ANY_THROW(s.save(dir.filePath("no/such/folder/settings.json")));
}

// Two windows (or two instances) on one home: each save changes in the list only
// the files it added, moved up or removed; nothing the other listed is lost.
TEST_F(AppSettingsTest, RecentFilesOfTwoWindowsMergeItemByItem) {
  AppSettings seed;
  seed.recent_files = {"/docs/old1.pdf", "/docs/old2.pdf", "/docs/old3.pdf"};
  seed.save(path());
  AppSettings a = AppSettings::load(path());
  // Both objects start from the same three files; that common list is what lets a save tell an
  // added or removed file from one it has not seen yet.
  AppSettings b = AppSettings::load(path());

  a.recent_files = {"/docs/a.pdf", "/docs/old1.pdf", "/docs/old2.pdf", "/docs/old3.pdf"};
  a.save(path());
  // b opens a file, moves old3 up and drops old1, from its own (older) copy.
  b.recent_files = {"/docs/b.pdf", "/docs/old3.pdf", "/docs/old2.pdf"};
  b.save(path());

  // The file holds a, old1, old2, old3 by now. b adds b.pdf, moves old3 up and removes old1;
  // a.pdf, unknown to b, stays ahead of old2, the neighbour it had in the file.
  const QStringList expected{"/docs/b.pdf", "/docs/old3.pdf", "/docs/a.pdf", "/docs/old2.pdf"};
  EXPECT_EQ(AppSettings::load(path()).recent_files, expected);
  // The window that saved shows the merged list too.
  EXPECT_EQ(b.recent_files, expected);

  // a removes a file b listed meanwhile; b's own addition stays.
  a.recent_files = {"/docs/a.pdf", "/docs/old1.pdf", "/docs/old3.pdf"};
  a.save(path());
  EXPECT_EQ(AppSettings::load(path()).recent_files,
            (QStringList{"/docs/b.pdf", "/docs/old3.pdf", "/docs/a.pdf"}));
}

TEST(SettingListMerge, AddedItemsFollowTheirNeighboursAndRemovedOnesGo) {
  using platform::Json;
  using platform::JsonArray;
  // Builds a list of objects with just a name, to show that entries other than plain strings merge
  // as well.
  const auto items = [](std::initializer_list<const char*> names) {
    JsonArray out;
    for (const char* n : names) out.push_back(Json::object({{"name", n}}));
    return out;
  };
  // Blueprints: mine added "c" after "b" and removed "a"; the file gained "x" at its end.
  EXPECT_EQ(json_fingerprint(Json(merge_setting_list("custom_blueprints", items({"a", "b"}),
                                                     items({"b", "c"}), items({"a", "b", "x"})))),
            json_fingerprint(Json(items({"b", "c", "x"}))));
  // Recent files are cut to their limit.
  JsonArray many;
  for (int i = 0; i < 12; ++i) many.push_back(Json(QString("/f%1.pdf").arg(i)));
  // The base list is empty, so the twelve stored files count as additions from elsewhere. With the
  // new one there are 13 candidates, which are cut to the limit.
  EXPECT_EQ(merge_setting_list("recent_files", {}, {Json("/new.pdf")}, many).size(),
            static_cast<size_t>(AppSettings::RECENT_FILES_LIMIT));
}

// A key this window sets back to the value it loaded is written, although equal
// to what it loaded, when another window changed it meanwhile.
TEST_F(AppSettingsTest, AKeySetBackToItsLoadedValueIsWritten) {
  AppSettings().save(path());
  AppSettings a = AppSettings::load(path());
  AppSettings b = AppSettings::load(path());
  b.language = "en";
  b.save(path());
  a.language = "he";
  // "he" equals the loaded value, so a comparison finds no change; touch() marks the key as chosen
  // anyway.
  a.touch("language");
  EXPECT_EQ(a.changed_keys(), QStringList{"language"});
  a.save(path());
  EXPECT_EQ(AppSettings::load(path()).language, "he");
  // Written once: the next save of a leaves another window's later choice alone.
  b.language = "ar";
  b.save(path());
  // The mark from touch() must be gone after the first save, or this one would write "he" over the
  // "ar" of b.
  a.save(path());
  EXPECT_EQ(AppSettings::load(path()).language, "ar");
}

// A file that is there but is no settings is kept aside (not silently replaced by
// the next save) and the user told; a save that fails is told once.
TEST_F(AppSettingsTest, DamagedFileIsKeptAsideAndFailedSavesAreTold) {
  // Clears notices that earlier tests with broken files may have left in this process, since the
  // count below must be exact.
  platform::reset_data_notices();
  write("{\"language\": \"ar\", \"theme");
  AppSettings s = AppSettings::load(path());
  expect_defaults(s);
  QList<platform::DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, platform::DataNoticeKind::SettingsDamaged);
  EXPECT_TRUE(QFileInfo(notices[0].kept_aside).fileName().startsWith("settings.json.damaged-"));
  QFile kept(notices[0].kept_aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The copy set aside must hold the damaged bytes unchanged, so that the user can still recover
  // something from it.
  EXPECT_EQ(kept.readAll(), QByteArray("{\"language\": \"ar\", \"theme"));
  s.save(path());
  EXPECT_EQ(read_object().keys().size(), AppSettings::keys().size());

  // Unwritable (a folder where the file should be): every save fails, told once.
  const QString blocked = dir.filePath("blocked/settings.json");
  // A folder at the file's own path cannot be replaced by a file, so saving fails even for a user
  // whom permissions would not stop.
  ASSERT_TRUE(QDir().mkpath(blocked));
  AppSettings t = AppSettings::load(blocked);
  t.theme = "dark";
  EXPECT_ANY_THROW(t.save(blocked));
  // A new value gives the second save something to write, so it fails again and shows that the
  // notice is not repeated.
  t.theme = "light";
  EXPECT_ANY_THROW(t.save(blocked));
  notices = platform::take_data_notices();
  // Taking the notices above emptied the list, so this single one stands for both failed saves;
  // loading from the blocked path added none.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.back().kind, platform::DataNoticeKind::SettingsNotSaved);
  EXPECT_EQ(notices.back().path, blocked);
  platform::reset_data_notices();
}

// What a save killed half-way left beside the file goes at the next start; a
// temporary a live writer holds stays.
TEST_F(AppSettingsTest, LeftoversOfKilledSavesAreRemovedAtStart) {
  write(R"({"language": "en"})");
  const QString leftover = dir.filePath(".settings.json.tmp-Ab12Cd");
  QFile f(leftover);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"half");
  // The file must be closed to pass for one left by a dead process; an open handle would stand for
  // a writer still at work.
  f.close();
  // This writer has to exist before load(), because loading is what clears leftovers, and it must
  // spare the temporary file still in use.
  platform::AtomicFileWriter live(path());
  EXPECT_EQ(AppSettings::load(path()).language, "en");
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_TRUE(QFileInfo::exists(live.temp_path()));
}

}  // namespace
