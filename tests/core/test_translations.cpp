// The lookup rules of the translation manager and the per-key parity of the tables:
// every language's text of a key keeps the English text's brace fields, line breaks,
// leading space and opening symbol.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "translations/translation_manager.h"

namespace {

// Languages whose table must hold every English key. A language joins this list once
// its table is complete.
const QStringList kCompleteLanguages = {"en", "ar", "he"};
// The update gate's notices are English in every language: their keys stay out
// of the other tables.
const QSet<QString> kEnglishOnly = {
    "Update required", "Download update", "Update recommended", "Please install the latest Tolvan Docs soon.",
    "This app version is no longer supported. Download the latest Tolvan Docs from "};
// Keys a complete table may still lack.
const QHash<QString, QSet<QString>> kAllowedMissing = {{"ar", kEnglishOnly}, {"he", kEnglishOnly}};

// This list drives the checks that hold for a table in any state. kCompleteLanguages drives the
// check for missing keys, so a language whose table is still partial can stand here without
// standing there.
const QStringList kLanguages = {"en", "ar", "he"};

// Gives the file's bytes instead of the parsed table, so a test can see what parsing hides. The
// call to table_for has to come before the open, because a path starting with ":/" is found only
// among registered resources. A file that can't be opened gives an empty array, which the caller
// has to check.
QByteArray raw_table(const QString& code) {
  TranslationManager::table_for(code);  // registers the resources
  QFile f(":/translations/" + code + ".json");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Top-level member names in file order, duplicates kept (QJsonDocument drops them).
QStringList raw_keys(const QByteArray& bytes) {
  // A small scanner does the work here instead of a JSON parser. Depth is 1 inside the outermost
  // object, so a name in a nested object or array is not counted. Brackets inside a string don't
  // disturb the depth, because the string branch consumes them.
  QStringList keys;
  const QString s = QString::fromUtf8(bytes);
  int depth = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      QString text;
      // Stops with i on the closing quote, and the outer loop's own step then moves past it. A
      // backslash is dropped and the character after it is taken as it stands, so an escaped quote
      // doesn't end the string and an escaped line break gives the letter n. That is enough for
      // the caller, which uses only the number of keys.
      for (++i; i < s.size() && s.at(i) != '"'; ++i) {
        if (s.at(i) == '\\') ++i;
        text += s.at(i);
      }
      // A string is a key only when a colon follows it, with or without spaces between. In {"a":
      // "b"} this keeps a and leaves out b.
      qsizetype j = i + 1;
      while (j < s.size() && s.at(j).isSpace()) ++j;
      if (depth == 1 && j < s.size() && s.at(j) == ':') keys << text;
    }
  }
  return keys;
}

// The names are sorted so that a translation may put the same fields in another order: "{total} of
// {done}" and "{done} / {total}" both give done, total. A field used twice is listed twice.
// Something like {0} or {Name} doesn't match and is not listed here;
// FieldsAreWellFormedInEveryText reports it as a stray brace.
QStringList brace_fields(const QString& text) {
  static const QRegularExpression field("\\{([a-z_]+)\\}");
  QStringList out;
  for (auto it = field.globalMatch(text); it.hasNext();) out << it.next().captured(1);
  out.sort();
  return out;
}

// The opening symbol and its space, when the text starts with one.
QString opening_symbol(const QString& text) {
  // Only listed symbols are compared, so a new opening symbol has to be added here before the
  // parity test can notice that a translation lost it. The space after the symbol is required: "+
  // New" gives "+", while "+5" gives an empty string.
  static const QStringList symbols = {"✓",      "📁",      "📂",       "📄",      "📋",      "📚", "📅", "🔍", "🔢",
                                      "🔔",      "⏳",      "⚠️",  "⚙️", "☀️", "🌙", "🆕", "🚫", "➕",
                                      "✏️", "✍️", "👁️", "👤",      "🪟",   "❓", "+"};
  for (const QString& s : symbols)
    if (text.startsWith(s + " ")) return s;
  return {};
}

