// The strip above the page view: what a binding shows and hides.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>

#include "support/rtl_layout.h"
#include "translations/translation_manager.h"
#include "views/context_bar.h"

namespace {

// Stands in for the window's translator. The bars hold it by reference, so a change of code shows
// at the next lookup. A key missing from the table comes back as itself.
struct Language {
  QString code = "en";
  QString operator()(const QString& key) const { return TranslationManager::table_for(code).value(key, key); }
};

TEST(ContextBar, BindingsShowWhatTheyHave) {
  Language language;
  ContextBarWidget bar([&](const QString& key) { return language(key); });
  EXPECT_TRUE(bar.isHidden());

  // The page counts from zero, so page 2 of 10 reads "Page 3 / 10". The spaces around the name are
  // trimmed for both the label and the tooltip.
  bar.bind_context({.document_name = " Lease.pdf ", .page = 2, .page_count = 10, .standalone = true});
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.case_label->text(), "Unclassified document");
  EXPECT_EQ(bar.case_label->toolTip(), "Lease.pdf");
  EXPECT_EQ(bar.document_label->text(), "Lease.pdf");
  EXPECT_FALSE(bar.open_file_button->isHidden());
  EXPECT_EQ(bar.details_label->text(), "Page 3 / 10");

  bar.bind_context(
      {.case_name = "Levi v. Cohen", .case_folder = "/cases/levi", .client_summary = "Dana Levi"});
  EXPECT_EQ(bar.case_label->text(), "Levi v. Cohen");
  EXPECT_EQ(bar.case_label->toolTip(), "/cases/levi");
  EXPECT_TRUE(bar.document_label->isHidden());
  EXPECT_TRUE(bar.open_file_button->isHidden());
  EXPECT_EQ(bar.details_label->text(), "Dana Levi");

  bar.bind_context(
      {.case_name = "Levi", .document_name = "a.pdf", .page = 0, .page_count = 4, .client_summary = "Dana"});
  // The client comes before the page, joined by a dot. With one of the two missing, the other
  // stands alone, as in the bindings above.
  EXPECT_EQ(bar.details_label->text(), "Dana  ·  Page 1 / 4");
  EXPECT_EQ(bar.case_label->toolTip(), "Levi");  // no folder: the name

  bar.bind_context({.case_name = "Levi", .visible = false});
  EXPECT_TRUE(bar.isHidden());
  bar.bind_context({.document_name = "a.pdf", .page = -3, .page_count = 0});  // not standalone: no case text
  EXPECT_TRUE(bar.case_label->isHidden());
  // With a page count of 0 there is no page text, so the page of -3 is not shown either.
  EXPECT_TRUE(bar.details_label->isHidden());
  bar.bind_context({});
  EXPECT_TRUE(bar.isHidden()) << "nothing to show hides the bar whatever visible says";
}

// Where a label really draws its text: it mirrors a plain alignment for a text
// whose first letter reads right to left.
Qt::Alignment drawn_alignment(const QLabel* label) {
  // A left-aligned label with a Hebrew text comes out as right, and with a Latin text as left. The
  // mask drops the vertical part, so the result can be tested for a side.
  return QStyle::visualAlignment(label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                 label->alignment()) &
         Qt::AlignHorizontal_Mask;
}

TEST(ContextBar, TheCaseNameStandsAtTheRightInEveryScript) {
  ContextBarWidget bar([](const QString& key) { return key; });
  bar.setLayoutDirection(Qt::RightToLeft);
  for (const char* name : {"Levi v. Cohen", "לוי נ' כהן", "ليفي ضد كوهين"}) {
    SCOPED_TRACE(name);
    bar.bind_context({.case_name = QString::fromUtf8(name)});
    EXPECT_TRUE(drawn_alignment(bar.case_label) & Qt::AlignRight);
  }
}

// A Hebrew file name with digits keeps its order in a Hebrew bar: never "pdf.10.12 החלטה".
TEST(ContextBar, AHebrewFileNameKeepsItsOrder) {
  Language language;
  language.code = "he";
  ContextBarWidget bar([&](const QString& key) { return language(key); });
  bar.setLayoutDirection(Qt::RightToLeft);
  bar.bind_context({.document_name = "החלטה 10.12.pdf", .page = 0, .page_count = 1, .standalone = true});
  const QString text = bar.document_label->text();
  // The positions come back in the order of the pieces asked for. Rising values mean that, from
  // left to right, the screen shows "10.", "12.", "pdf" and then the Hebrew word, at the right
  // where the name begins.
  const QList<qreal> x =
      testsupport::rtl_screen_x(text, bar.document_label->font(), {"10.", "12.", "pdf", "החלטה"});
  EXPECT_LT(x[0], x[1]);
  EXPECT_LT(x[1], x[2]);
  EXPECT_LT(x[2], x[3]);
}

TEST(ContextBar, LanguageChangeRedrawsAndKeepsVisibility) {
  Language language;
  ContextBarWidget bar([&](const QString& key) { return language(key); });
  bar.bind_context(
      {.document_name = "a.pdf", .page = 0, .page_count = 2, .visible = false, .standalone = true});
  language.code = "he";
  bar.retranslate_ui();
  // Redrawing the texts must not bring back a bar that its binding asked to hide.
  EXPECT_TRUE(bar.isHidden());

  bar.bind_context({.document_name = "a.pdf", .page = 0, .page_count = 2, .standalone = true});
  language.code = "he";
  bar.retranslate_ui();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.case_label->text(), language("Context bar unclassified"));
  // The check above would also pass if the Hebrew table held the English text; this one rules that
  // out.
  EXPECT_NE(bar.case_label->text(), "Unclassified document");
  EXPECT_EQ(bar.details_label->text(),
            language("Context bar page").replace("{page}", "1").replace("{total}", "2"));
}

TEST(ContextBar, WindowSwitcherAndHandlers) {
  // A bar without a translator must still work; the switcher's texts are passed in ready made.
  ContextBarWidget bar(nullptr);
  int switches = 0, opens = 0;
  bar.window_switch_button->click();  // no handler yet: nothing happens
  bar.set_window_switch_handler([&] { ++switches; });
  bar.set_open_file_handler([&] { ++opens; });
  bar.update_window_switcher(true, "Window 2", "Go to window 2");
  EXPECT_FALSE(bar.window_switch_button->isHidden());
  EXPECT_EQ(bar.window_switch_button->toolTip(), "Go to window 2");
  bar.window_switch_button->click();
  // click() works on an enabled button whether or not it is on screen, so no document has to be
  // bound first.
  bar.open_file_button->click();
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(opens, 1);
  bar.update_window_switcher(false);
  EXPECT_TRUE(bar.window_switch_button->isHidden());
  // Hiding the switcher leaves its last text in place.
  EXPECT_EQ(bar.window_switch_button->text(), "Window 2");
}

}  // namespace
