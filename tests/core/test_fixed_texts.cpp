// Texts whose exact wording is fixed, word for word, in every language that has them:
// the case-status labels, the limitation-period labels, the Remind Later case name,
// and the rows that read the same in Arabic and Hebrew. Rewording one in a table
// (even a diacritic or a comma) breaks it, and for the Remind Later case also shows
// one case under two names.
#include <gtest/gtest.h>

#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "translations/translation_manager.h"

namespace {

struct FixedText {
  const char* key;
  const char* en;  // nullptr: not fixed here
  const char* ar;
  const char* he;
};

const FixedText kFixedTexts[] = {
    {"WS case status draft", "Draft", "مسودة", "טיוטה"},
    {"WS case status in progress", "In progress", "قيد العمل", "בעבודה"},
    {"WS case status waiting", "Waiting for response", "بانتظار رد", "ממתין לתגובה"},
    {"WS case status filed", "Filed", "مُقدَّم", "הוגש"},
    {"WS case status closed", "Closed", "مغلق", "סגור"},
    {"Client identity prescription today", "Due today", "ينتهي اليوم", "מסתיים היום"},
    {"Client identity prescription remaining", "{years} years, {months} months, {days} days left",
     "متبقي {years} سنة و{months} شهر و{days} يوم", "נותרו {years} שנים, {months} חודשים ו-{days} ימים"},
    {"Client identity prescription expired", "Expired {years} years, {months} months, {days} days ago",
     "انتهى قبل {years} سنة و{months} شهر و{days} يوم",
     "עבר לפני {years} שנים, {months} חודשים ו-{days} ימים"},
    {"WS remind later case", "Remind Later", "ذكرني لاحقاً", "הזכר לי מאוחר יותר"},
    {" pt", nullptr, " pt", " pt"},
    {"PDF, PNG, JPG", nullptr, "PDF, PNG, JPG", "PDF, PNG, JPG"},
    {"Pages delete tip", nullptr, "Shift/Cmd · Delete · ⌘Z", "Shift/Cmd · Delete · ⌘Z"},
    {"Window switched notice", nullptr, "✓ {window}", "✓ {window}"},
    {"Import cases item new", nullptr, "🆕 {name}", "🆕 {name}"},
    {"WP profile date ISO", nullptr, "YYYY-MM-DD", "YYYY-MM-DD"},
    {"WP profile date DDMMYYYY", nullptr, "يوم/شهر/سنة", "יום/חודש/שנה"},
    {"WP profile date MMDDYYYY", nullptr, "شهر/يوم/سنة", "חודש/יום/שנה"},
    {"WS tw source docs", nullptr, "دوكس", "Docs"},
    {"WS tw source tasks", nullptr, "تاسك", "Tasks"},
    {"WS deadline title 7 years bodily", nullptr, "התיישנות נזקי גוף (7 שנים)", "התיישנות נזקי גוף (7 שנים)"},
    {"WS deadline title 3 years property", nullptr, "התיישנות ביטוח רכוש (3 שנים)",
     "התיישנות ביטוח רכוש (3 שנים)"},
    {"WS deadline title 1 year bituach", nullptr, "התיישנות דמי פגיעה ביטוח לאומי (שנה)",
     "התיישנות דמי פגיעה ביטוח לאומי (שנה)"},
    {"Client identity id placeholder", nullptr, "ת.ז. / رقم هوية", "ת.ז."},
    {"Hebrew (א,ב,ג)", nullptr, "عبري (א،ב،ג)", "עברית (א,ב,ג)"},
    {"Arabic (١,٢,٣)", nullptr, "عربي (١،٢،٣)", "ערבית (١,٢,٣)"},
    {"Signature color", nullptr, "تلوين خط التوقيع", "צבע דיו החתימה"},
    {"Save Changes", nullptr, "حفظ التغييرات", "שמירת שינויים"},
    {"Click to rename", nullptr, "انقر لتغيير الاسم", "לחץ כדי לשנות שם"},
    {"WP profile region AE", "United Arab Emirates", "الإمارات", nullptr},
    {"WS profession business", "Business / SMB", "أعمال / شركات", nullptr},
    {"WS workflow uae pro setup", "Company setup / PRO", "تأسيس شركة / PRO", nullptr},
    {"WS workflow uae real estate", "Real estate / tenancy", "عقارات / إيجار", nullptr},
    {"WS workflow uae consulting", "Consulting project", "استشارات / مشروع", nullptr},
    {"WS workflow uae logistics", "Import / logistics", "استيراد / لوجستيات", nullptr},
    {"WS workflow uae vat", "VAT / FTA compliance", "ضريبة VAT / FTA", nullptr},
};

// A text as shown: the table's row, or the key itself when the table has none.
QString shown(const char* language, const char* key) {
  return TranslationManager::table_for(language).value(key, key);
}

TEST(FixedTexts, EveryTableHoldsTheFixedWording) {
  for (const FixedText& row : kFixedTexts) {
    for (const auto& [language, text] : {std::pair{"en", row.en}, {"ar", row.ar}, {"he", row.he}}) {
      if (!text) continue;
      EXPECT_EQ(shown(language, row.key), QString::fromUtf8(text)) << language << ": " << row.key;
    }
  }
  // English has no row of its own for this key: the key shows.
  EXPECT_EQ(shown("en", "Click to rename"), "Click to rename");
}

TEST(FixedTexts, StatusLabelKeysInPickerOrder) {
  QStringList keys;
  for (sw::CaseStatus status : sw::all_case_statuses()) keys << sw::case_status_label_key(status);
  EXPECT_EQ(keys, QStringList({"WS case status draft", "WS case status in progress", "WS case status waiting",
                               "WS case status filed", "WS case status closed"}));
}

// Cloud sync names the Remind Later case with localized_case_name, the views with the
// table: both must give one name per language, and a known one.
TEST(FixedTexts, RemindLaterCaseHasOneNamePerLanguage) {
  for (const char* language : {"he", "ar", "en"}) {
    const QString name = shown(language, "WS remind later case");
    EXPECT_EQ(name, sw::localized_case_name(QString::fromLatin1(language))) << language;
    EXPECT_TRUE(sw::is_remind_later_case_name(name)) << language;
  }
}

}  // namespace