// The keys are counted twice, once in the raw text and once in the parsed object, which keeps one
// value for each name. A key written twice makes the first count larger than the second.
TEST(TranslationTables, EachTableParsesWithUniqueKeysAndTextValues) {
  for (const QString& code : kLanguages) {
    const QByteArray bytes = raw_table(code);
    // Stops the test at a missing resource, since the parse error for zero bytes would hide the
    // real cause.
    ASSERT_FALSE(bytes.isEmpty()) << code.toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << code.toStdString();
    const QJsonObject o = doc.object();
    const QStringList keys = raw_keys(bytes);
    EXPECT_EQ(keys.size(), o.size()) << code.toStdString() << ": a key is listed twice";
    for (auto it = o.begin(); it != o.end(); ++it) {
      EXPECT_TRUE(it.value().isString()) << code.toStdString() << ": " << it.key().toStdString();
      EXPECT_FALSE(it.value().toString().isEmpty()) << code.toStdString() << ": " << it.key().toStdString();
    }
    // The loaded table must be as large as the file's object, so a row lost or added while loading
    // shows up here.
    EXPECT_EQ(TranslationManager::table_for(code).size(), o.size());
  }
}

// The key a count's form row belongs to ("X" of "X [few]"), else the key itself.
QString base_of_form(const QString& key) {
  // The suffix has to close the key and be one of these four words. "WS folder count [few]"
  // becomes "WS folder count", while a key ending in "[other]" or "[zero]" is returned whole and
  // counts as a key of its own.
  static const QRegularExpression form(" \\[(one|two|few|many)\\]$");
  QString base = key;
  return base.remove(form);
}

TEST(TranslationTables, EveryKeyOfEveryTableIsAnEnglishKey) {
  const TranslationTable& en = TranslationManager::table_for("en");
  // The loop takes its begin and its end from two separate calls, so table_for has to return the
  // same object each time for the same code.
  for (const QString& code : {QString("ar"), QString("he")})
    for (auto it = TranslationManager::table_for(code).begin();
         it != TranslationManager::table_for(code).end(); ++it) {
      // A count's form English does not need (Arabic's dual, few and many) belongs to an English key.
      const bool form_of_english = base_of_form(it.key()) != it.key() && en.contains(base_of_form(it.key()));
      // A form row needs both halves of form_of_english: a suffix was cut off, and what remains is
      // an English key. "WS folder count [two]" passes because English has "WS folder count"; a
      // misspelt base with the same suffix fails.
      EXPECT_TRUE(en.contains(it.key()) || form_of_english)
          << code.toStdString() << " has a key English lacks: " << it.key().toStdString();
    }
}

TEST(TranslationTables, CompleteLanguagesHoldEveryEnglishKey) {
  const TranslationTable& en = TranslationManager::table_for("en");
  for (const QString& code : kCompleteLanguages) {
    const TranslationTable& table = TranslationManager::table_for(code);
    // A language without an entry gets an empty set, so English is checked with no exceptions.
    const QSet<QString> allowed = kAllowedMissing.value(code);
    // The check runs from English to the other table. If English has a row for a count's form,
    // such as one ending in "[one]", the other tables must have that row too, not just its base
    // key.
    for (auto it = en.begin(); it != en.end(); ++it)
      if (!allowed.contains(it.key())) {
        EXPECT_TRUE(table.contains(it.key())) << code.toStdString() << " lacks " << it.key().toStdString();
      }
  }
}

TEST(TranslationTables, EnglishHoldsEveryListedKey) {
  const TranslationTable& en = TranslationManager::table_for("en");
  // A sample across families, the rows with a leading space, the keys that carry a
  // line break, and keys the views use beyond the original lists.
  const QStringList keys = {"Cancel",
                            " pt",
                            "WS deadline duration suffix",
                            "Matter home subtitle",
                            "Click to rename",
                            "No saved signatures.\nClick 'Signature Library' to add a new signature.",
                            "Import cases done",
                            "Find in PDF current",
                            "Case find title",
                            "Client identity prescription bodily",
                            "Text tip",
                            "WP profile region AE",
                            "Cloud sync error skipped",
                            "WS workflow uae vat",
                            "Rotate Left",
                            "Rotate left",
                            "Loading file...",
                            "File does not exist",
                            "Don't Save",
                            "Fit Width",
                            "Fit Page",
                            "Open a PDF document first.",
                            "The current document has unsaved changes.",
                            "Conversion Error",
                            "WP profile date format",
                            "ACCOUNT_USES_GOOGLE_SIGN_IN",
                            "Continue with Google"};
  // Keys are compared as whole strings, so "Rotate Left" and "Rotate left" need a row each, and "
  // pt" is found only with its leading space.
  for (const QString& k : keys) EXPECT_TRUE(en.contains(k)) << k.toStdString();
  // The text of a key may differ from the key even in English, so a key can't be shown in place of
  // a lookup.
  EXPECT_EQ(en.value("Select PDF File"), "Select PDF/Word File");
  EXPECT_EQ(en.value("WS deadline duration suffix"), " days");
  // These two keys must show the same text, so a change to one row has to be made in the other as
  // well.
  EXPECT_EQ(en.value("Signature color"), en.value("Signature color title"));
  // A row whose text equals its key can't be told from a missing row on screen, since translate
  // returns the key in both cases.
  EXPECT_NE(en.value("ACCOUNT_USES_GOOGLE_SIGN_IN"), "ACCOUNT_USES_GOOGLE_SIGN_IN");
  EXPECT_NE(en.value("WP profile date format"), "WP profile date format");
  // The expected names are in alphabetical order because brace_fields sorts them; their order
  // within the text is not tested.
  EXPECT_EQ(brace_fields(en.value("Import cases done")), (QStringList{"created", "failed", "skipped"}));
  EXPECT_EQ(brace_fields(en.value("Find in PDF current")), (QStringList{"current", "page", "total"}));
}

