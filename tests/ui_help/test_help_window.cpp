// The user guide: which file a language gets, the page's fixed order of seven
// headings, the tolerant section rules, the cases where the guide does not open, and
// links going to the desktop's browser.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include "platform/desktop_opener.h"
#include "platform/paths.h"
#include "platform/seam.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"
#include "views/help/help_translations.h"
#include "views/help/main_help_window.h"

namespace {

// The window title is the same whatever language is opened; the guide test compares it for each
// code it tries.
const QString kTitle = QString::fromUtf8("Tolvan Docs - إدارة وتحرير المستندات الاحترافية");
// The order matters: entry i is compared with heading i + 1 of the page, and entry 0 is the one
// whose list is read from "steps" rather than "items".
const char* const kSections[] = {"getting_started", "features", "signatures", "text", "appendices", "faq"};

struct Heading {
  int level;
  QString text;
  int entries;  // list entries that follow the heading
};

// The page as the reader sees it: each heading with the number of list entries under it.
std::vector<Heading> headings(const HelpWindow& w) {
  std::vector<Heading> out;
  const QTextDocument* doc = w.help_view->document();
  // Blocks come in reading order, so a list entry is credited to the latest heading seen. An
  // untitled heading yields no heading here, so its entries add to the count of the titled one
  // before it, and entries ahead of the first heading are dropped.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const int level = b.blockFormat().headingLevel();
    if (level > 0) {
      out.push_back({level, b.text(), 0});
    } else if (b.textList() && !out.empty()) {
      ++out.back().entries;
    }
  }
  return out;
}

