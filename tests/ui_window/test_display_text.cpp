// How shortcuts and user texts reach the screen: shortcuts stay readable inside
// right-to-left lines and use this platform's key names; "&" in user text is shown.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QTextLayout>

#include "core/app/window/status_presenter.h"
#include "core/ui/display_text.h"
#include "support/rtl_layout.h"
#include "translations/translation_manager.h"

namespace {

const QChar LRO(0x202D);
const QChar PDF(0x202C);

QString island(const QString& text) { return LRO + text + PDF; }

// Whether the text, drawn in a right-to-left line, shows all its visible characters
// as one left-to-right run (Latin keys: one glyph per character).
bool reads_left_to_right_in_rtl(const QString& text) {
  QTextLayout layout(text, QFont());
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  qsizetype visible = 0;
  for (QChar c : text)
    if (c != LRO && c != PDF) ++visible;
  qsizetype left_to_right = 0;
  for (const QGlyphRun& run : layout.glyphRuns())
    if (!run.isRightToLeft()) left_to_right += run.glyphIndexes().size();
  return left_to_right == visible;
}

}  // namespace

TEST(DisplayText, ShortcutsInsideTextsBecomeLeftToRightIslands) {
  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {"Zoom In (Ctrl++)", "Zoom In (" + island("Ctrl++") + ")"},
      {"Zoom Out (Ctrl+-)", "Zoom Out (" + island("Ctrl+-") + ")"},
      {QString::fromUtf8("הקטנה (Ctrl+-)"), QString::fromUtf8("הקטנה (") + island("Ctrl+-") + ")"},
      {"Find (Ctrl+Shift+F)", "Find (" + island("Ctrl+Shift+F") + ")"},
      {"Next Ctrl+F6 · Mac ⌘`", "Next " + island("Ctrl+F6") + " · Mac " + island("⌘`")},
      {"Shift/Cmd · Delete · ⌘Z", island("Shift/Cmd") + " · Delete · " + island("⌘Z")},
      {"⌘/Ctrl + wheel", island("⌘/Ctrl") + " + wheel"},
      {"Alternative Shifted", "Alternative Shifted"},  // words that only begin like a key
      {"Plain text", "Plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(ui_text::isolate_shortcuts(c.text), c.expected);
  }
}