TEST(TranslationTables, FieldsAreWellFormedInEveryText) {
  // The pattern accepts any lower-case word, so a misspelt field such as {cuont} would pass as
  // well formed without this list. A text that brings in a new field needs its name added here.
  static const QSet<QString> names = {
      "accepted", "app",       "applied",      "case",       "case_label", "cases",   "code",     "count",
      "created",  "current",   "current_case", "days",       "device",     "docs",    "document", "done",
      "due",      "error",     "ext",          "failed",     "file",       "files",   "folder",   "folders",
      "free",     "help",      "images",       "latest",     "left",       "max",     "months",   "name",
      "needed",   "number",    "origin",       "overdue",    "owner_case", "page",    "pages",    "path",
      "reason",   "remaining", "scope",        "selectable", "shortcut",   "showing", "skipped",  "snippet",
      "status",   "title",     "total",        "value",      "version",    "weekend", "when",     "window",
      "years"};
  for (const QString& code : kLanguages) {
    const TranslationTable& table = TranslationManager::table_for(code);
    for (auto it = table.begin(); it != table.end(); ++it) {
      QString rest = it.value();
      // Takes out the well-formed fields, so a brace that remains is unpaired or encloses
      // something else. "{count} of {N}" leaves " of {N}" and fails.
      rest.remove(QRegularExpression("\\{[a-z_]+\\}"));
      EXPECT_FALSE(rest.contains('{') || rest.contains('}'))
          << code.toStdString() << ": stray brace in " << it.key().toStdString();
      for (const QString& f : brace_fields(it.value()))
        EXPECT_TRUE(names.contains(f)) << code.toStdString() << ": unknown field " << f.toStdString();
    }
  }
}

TEST(TranslationTables, ParityWithEnglishForEverySharedKey) {
  const TranslationTable& en = TranslationManager::table_for("en");
  for (const QString& code : {QString("ar"), QString("he")}) {
    const TranslationTable& table = TranslationManager::table_for(code);
    for (auto it = table.begin(); it != table.end(); ++it) {
      const QString base = base_of_form(it.key());
      // There is no English text to compare with here. EveryKeyOfEveryTableIsAnEnglishKey reports
      // such a key, so this test passes over it.
      if (!en.contains(it.key()) && !en.contains(base)) continue;
      // English's own row for the form is the model when there is one, else its base row. An
      // Arabic "[few]" row that English lacks is measured against the plain key's text.
      const QString& english = en.contains(it.key()) ? en[it.key()] : en[base];
      const QString& text = it.value();
      const std::string where = code.toStdString() + ": " + it.key().toStdString();
      // Form rows are compared in one direction, and with the base row instead of the variable
      // english, which may itself be a form that leaves the number out. Other rows must have the
      // same fields, each the same number of times.
      if (base != it.key()) {
        // A count's form may spell its number out ("one page"); it has no field English lacks.
        for (const QString& f : brace_fields(text)) EXPECT_TRUE(brace_fields(en[base]).contains(f)) << where;
      } else {
        EXPECT_EQ(brace_fields(text), brace_fields(english)) << where;
      }
      EXPECT_EQ(text.count('\n'), english.count('\n')) << where;
      // A suffix such as " days" brings its own space: without it, 7 and the text would meet as
      // "7days".
      EXPECT_EQ(text.startsWith(' '), english.startsWith(' ')) << where;
      EXPECT_EQ(text.endsWith(' '), english.endsWith(' ')) << where;  // texts a value is appended to
      // Both sides are empty when neither text opens with a listed symbol, so this also refuses a
      // symbol that only the translation has.
      EXPECT_EQ(opening_symbol(text), opening_symbol(english)) << where;
    }
  }
}

