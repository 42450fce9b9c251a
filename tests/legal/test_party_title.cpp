// Party titles in a court caption.
#include <gtest/gtest.h>

#include "smart_workspace/application/party_title.h"

using namespace sw;

TEST(PartyTitle, LeadingTitleAndKind) {
  // The title is typed with a plain apostrophe but returned as the constant, so callers can
  // compare it whatever the spelling.
  EXPECT_EQ(strip_leading_title(QStringLiteral("  גב' דנה לוי ")).title, TITLE_MRS);
  EXPECT_EQ(strip_leading_title(QStringLiteral("גב' דנה לוי")).bare_name, QStringLiteral("דנה לוי"));
  EXPECT_EQ(strip_leading_title(QStringLiteral("מרדכי לוי")).title, QString());  // no blank after the title
  // A title with nothing after it is taken as the name itself, so the party does not end up
  // nameless.
  EXPECT_EQ(strip_leading_title(QStringLiteral("מר")).bare_name, QStringLiteral("מר"));

  // A title is stripped before the name is classified, so "מר פלונית" is still anonymous. Public
  // bodies are recognised at the start only: "יוסי נגד מדינת ישראל" is a person.
  const std::vector<std::pair<QString, QString>> kinds{
      {"ישראל ישראלי", PARTY_PERSON},
      {"פלוני", PARTY_ANONYMOUS},
      {"מר פלונית", PARTY_ANONYMOUS},
      {"פלוני אלמוני, קטין", PARTY_ANONYMOUS},
      {"אלפא בע\"מ", PARTY_COMPANY},
      {"בטא ח.פ. 51-1", PARTY_COMPANY},
      {"חברת גמא", PARTY_PERSON},  // the written title is no part of the name classified
      {"חברתון", PARTY_COMPANY},
      {"המוסד לביטוח לאומי", PARTY_COMPANY},
      {"מדינת ישראל", PARTY_PUBLIC},
      {"עיריית חיפה", PARTY_PUBLIC},
      {"מועצה אזורית גליל", PARTY_PUBLIC},
      {"רשות המסים", PARTY_PUBLIC},
      {"יוסי נגד מדינת ישראל", PARTY_PERSON},
      {"", PARTY_PERSON},
  };
  for (const auto& [name, kind] : kinds) EXPECT_EQ(classify_party_kind(name), kind) << name.toStdString();
}

TEST(PartyTitle, CaptionLines) {
  struct Case {
    QString name, choice, expected;
  };
  // With auto the written title is kept in its standard spelling, while any other choice replaces
  // it and an empty one removes it. Anonymous parties and public bodies take no title, and
  // companies take only חברת.
  const std::vector<Case> cases{
      {"דנה לוי", "auto", "דנה לוי"},
      {"גב' דנה לוי", "auto", "גב׳ דנה לוי"},
      {"גב' דנה לוי", "AUTO", "גב׳ דנה לוי"},
      {"מר יוסי כהן", "גב׳", "גב׳ יוסי כהן"},
      {"מר יוסי כהן", "", "יוסי כהן"},
      {"יוסי כהן", "mr", "מר יוסי כהן"},
      {"יוסי כהן", " Ms ", "גב׳ יוסי כהן"},
      {"יוסי כהן", "-", "יוסי כהן"},
      {"יוסי כהן", "none", "יוסי כהן"},
      {"יוסי כהן", "ללא", "יוסי כהן"},
      {"יוסי כהן", "ד\"ר", "ד\"ר יוסי כהן"},
      {"פלוני", "מר", "פלוני"},
      {"פלונית", "גב׳", "פלונית"},
      {"מדינת ישראל", "מר", "מדינת ישראל"},
      {"עיריית חיפה", "חברת", "עיריית חיפה"},
      {"אלפא בע\"מ", "חברת", "חברת אלפא בע\"מ"},
      {"אלפא בע\"מ", "company", "חברת אלפא בע\"מ"},
      {"אלפא בע\"מ", "מר", "אלפא בע\"מ"},
      {"חברת אלפא", "auto", "חברת אלפא"},
      {"חברתית בע\"מ", "חברת", "חברתית בע\"מ"},
      {"   ", "auto", ""},
      {"מר", "auto", "מר"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_party_with_title(c.name, c.choice), c.expected)
        << c.name.toStdString() << " / " << c.choice.toStdString();
  // Leaving out the choice works like auto.
  EXPECT_EQ(format_party_with_title(QStringLiteral("גב' דנה")), QStringLiteral("גב׳ דנה"));
}

TEST(PartyTitle, ListsTakeTitlesByPosition) {
  // The blank name is dropped only after it has used up the second title. Removing it earlier
  // would turn the third party into "מר דנה". Names beyond the titles are treated as auto.
  EXPECT_EQ(format_parties_with_titles({"יוסי", "  ", "גב' דנה", "אלפא בע\"מ"}, {"מר", "מר"}),
            (QStringList{"מר יוסי", "גב׳ דנה", "אלפא בע\"מ"}));
  EXPECT_EQ(TITLE_CHOICES().size(), 5u);
  EXPECT_EQ(TITLE_CHOICES().at(1).second, QStringLiteral("ללא"));
}