// The open check is non-fatal: if the file is missing the test is marked failed, but the function
// goes on and returns an empty object. Call it before a ResourceDir exists, since it looks up the
// path through the same resource folder.
QJsonObject shipped(const QString& code) {
  QFile f(platform::resource_path("assets/help/help_" + code + ".json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString();
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Points the resource folder at a temporary one for the test's lifetime.
class ResourceDir {
 public:
  // The old value is read in the initializer list, before the body overwrites the variable. The
  // folder is declared ahead of previous_, so it is already there when its path is needed, and it
  // outlives the destructor body that restores the variable.
  ResourceDir() : previous_(qgetenv("TOLVAN_RESOURCE_DIR")) { qputenv("TOLVAN_RESOURCE_DIR", folder.path().toUtf8()); }
  ~ResourceDir() {
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // either case ends as unset.
    if (previous_.isEmpty())
      qunsetenv("TOLVAN_RESOURCE_DIR");
    else
      qputenv("TOLVAN_RESOURCE_DIR", previous_);
  }
  void write(const QString& code, const QByteArray& json) const { folder.write("assets/help/help_" + code + ".json", json); }
  testsupport::TempFolder folder;

 private:
  QByteArray previous_;
};

TEST(HelpWindow, EachLanguageOpensItsOwnGuideWithSevenHeadings) {
  // The upper-case "AR" checks that the language code is matched without regard to case; the
  // expected file is found by lowering it first.
  for (const QString& language : {QString("he"), QString("ar"), QString("en"), QString("AR")}) {
    SCOPED_TRACE(language.toStdString());
    const QJsonObject file = shipped(language.toLower());
    auto w = HelpWindow::create(nullptr, language);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->help_data, file);
    EXPECT_EQ(w->windowTitle(), kTitle);
    EXPECT_EQ(w->size(), QSize(900, 700));
    EXPECT_TRUE(w->help_view->isReadOnly());

    const std::vector<Heading> h = headings(*w);
    // Fatal on purpose, because the loop below indexes up to h[6].
    ASSERT_EQ(h.size(), 7u);
    EXPECT_EQ(h[0].level, 1);
    EXPECT_EQ(h[0].text, "Tolvan Docs User Guide");
    for (int i = 0; i < 6; ++i) {
      const QJsonObject section = file.value(kSections[i]).toObject();
      const QString list = i == 0 ? "steps" : "items";
      EXPECT_EQ(h[i + 1].level, 2);
      EXPECT_EQ(h[i + 1].text, section.value("title").toString());
      EXPECT_FALSE(h[i + 1].text.isEmpty()) << kSections[i];
      EXPECT_EQ(h[i + 1].entries, section.value(list).toArray().size()) << kSections[i];
      // The equality above would also hold at 0 == 0 if a shipped list were missing or misnamed,
      // so a minimum length is required too.
      EXPECT_GE(h[i + 1].entries, 4) << kSections[i];
    }
  }
}

TEST(HelpWindow, ParentLanguageAndEnglishFallbacks) {
  QWidget parent;
  // With no language passed, the window takes it from this property of its parent; with no parent
  // either, it falls back to English.
  parent.setProperty("current_language", "he");
  EXPECT_EQ(HelpWindow(&parent).help_data, shipped("he"));
  EXPECT_EQ(HelpWindow().help_data, shipped("en"));
  EXPECT_EQ(load_help_translation("fr"), shipped("en"));
  EXPECT_EQ(load_help_translation(""), shipped("en"));

  // Declared only now, because the comparisons above need the real shipped files. From here on
  // just "en" and "ar" exist.
  ResourceDir dir;
  dir.write("en", R"({"getting_started": {"title": "EN"}})");
  dir.write("ar", R"({"getting_started": {"title": "AR"}})");
  EXPECT_EQ(load_help_translation("ar").value("getting_started").toObject().value("title"), "AR");
  EXPECT_EQ(load_help_translation("he").value("getting_started").toObject().value("title"), "EN");  // no Hebrew file
}

TEST(HelpWindow, AbsentMembersGiveEmptyHeadingsAndItemsWinOverSections) {
  ResourceDir dir;
  // Each section covers one case: "features" has both lists and shows only "a"; "signatures" has
  // an empty "items", which still wins, so its "x" never appears; "text" has only "sections";
  // "appendices" is absent; "faq" has no title; "extra" is ignored. The <i> tag must reach the
  // page unescaped.
  dir.write("en", R"({"getting_started": {"title": "Start", "steps": ["one", "<i>two</i>"]},
                      "features": {"title": "F", "items": ["a"], "sections": ["x", "y"]},
                      "signatures": {"title": "S", "items": [], "sections": ["x"]},
                      "text": {"title": "T", "sections": ["x", "y", "z"]},
                      "faq": {"items": ["q"]}, "extra": 5})");
  auto w = HelpWindow::create(nullptr, "en");
  ASSERT_TRUE(w);
  // Empty headings and lists stay in the page even though nothing of them shows.
  const QString html = HelpWindow::build_html(w->help_data);
  EXPECT_TRUE(html.contains("<h1>Tolvan Docs User Guide</h1><h2>Start</h2><ol><li>one</li><li><i>two</i></li></ol>"
                            "<h2>F</h2><ul><li>a</li></ul><h2>S</h2><ul></ul>"
                            "<h2>T</h2><ul><li>x</li><li>y</li><li>z</li></ul>"
                            "<h2></h2><ul></ul><h2></h2><ul><li>q</li></ul>"))
      << html.toStdString();
  const std::vector<Heading> h = headings(*w);
  ASSERT_EQ(h.size(), 5u);  // the two untitled headings have no text to show
  EXPECT_EQ(h[1].text, "Start");
  EXPECT_EQ(h[1].entries, 2);
  EXPECT_EQ(h[4].text, "T");
  EXPECT_EQ(h[4].entries, 4);  // its three entries and the untitled faq's one

  // Rewriting the file under the same name also shows that the next window reads it afresh instead
  // of reusing the earlier guide.
  dir.write("en", R"({"getting_started": {"title": "Only", "steps": ["s"]}})");
  const QString only = HelpWindow::build_html(HelpWindow::create(nullptr, "en")->help_data);
  EXPECT_TRUE(only.endsWith("<h2>Only</h2><ol><li>s</li></ol><h2></h2><ul></ul><h2></h2><ul></ul><h2></h2><ul></ul>"
                            "<h2></h2><ul></ul><h2></h2><ul></ul></body></html>"))
      << only.toStdString();
}

TEST(HelpWindow, UnreadableGuideDoesNotOpen) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  ResourceDir dir;
  // In turn: malformed JSON, a top level that is not an object, and two sections of the wrong
  // type. A section that is merely absent does not stop the guide from opening.
  const QByteArray bad[] = {"{not json", "[1, 2]", R"({"features": "text"})", R"({"getting_started": []})"};
  for (const QByteArray& json : bad) {
    dir.write("en", json);
    EXPECT_FALSE(HelpWindow::create(nullptr, "en")) << json.constData();
    // There is no "fr" file, so this reaches the same broken English one through the fallback.
    EXPECT_FALSE(open_user_guide(nullptr, "fr")) << json.constData();
  }
  // With English gone, a language that has its own file must still open, even when its only
  // section is an empty object.
  QFile::remove(dir.folder.file("assets/help/help_en.json"));
  dir.write("he", R"({"getting_started": {}})");
  EXPECT_TRUE(HelpWindow::create(nullptr, "he"));
  EXPECT_FALSE(HelpWindow::create(nullptr, "ar"));  // falls back to a missing English file
  // None of the failures above may have shown a dialog through the prompter; they are reported by
  // the return value alone.
  EXPECT_TRUE(prompter.calls().empty());

  // A guide that loads runs modally through the prompter.
  EXPECT_TRUE(open_user_guide(nullptr, "he"));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].kind, testsupport::ScriptedPrompter::Kind::Dialog);
}