// Several of these rows hold text in another language than their table's: Hebrew in the Arabic
// table, English in the Hebrew one. The parity test looks at fields, line breaks, spaces and
// symbols and can't notice a changed wording, so the exact text is fixed here.
TEST(TranslationTables, FixedRows) {
  const TranslationTable& ar = TranslationManager::table_for("ar");
  const TranslationTable& he = TranslationManager::table_for("he");
  EXPECT_EQ(ar.value("WS deadline title 7 years bodily"), QString::fromUtf8("התיישנות נזקי גוף (7 שנים)"));
  EXPECT_EQ(he.value("Client identity id placeholder"), QString::fromUtf8("ת.ז."));
  EXPECT_EQ(ar.value("Client identity id placeholder"), QString::fromUtf8("ת.ז. / رقم هوية"));
  EXPECT_EQ(ar.value(" pt"), " pt");
  EXPECT_EQ(he.value("WS tw source tasks"), "Tasks");
  EXPECT_EQ(ar.value("WS workflow uae vat"), QString::fromUtf8("ضريبة VAT / FTA"));
}

// The manager is process-wide; each test starts from its own language choice.
TEST(TranslationManagerRules, LookupRules) {
  TranslationManager m;
  // Until a language is set there is no table either, and translate hands back the key it was
  // given.
  EXPECT_FALSE(m.language().has_value());
  EXPECT_EQ(m.translate("WS todays work title"), "WS todays work title");
  EXPECT_TRUE(m.translations().isEmpty());

  m.set_language("fr");
  // The code is kept as given although no table exists for it, and the Hebrew table is used
  // instead. The upper-case "AR" and the empty code end there too, so codes are not folded to
  // lower case. Comparing addresses shows that it is the very same table and not an equal copy.
  EXPECT_EQ(m.language(), QString("fr"));
  EXPECT_EQ(&m.translations(), &TranslationManager::table_for("he"));
  m.set_language("AR");
  EXPECT_EQ(&m.translations(), &TranslationManager::table_for("he"));
  m.set_language("");
  EXPECT_EQ(&m.translations(), &TranslationManager::table_for("he"));
  m.set_language("ar");
  EXPECT_EQ(&m.translations(), &TranslationManager::table_for("ar"));
  m.set_language("he");
  EXPECT_EQ(&m.translations(), &TranslationManager::table_for("he"));

  // A missing key comes back as itself.
  EXPECT_EQ(m.translate("no such key"), "no such key");
  // The space belongs to the key: " pt" and "pt" are looked up separately, and neither gains or
  // loses a space.
  EXPECT_EQ(m.translate(" pt"), " pt");
  EXPECT_EQ(m.translate("pt"), "pt");
  EXPECT_EQ(m.translate(""), "");

  m.set_language("en");
  EXPECT_EQ(m.translate("Select PDF File"), "Select PDF/Word File");
  EXPECT_EQ(m.translate("select pdf file"), "select pdf file");  // exact match only
  EXPECT_EQ(m.translate("Open Case"), "Open Case");
  EXPECT_EQ(m.translate("Click to rename"), "Click to rename");
  // A text that has already been translated must come through a second lookup unchanged.
  const QString already = m.translate("Select PDF File");
  EXPECT_EQ(m.translate(already), already);

  m.set_language("ar");
  EXPECT_EQ(m.translate("WS deadline title 7 years bodily"), QString::fromUtf8("התיישנות נזקי גוף (7 שנים)"));
}

// t reads the language of the shared translation_manager, which outlives the test. The tests that
// change it, this one and the count test below, leave it on "he".
TEST(TranslationManagerRules, SharedInstanceAndT) {
  translation_manager.set_language("en");
  EXPECT_EQ(t("Zoom In tip"), "Zoom in (Ctrl++)");
  translation_manager.set_language("he");
  EXPECT_EQ(translation_manager.language(), QString("he"));
}