TEST(DisplayText, MacKeyNamesBecomeCtrlElsewhere) {
  struct Case {
    QString text;
    QString elsewhere;
  };
  const Case cases[] = {
      {"Shift/Cmd · Delete · ⌘Z", "Shift/Ctrl · Delete · Ctrl+Z"},
      {"⌘/Ctrl + wheel", "Ctrl + wheel"},
      {"Mac ⌘` · Windows Ctrl+F6", "Mac Ctrl+` · Windows Ctrl+F6"},
      {"Cmdlet and Ctrl+S", "Cmdlet and Ctrl+S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(ui_text::platform_shortcut_text(c.text, false), c.elsewhere);
    EXPECT_EQ(ui_text::platform_shortcut_text(c.text, true), c.text);
  }
}

TEST(DisplayText, MenuShortcutColumnReadsLeftToRightInARightToLeftMenu) {
  for (const char* keys : {"Ctrl++", "Ctrl+-", "Ctrl+Shift+Z", "Ctrl+0"}) {
    SCOPED_TRACE(keys);
    const QKeySequence sequence(QString::fromLatin1(keys));
    const QString shown = ui_text::shortcut_display_text(sequence);
    EXPECT_EQ(shown, island(sequence.toString(QKeySequence::NativeText)));
    EXPECT_TRUE(reads_left_to_right_in_rtl(shown));
    EXPECT_EQ(ui_text::menu_entry_text("Zoom", sequence), "Zoom\t" + shown);
  }
  // Without the island a right-to-left line moves the trailing signs to the left.
  EXPECT_FALSE(reads_left_to_right_in_rtl("Ctrl++"));
  EXPECT_TRUE(reads_left_to_right_in_rtl(ui_text::ltr_island("A+")));
  EXPECT_FALSE(reads_left_to_right_in_rtl("A+"));

  EXPECT_EQ(ui_text::shortcut_display_text(QKeySequence()), QString());
  EXPECT_EQ(ui_text::menu_entry_text("Close", QKeySequence()), "Close");
}

TEST(DisplayText, AmpersandsInUserTextAreShown) {
  EXPECT_EQ(ui_text::plain_action_text("Cohen & Sons && Co"), "Cohen && Sons &&&& Co");
  EXPECT_EQ(ui_text::plain_action_text("none"), "none");
}

namespace {

// Where each of the given pieces of the text lies on screen when the text is
// drawn as a right-to-left line.
QList<qreal> screen_x(const QString& text, const QStringList& pieces,
                      Qt::LayoutDirection direction = Qt::RightToLeft) {
  return testsupport::rtl_screen_x(text, QFont(), pieces, direction);
}

}  // namespace

// File names and case numbers inside right-to-left lines keep their own order.
TEST(DisplayText, NamesAndNumbersKeepTheirOrderInsideRightToLeftLines) {
  // An Arabic line with a case number: 12345 left of 06, left of 26.
  const QString arabic = QStringLiteral("رقم الملف ") + ui_text::isolate_name(QStringLiteral("12345-06-26"));
  const QList<qreal> number = screen_x(arabic, {"12345", "-06", "-26"});
  EXPECT_LT(number[0], number[1]);
  EXPECT_LT(number[1], number[2]);
  // A Hebrew file name with digits: the name at the right, "10.12.pdf" read left to right at its left.
  const QString file = QStringLiteral("קובץ · ") + ui_text::isolate_name(QStringLiteral("החלטה 10.12.pdf"));
  const QList<qreal> parts = screen_x(file, {"10.", "12.", "pdf", "החלטה"});
  EXPECT_LT(parts[0], parts[1]);
  EXPECT_LT(parts[1], parts[2]);
  EXPECT_LT(parts[2], parts[3]);
  // A Latin name stays as it is, only isolated.
  EXPECT_EQ(ui_text::isolate_name("Lease.pdf"), QChar(0x2068) + QStringLiteral("Lease.pdf") + QChar(0x2069));
  EXPECT_EQ(ui_text::isolate_name(""), "");
}

namespace {

// The centre on screen of the glyphs drawn for text[from, from + length) when the
// text is laid out as one right-to-left line.
qreal glyph_centre(const QTextLayout& layout, qsizetype from, qsizetype length) {
  QRectF box;
  for (const QGlyphRun& run : layout.glyphRuns(int(from), int(length))) box |= run.boundingRect();
  return box.isNull() ? -1 : box.center().x();
}

}  // namespace

// A name joined to its Latin or digit tail by "." or "_" keeps the joiner between
// the two, wherever Qt lays the glyphs out in a right-to-left line.
TEST(DisplayText, TheJoinerOfAMixedNameStaysBetweenItsParts) {
  const struct {
    const char* name;
    const char* own;     // the name's right-to-left part
    const char* joiner;  // what joins it to the tail
    const char* first;   // the tail's first piece, read left to right
    const char* last;    // the tail's last piece
  } rows[] = {
      {"החלטה.pdf", "החלטה", ".", "p", "f"},
      {"قرار.pdf", "قرار", ".", "p", "f"},
      {"תגובה_20261218.docx", "תגובה", "_", "2026", "docx"},
      {"מכתב התראה.docx", "התראה", ".", "d", "x"},
  };
  for (const auto& r : rows) {
    const QString name = QString::fromUtf8(r.name);
    SCOPED_TRACE(r.name);
    const QString line = QStringLiteral("קובץ · ") + ui_text::isolate_name(name);
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine().setLineWidth(2000);
    layout.endLayout();
    const auto at = [&](const char* piece, qsizetype from = 0) {
      const QString p = QString::fromUtf8(piece);
      const qsizetype i = line.indexOf(p, from);
      EXPECT_GE(i, 0) << piece;
      return glyph_centre(layout, i, p.size());
    };
    // The name is split by the isolate's marks: its pieces are looked for in turn.
    const qsizetype own_at = line.indexOf(QString::fromUtf8(r.own));
    const qsizetype after_own = own_at + QString::fromUtf8(r.own).size();
    const qreal own = at(r.own, own_at);
    const qreal joiner = at(r.joiner, after_own);
    const qreal first = at(r.first, after_own);
    const qreal last = at(r.last, line.lastIndexOf(QString::fromUtf8(r.last)));
    EXPECT_LT(joiner, own) << "the joiner sits left of the name's own part";
    EXPECT_LT(last, joiner) << "the whole tail lies left of the joiner";
    EXPECT_LT(first, last) << "the tail reads left to right";
  }
}

// The status bar of a right-to-left window names the open file and its case in
// their own order, in every language: an English line ("📁 File: …") is laid out
// left to right by its label, where an unkept name reads "10.12 החלטה.pdf".
TEST(DisplayText, TheStatusBarKeepsTheFileNameInOrder) {
  for (const char* code : {"he", "en"}) {
    SCOPED_TRACE(code);
    const TranslationTable& table = TranslationManager::table_for(code);
    StatusPresenter status([&table](const QString& key) { return table.value(key, key); }, {});
    status.setLayoutDirection(Qt::RightToLeft);
    status.show_open_file(QStringLiteral("החלטה 10.12.pdf"), QStringLiteral("12345-06-26"));
    const QString text = status.file_label()->text();
    // A plain label lays its text out in the direction of the text's first letter.
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    EXPECT_EQ(direction, QByteArray(code) == "he" ? Qt::RightToLeft : Qt::LeftToRight);
    const QList<qreal> file = screen_x(text, {"10.", "12.", "pdf", "החלטה"}, direction);
    EXPECT_LT(file[0], file[1]);
    EXPECT_LT(file[1], file[2]);
    EXPECT_LT(file[2], file[3]) << "the name's own part stands right of its tail";
    const QList<qreal> number = screen_x(text, {"12345", "-06", "-26"}, direction);
    EXPECT_LT(number[0], number[1]);
    EXPECT_LT(number[1], number[2]);
  }
}
