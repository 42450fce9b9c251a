#pragma once
// The rule-based first draft of a reply body: a fixed Hebrew or Arabic pleading
// with the case's parties, judge, number, title and date filled in.
#include <QDate>
#include <QString>
#include <functional>

namespace sw {

struct LegalReplyTextContext {
  QString language;
  QString request_title;
  QString case_number;
  QString judge_name;
  QString party_one;
  QString party_two;
  QString date_text;  // empty: today
};

// A language text beginning with "ar" (any case) is Arabic; anything else Hebrew.
bool is_arabic_language(const QString& language);

class LegalReplyTextSuggester {
 public:
  // today: the local date used without a date text (tests pass a fixed one).
  explicit LegalReplyTextSuggester(std::function<QDate()> today = {});
  QString suggest(const LegalReplyTextContext& context) const;

 private:
  std::function<QDate()> today_;
};

}  // namespace sw