// A count shown with a noun takes the noun's form for that count in each
// language ("1 folders" and "יצירת 1 נספחים?" were shown).
TEST(TranslationManagerRules, ACountTakesItsNounsForm) {
  // In Arabic the last two digits decide: 3, 10 and 103 take one plural, 0, 11 and 100 another
  // form of the noun, and 1 and 2 are spelt out without a digit. In English 101 is plural, since
  // the singular belongs to 1 alone.
  const struct {
    const char* language;
    const char* key;
    qint64 count;
    const char* text;
  } cases[] = {
      {"en", "WS folder count", 1, "1 folder"},
      {"en", "WS folder count", 0, "0 folders"},
      {"en", "WS folder count", 2, "2 folders"},
      {"en", "WS folder count", 101, "101 folders"},
      {"he", "WS folder count", 1, "תיקייה אחת"},
      {"he", "WS folder count", 2, "2 תיקיות"},
      {"he", "Create appendices ask", 1, "יצירת נספח אחד?"},
      {"he", "Create appendices ask", 4, "יצירת 4 נספחים?"},
      {"he", "WS overview deadline days", 2, "נותרו יומיים"},
      {"ar", "WS folder count", 1, "مجلد واحد"},
      {"ar", "WS folder count", 2, "مجلدان"},
      {"ar", "WS folder count", 3, "3 مجلدات"},
      {"ar", "WS folder count", 10, "10 مجلدات"},
      {"ar", "WS folder count", 11, "11 مجلد"},
      {"ar", "WS folder count", 100, "100 مجلد"},
      {"ar", "WS folder count", 103, "103 مجلدات"},
      {"ar", "WS folder count", 0, "0 مجلد"},
      {"ar", "WS deadline duration suffix", 2, " يومان"},
      {"en", "WS folder sync resuming", 1, "Finishing the case folder's sync that was cut short: 1 / 1 file"},
      {"he", "WS folder sync resuming", 1, "משלים את סנכרון תיקיית התיק שנקטע: 1 / 1 קובץ"},
      {"ar", "WS folder sync resuming", 2, "جارٍ إكمال مزامنة مجلد القضية التي انقطعت: 2 / ملفان"},
      {"ar", "WS folder sync resuming", 11, "جارٍ إكمال مزامنة مجلد القضية التي انقطعت: 11 / 11 ملف"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since one expectation serves all the cases.
    SCOPED_TRACE(std::string(c.language) + " " + c.key + " " + std::to_string(c.count));
    translation_manager.set_language(c.language);
    // tn chooses the form and fills in {count}; the replacements fill the other fields that some
    // texts carry. A form without fields passes through unchanged. For the Arabic sync text with
    // 2, {done} still gives the digit while the counted noun is a dual that contains its number.
    EXPECT_EQ(tn(c.key, c.count)
                  .replace("{days}", QString::number(c.count))
                  .replace("{done}", QString::number(c.count))
                  .replace("{total}", QString::number(c.count)),
              QString::fromUtf8(c.text));
  }
  // Any lookup: a form its table lacks falls back to the key's own text.
  const auto lookup = [](const QString& key) { return key == "K" ? QString("{count} things") : key; };
  // This lookup returns a key it doesn't know unchanged, so a form of "K" comes back as the form's
  // own key. count_text has to take that as "no such form" and use "K". It leaves {count} in the
  // text.
  EXPECT_EQ(count_text(lookup, "K", 1), "{count} things");
  translation_manager.set_language("he");
}

}  // namespace

// Texts once left in English in the Hebrew and Arabic interfaces.
TEST(TranslationTables, TheUpdateGateSpeaksEnglishInEveryLanguage) {
  // This rests on the rule for missing keys: without a row, translate returns the key, and these
  // keys are the English text itself. A translated row added to either table would break it.
  for (const char* code : {"he", "ar"}) {
    TranslationManager manager;
    manager.set_language(code);
    for (const QString& key : kEnglishOnly)
      EXPECT_EQ(manager.translate(key), key) << code << ": " << key.toStdString();
  }
}

TEST(TranslationTables, SignInSearchAndOpenTextsAreTranslated) {
  for (const char* code : {"he", "ar"}) {
    const TranslationTable& table = TranslationManager::table_for(code);
    for (const char* key : {"Create Account", "Search results count one", "Lifecycle status draft",
                            "Lifecycle status filed", "Invalid or empty PDF file"}) {
      const QString text = table.value(key);
      // A missing row gives an empty string and fails here; a row that merely repeats the English
      // text fails the check after it.
      EXPECT_FALSE(text.isEmpty()) << code << ": " << key;
      EXPECT_NE(text, TranslationManager::table_for("en").value(key)) << code << ": " << key;
    }
  }
}