TEST(HelpWindow, LinksOpenInTheBrowserAndTheGuideStays) {
  platform::RecordingDesktopOpener opener;
  platform::ScopedSeam<platform::DesktopOpener> seam(opener);
  ResourceDir dir;
  dir.write("en", R"({"faq": {"title": "Q", "items": ["See <a href=\"https://example.com/help\">the site</a>"]}})");
  auto w = HelpWindow::create(nullptr, "en");
  ASSERT_TRUE(w);
  w->show();
  const QString before = w->help_view->toPlainText();
  // The signal is emitted directly, so no mouse click or link position is needed.
  emit w->help_view->anchorClicked(QUrl("https://example.com/help"));
  emit w->help_view->anchorClicked(QUrl("file:///etc/passwd"));  // not a web address: ignored
  ASSERT_EQ(opener.urls().size(), 1u);
  EXPECT_EQ(opener.urls()[0], QUrl("https://example.com/help"));
  EXPECT_TRUE(w->isVisible());
  // A text browser can load a clicked link in place of its page, so unchanged text shows that the
  // guide did not navigate.
  EXPECT_EQ(w->help_view->toPlainText(), before);
  EXPECT_TRUE(w->help_view->toHtml().contains("https://example.com/help"));
}

// Sets the application's layout direction for the test's lifetime.
class AppDirection {
 public:
  // The direction is shared by the whole application, so the old one is kept and put back for
  // later tests.
  explicit AppDirection(Qt::LayoutDirection direction) : previous_(QGuiApplication::layoutDirection()) {
    QGuiApplication::setLayoutDirection(direction);
  }
  ~AppDirection() { QGuiApplication::setLayoutDirection(previous_); }

 private:
  Qt::LayoutDirection previous_;
};

TEST(HelpWindow, ThePageFollowsTheApplicationsLayoutDirection) {
  ResourceDir dir;
  // Headings and entries that open with Latin text or end in punctuation are where
  // a page laid out by its first letters goes wrong.
  dir.write(
      "he",
      R"({"getting_started": {"title": "PDF \u05d4\u05ea\u05d7\u05dc\u05d4", "steps": ["PDF \u05e4\u05ea\u05d7.", "\u05e9\u05de\u05d5\u05e8."]},
                      "faq": {"title": "\u05e9\u05d0\u05dc\u05d5\u05ea?", "items": ["Ctrl+S \u05e9\u05d5\u05de\u05e8."]}})");
  for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    // Set before the window is created, so that the page is built under this direction; it is
    // restored at the end of each pass.
    AppDirection app(direction);
    auto w = HelpWindow::create(nullptr, "he");
    ASSERT_TRUE(w);
    w->show();
    // Showing the window and handling its events lets the page be laid out at a real width; the
    // positions measured below mean nothing without one.
    QCoreApplication::processEvents();
    const QTextDocument* doc = w->help_view->document();
    const double width = doc->textWidth();
    ASSERT_GT(width, 100);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      if (b.text().isEmpty()) continue;
      SCOPED_TRACE(b.text().toStdString());
      // Left to itself, a block takes its direction from its first strong letter: the entry
      // starting with "PDF" would run left to right in the first pass, and the all-Hebrew one
      // right to left in the second.
      EXPECT_EQ(b.textDirection(), direction);
      // Text and bullets start at the leading edge: the right in a right-to-left page.
      const QRectF line = b.layout()->lineAt(0).naturalTextRect().translated(b.layout()->position());
      const QRectF frame = doc->documentLayout()->blockBoundingRect(b);
      if (direction == Qt::RightToLeft)
        EXPECT_GT(line.center().x(), frame.center().x());
      else
        EXPECT_LT(line.center().x(), frame.center().x());
    }
  }
}

}  // namespace
