// A sample of rows in each language, looked up through the manager the way the views
// do: a suffix with its leading space, a three-field text filled by the caller, a row
// whose text is the same everywhere, and the Hebrew legal terms kept in Arabic.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "translations/translation_manager.h"

namespace {

struct Sample {
  const char* language;
  const char* days_suffix;
  const char* find_current;  // "Find in PDF current" filled with 2, 9 and 14
  const char* id_placeholder;
  const char* source_docs;
  const char* bodily_preset;  // "WS deadline duration 7 years bodily"
};

const Sample kSamples[] = {
    {"en", " days", "Match 2 of 9 · page 14", "National ID", "Docs", "7 years — bodily injury (נזקי גוף)"},
    {"ar", " يوم", "النتيجة 2 من 9 · صفحة 14", "ת.ז. / رقم هوية", "دوكس", "7 سنوات — أضرار جسدية (נזקי גוף)"},
    {"he", " ימים", "התאמה 2 מתוך 9 · עמוד 14", "ת.ז.", "Docs", "7 שנים — נזקי גוף"},
};

class TranslationSamples : public ::testing::TestWithParam<Sample> {
 protected:
  void SetUp() override { manager.set_language(GetParam().language); }
  TranslationManager manager;
};

TEST_P(TranslationSamples, SuffixThreeFieldsAndFixedRows) {
  const Sample& s = GetParam();
  EXPECT_EQ(manager.translate("WS deadline duration suffix"), QString::fromUtf8(s.days_suffix));
  EXPECT_EQ(manager.translate(" pt"), " pt");  // the unit after a font size, same in every language

  const QString filled = platform::fill_braces(manager.translate("Find in PDF current"),
                                               QMap<QString, QString>{{"current", "2"}, {"total", "9"}, {"page", "14"}});
  EXPECT_EQ(filled, QString::fromUtf8(s.find_current));

  EXPECT_EQ(manager.translate("Client identity id placeholder"), QString::fromUtf8(s.id_placeholder));
  EXPECT_EQ(manager.translate("WS tw source docs"), QString::fromUtf8(s.source_docs));
  EXPECT_EQ(manager.translate("WS deadline duration 7 years bodily"), QString::fromUtf8(s.bodily_preset));
  EXPECT_EQ(manager.translate("Window switch shortcut next"), QString::fromUtf8("Mac: ⌘` · Windows: Ctrl+F6"));
}

TEST_P(TranslationSamples, EveryUaeAndRenameRowHasItsOwnText) {
  // Hebrew users used to see these keys raw.
  for (const char* key : {"WS workflow uae vat", "WS profession business", "WP profile region AE"}) {
    const QString text = manager.translate(key);
    EXPECT_NE(text, key) << GetParam().language << ": " << key;
  }
  if (QString(GetParam().language) != "en") {
    EXPECT_NE(manager.translate("Click to rename"), "Click to rename");
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationSamples, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.language); });

TEST(TranslationSamplesFixed, HebrewLegalTermsStayHebrewInArabic) {
  TranslationManager ar;
  ar.set_language("ar");
  EXPECT_EQ(ar.translate("WS deadline title 1 year bituach"), QString::fromUtf8("התיישנות דמי פגיעה ביטוח לאומי (שנה)"));
  EXPECT_TRUE(ar.translate("Client identity prescription title").contains(QString::fromUtf8("התיישנות")));
  EXPECT_TRUE(ar.translate("Client identity prescription bodily").contains(QString::fromUtf8("נזקי גוף")));
  EXPECT_TRUE(ar.translate("Import cases settings intro").contains(QString::fromUtf8("תיקים")));
  EXPECT_TRUE(ar.translate("WS legal reply missing template").contains(QString::fromUtf8("«טיוטת תגובה»")));
  // The product name in Arabic script in exactly its three rows; Hebrew names the app "Docs".
  EXPECT_TRUE(ar.translate("Open Word file ask").contains(QString::fromUtf8("تولفان دوكس")));
  EXPECT_TRUE(ar.translate("About Tolvan Docs").contains("Tolvan Docs"));
  TranslationManager he;
  he.set_language("he");
  EXPECT_TRUE(he.translate("Open Word file ask").contains("Docs"));
  EXPECT_FALSE(he.translate("Open Word file ask").contains("Tolvan"));
}

}  // namespace
