/*
 * Fills a Word template with the details of a case and chooses which template to use.
 * generate_reply_document copies the template to a locked temporary file beside the output,
 * rewrites the document XML inside the archive, records the reply job and renames the file into
 * place without replacing an existing one. The rewriting is plain text replacement in
 * transform_document_xml, fed by one map of cleaned values from resolve_values, and its steps
 * depend on their order. The reading functions at the end open finished files and answer with an
 * empty result when they cannot be read, which the template choice relies on.
 */
#include "smart_workspace/application/legal_docx_template_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/paths.h"
#include "smart_workspace/application/legal_text.h"
#include "smart_workspace/application/party_title.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"

namespace sw {

using legal_text::xml_escape;

namespace {

using Values = QMap<QString, QString>;

QString clean(const QString& text) { return legal_text::strip_xml_illegal(text).trimmed(); }

// Items are neither trimmed nor dropped, so the result has the same length and positions as the
// input.
QStringList clean_list(const QStringList& items) {
  QStringList out;
  out.reserve(items.size());
  for (const QString& s : items) out << legal_text::strip_xml_illegal(s);
  return out;
}

// ---- paragraphs -------------------------------------------------------------

struct Span {
  // Offsets into the text that was searched; an edit before or inside the span makes them stale.
  qsizetype begin;
  qsizetype end;  // one past "</w:p>"
};

// Paragraphs are the shortest stretches from "<w:p" + (white space or ">") to the next
// "</w:p>", found one after the other from the start of the text.
template <typename Fn>
std::optional<Span> find_paragraph_if(const QString& xml, Fn&& accept) {
  static const QString open = QStringLiteral("<w:p");
  static const QString close = QStringLiteral("</w:p>");
  qsizetype pos = 0;
  while (true) {
    qsizetype b = xml.indexOf(open, pos);
    while (b >= 0) {
      const qsizetype after = b + open.size();
      // "<w:p" also begins tags such as "<w:pPr>", so the next character decides. An empty
      // "<w:p/>" is passed over as well, since it has no closing tag to pair with.
      if (after < xml.size() && (xml.at(after) == QLatin1Char('>') || xml.at(after).isSpace())) break;
      b = xml.indexOf(open, after);
    }
    if (b < 0) return std::nullopt;
    const qsizetype c = xml.indexOf(close, b);
    if (c < 0) return std::nullopt;
    const Span span{b, c + close.size()};
    if (accept(span)) return span;
    // The search resumes behind the rejected span, so the spans offered to accept come in document
    // order and never overlap.
    pos = span.end;
  }
}

std::optional<Span> paragraph_with(const QString& xml, const QString& needle) {
  // The needle is looked for both as given and escaped, since text containing a character that XML
  // escapes stands in the document in its escaped form.
  const QString escaped = xml_escape(needle);
  return find_paragraph_if(xml, [&](const Span& s) {
    const QStringView part = QStringView(xml).mid(s.begin, s.end - s.begin);
    return part.contains(needle) || part.contains(escaped);
  });
}

std::optional<Span> paragraph_at(const QString& xml, qsizetype pos) {
  std::optional<Span> hit;
  find_paragraph_if(xml, [&](const Span& s) {
    if (s.begin <= pos && pos < s.end) hit = s;
    // Returning true stops the scan at the first paragraph that ends after pos. When pos lies
    // between two paragraphs that one does not contain it, and hit stays empty.
    return s.end > pos;
  });
  return hit;
}

// Where new paragraphs go when no paragraph is named: before the end of the document
// body, but ahead of the body's closing section properties, which must stay last.
qsizetype body_insert_position(const QString& xml) {
  const qsizetype end = xml.indexOf(QStringLiteral("</w:body>"));
  if (end < 0) return -1;
  // The nearest section properties before the body's end are a candidate, but they may belong to
  // an earlier section: those sit inside a paragraph, so a "</w:p>" follows them. Such a tail
  // fails the test below and the text goes right before "</w:body>".
  const qsizetype sect = xml.lastIndexOf(QStringLiteral("<w:sectPr"), end);
  if (sect >= 0) {
    const QStringView tail = QStringView(xml).mid(sect, end - sect).trimmed();
    if (!tail.contains(QStringLiteral("</w:p>")) &&
        (tail.endsWith(QStringLiteral("</w:sectPr>")) || tail.endsWith(QStringLiteral("/>"))))
      return sect;
  }
  return end;
}

void insert_before_body_end(QString& xml, const QString& paragraphs) {
  const qsizetype at = body_insert_position(xml);
  // Without a "</w:body>" there is no place to insert, and the text stays unchanged.
  if (at >= 0) xml.insert(at, paragraphs);
}

void replace_paragraph(QString& xml, const QString& needle, const QString& paragraphs) {
  // The whole paragraph gives way, because the new text consists of complete "<w:p>" elements,
  // which cannot stand inside a run of another paragraph.
  if (const auto span = paragraph_with(xml, needle)) {
    xml.replace(span->begin, span->end - span->begin, paragraphs);
    return;
  }
  // A needle outside any paragraph is just taken out; the new paragraphs are not inserted in that
  // case.
  const qsizetype at = xml.indexOf(needle);
  if (at >= 0) xml.remove(at, needle.size());
}

void remove_paragraph(QString& xml, const QString& needle) {
  // Taking out the whole paragraph leaves no blank line where the marker stood. Just the first
  // paragraph holding the needle goes.
  if (const auto span = paragraph_with(xml, needle)) {
    xml.remove(span->begin, span->end - span->begin);
    return;
  }
  xml.remove(needle);
}

void replace_first(QString& xml, const QString& needle, const QString& replacement) {
  const qsizetype at = xml.indexOf(needle);
  if (at >= 0) xml.replace(at, needle.size(), replacement);
}

QString body_paragraph(const QString& text) {
  // The paragraph is right-to-left through w:bidi and its run through w:rtl. xml:space="preserve"
  // keeps spaces at the ends of the line, which Word would otherwise drop. An empty text gives a
  // blank line.
  return QStringLiteral(
             "<w:p><w:pPr><w:bidi/><w:jc w:val=\"start\"/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr>"
             "<w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>")
      .arg(xml_escape(text));
}

struct CaptionRun {
  // Plain text; caption_paragraph escapes it, so escaping it beforehand would show the entities in
  // the document.
  QString text;
  bool bold = false;
  bool underline = false;
};

QString caption_paragraph(const std::vector<CaptionRun>& runs, const QString& align) {
  static const QStringList aligns{QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("center"),
                                  QStringLiteral("both")};
  // An alignment outside the list falls back to left, so no unknown value reaches the w:jc
  // attribute.
  const QString jc = aligns.contains(align) ? align : QStringLiteral("left");
  const QString font = xml_escape(QStringLiteral("David"));
  QString out = QStringLiteral("<w:p><w:pPr><w:jc w:val=\"%1\"/></w:pPr>").arg(jc);
  for (const CaptionRun& run : runs) {
    // Run properties in the schema's element order, which Word insists on.
    out += QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\" w:hint=\"cs\"/>")
               .arg(font);
    if (run.bold) out += QStringLiteral("<w:b/><w:bCs/>");
    if (run.underline) out += QStringLiteral("<w:u w:val=\"single\"/>");
    out += QStringLiteral("<w:rtl/></w:rPr><w:t xml:space=\"preserve\">%1</w:t></w:r>")
               .arg(xml_escape(run.text));
  }
  out += QStringLiteral("</w:p>");
  return out;
}

// A spacer line: one run with empty text, which carries the caption font like the lines around it.
QString empty_caption() { return caption_paragraph({CaptionRun{}}, QStringLiteral("left")); }

// Builds the third-party part of the caption in reading order: the notifier with contact details
// and label, the "against" line, then each third party, and last their common role. The result is
// a string of complete paragraphs that replaces the paragraph of THIRD_PARTY_BLOCK_MARKER.
QString third_party_block(const Values& v) {
  const QString notifier = v.value(QStringLiteral("third_party_notifier"));
  QStringList lines;
  for (const QString& line : legal_text::split_lines(v.value(QStringLiteral("party_three_lines"))))
    if (!line.trimmed().isEmpty()) lines << line;
  // With neither a notifier nor a third party the result is empty, which transform_document_xml
  // takes as the sign to remove the marker's paragraph.
  if (notifier.isEmpty() && lines.isEmpty()) return QString();

  const QString left = QStringLiteral("left");
  const QString tabs = QStringLiteral("\t\t");
  QString out = empty_caption();
  if (!notifier.isEmpty()) {
    // The tabs are a run of their own without formatting, so the underline of the heading does not
    // run on beneath the gap.
    out += caption_paragraph(
        {{QStringLiteral("ובעניין:"), true, true}, {tabs, false, false}, {notifier, true, false}}, left);
    const QString address = v.value(QStringLiteral("third_party_notifier_address"));
    const QString phone = v.value(QStringLiteral("third_party_notifier_phone"));
    if (!address.isEmpty()) out += caption_paragraph({{tabs + address}}, left);
    if (!phone.isEmpty()) out += caption_paragraph({{tabs + QStringLiteral("טל: ") + phone}}, left);
    QString label = v.value(QStringLiteral("third_party_notifier_label"));
    if (label.isEmpty()) label = QStringLiteral("המודיע/ה");
    out += caption_paragraph({{label, true, true}}, QStringLiteral("right"));
    out += empty_caption();
    out += caption_paragraph({{QStringLiteral("- נ ג ד -"), true, false}}, QStringLiteral("center"));
    out += empty_caption();
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out += caption_paragraph({{lines.at(i), true, false}}, left);
    QString address;
    QString phone;
    // Contact details exist for the first two third parties; from the third on, a party shows its
    // name alone.
    if (i == 0) {
      address = v.value(QStringLiteral("party_three_address"));
      phone = v.value(QStringLiteral("party_three_phone"));
    } else if (i == 1) {
      address = v.value(QStringLiteral("party_three_extra_address"));
      phone = v.value(QStringLiteral("party_three_extra_phone"));
    }
    if (!address.isEmpty()) out += caption_paragraph({{tabs + address}}, left);
    if (!phone.isEmpty()) out += caption_paragraph({{tabs + QStringLiteral("טלפון/נייד: ") + phone}}, left);
    // The spacer stands between parties, not after the last one, whose next line is the role: two
    // parties get one spacer.
    if (i + 1 < lines.size()) out += empty_caption();
  }
  out +=
      caption_paragraph({{v.value(QStringLiteral("third_party_role")), true, true}}, QStringLiteral("right"));
  out += empty_caption();
  return out;
}

// ---- values -----------------------------------------------------------------

QString today_text(const QString& language, const QDate& today) {
  // The language is matched by prefix, so "he-IL" counts as Hebrew. 5 March 2024 reads 05.03.2024
  // for Hebrew and Arabic and 2024-03-05 for other languages.
  const QString lang = language.trimmed().toLower();
  if (lang.startsWith(QStringLiteral("he")) || lang.startsWith(QStringLiteral("ar")))
    return QString::asprintf("%02d.%02d.%04d", today.day(), today.month(), today.year());
  return QString::asprintf("%04d-%02d-%02d", today.year(), today.month(), today.day());
}

QStringList bare_names(const QStringList& names) {
  QStringList out;
  for (const QString& n : names) out << strip_leading_title(n).bare_name;
  return out;
}

// The court without a leading "בית משפט" or "בבית משפט", for a slot that
// follows those words or stands alone.
QString court_short_name(const QString& court) {
  // "בית משפט השלום בנצרת" becomes "השלום בנצרת". A "בית הדין" name does not match and stays
  // whole.
  static const QRegularExpression prefix(QStringLiteral("^ב?בית\\s+(?:ה)?משפט\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  QString out = court;
  out.remove(prefix);
  // If nothing but the court words was given, removing them would leave an empty name, so the
  // input is returned instead.
  return out.trimmed().isEmpty() ? court : out.trimmed();
}

bool starts_with_word(const QString& text, const QString& word) {
  // The blank after the word matters: "שלום בחיפה" starts with the word "שלום", while a longer
  // word with the same first letters does not.
  return text == word || text.startsWith(word + QLatin1Char(' '));
}

// Direction marks pasted with a name (a court's page often starts its lines with
// one) take no part in how the name reads.
QString without_direction_marks(const QString& text) {
  QString out = text;
  out.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || u == 0xFEFF || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
  });
  return out;
}

// Every mark typed for a gershayim in a shortened word: the plain quote, the
// apostrophe many type instead, Word's curly forms and the gershayim and geresh.
const QString& abbreviation_quote() {
  static const QString quote = QStringLiteral("[\"'\u05F3\u05F4\u2018\u2019\u201C\u201D\u201E\u201F]");
  return quote;
}

// The court words as lawyers shorten or join them ("ביהמ"ש", "בימ״ש", "ביה"ד",
// "בי"ד", "בית-משפט", "בית־משפט"), written out, so the rules below see one form.
// "בג"ץ" is the Supreme Court sitting as the High Court of Justice.
QString court_words_written_out(const QString& court) {
  // A hyphen, maqaf or dash joins words.
  static const QString quote = abbreviation_quote();
  // Each pattern is anchored at the start and needs a blank or the end after it, so letters in the
  // middle of a name are left alone. The optional leading "ב" is captured and put back by \1:
  // "בביהמ"ש השלום" becomes "בבית המשפט השלום".
  static const struct {
    QRegularExpression form;
    QString whole;
  } forms[] = {
      {QRegularExpression(QStringLiteral("^(ב?)ביהמ") + quote + QStringLiteral("ש(?=\\s|$)")),
       QStringLiteral("\\1בית המשפט")},
      {QRegularExpression(QStringLiteral("^(ב?)בימ") + quote + QStringLiteral("ש(?=\\s|$)")),
       QStringLiteral("\\1בית משפט")},
      {QRegularExpression(QStringLiteral("^(ב?)ביה") + quote + QStringLiteral("ד(?=\\s|$)")),
       QStringLiteral("\\1בית הדין")},
      {QRegularExpression(QStringLiteral("^(ב?)בי") + quote + QStringLiteral("ד(?=\\s|$)")),
       QStringLiteral("\\1בית דין")},
      {QRegularExpression(QStringLiteral("^(ב?)בג") + quote + QStringLiteral("[ץצ](?=\\s|$)")),
       QStringLiteral("\\1בית המשפט העליון בשבתו כבית משפט גבוה לצדק")},
      {QRegularExpression(QStringLiteral("^(ב?)בית\\s*[-\u05BE\u2010-\u2014]\\s*(ה?)(משפט|דין)(?=\\s|$)")),
       QStringLiteral("\\1בית \\2\\3")},
  };
  QString s = court;
  // The forms run one after another over the same text. What an abbreviation turns into begins
  // with "בית" in full, which no later abbreviation pattern matches, so nothing is expanded twice.
  for (const auto& f : forms) s.replace(f.form, f.whole);
  return s;
}

// A body that is not a court ("לשכת ההוצאה לפועל בחיפה", "רשם ההוצאה לפועל",
// "ועדת הערר לתכנון ובנייה"): its caption is its own name, never a court's.
bool names_a_body_that_is_no_court(const QString& name) {
  // The list is matched at the start of the name and as a whole word, so a court that merely
  // mentions such a body later in its name is still a court. The last alternative is "יו"ר",
  // joined from two pieces so that any of the quote marks fits.
  static const QRegularExpression body(
      QStringLiteral("^(?:לשכת|לשכה|ה?רשם|ה?רשמת|ועדת|ה?ו?ועדה|ה?מפקח|ה?מפקחת|ה?ממונה|ה?מנהלת|רשות|הרשות|"
                     "ה?מוסד|ה?משרד|ה?נציב|נציבות|ה?מועצה|ה?בורר|ה?בוררת|פקיד|פקידת|ראש|ה?הוצאה|יו") +
      abbreviation_quote() + QStringLiteral("ר)(?=\\s|$)"));
  return body.match(name).hasMatch();
}

// A labour, religious or disciplinary court is a "בית הדין", not a "בית המשפט".
bool names_a_tribunal(const QString& name) {
  // These words count anywhere in the name, as whole words: "האזורי לעבודה בתל אביב" is recognised
  // by its second word.
  static const QRegularExpression tribunal(
      QStringLiteral("(?:^|\\s)(?:ה?(?:רבני|שרעי|דרוזי|משמעתי)|לעבודה|למשמעת)(?=\\s|$)"));
  return tribunal.match(name).hasMatch();
}

// The court's whole Hebrew name ("בית משפט השלום בנצרת", "בית המשפט המחוזי
// בחיפה", "בית הדין האזורי לעבודה") from any form a user types: whole, after "ב",
// shortened ("ביהמ"ש השלום"), joined with a hyphen, or as the field's hint has
// it, without the court word ("השלום בנצרת"). A name that does not begin with a
// Hebrew letter (an Arabic court) stays as typed.
QString court_full_name(const QString& court) {
  // Direction marks go first; otherwise an invisible mark at the front would fail the Hebrew
  // letter test below and the name would stay as typed.
  QString s = without_direction_marks(court).simplified();
  if (s.isEmpty()) return s;
  const char16_t first = s.at(0).unicode();
  if (first < 0x05D0 || first > 0x05EA) return s;
  // The rules below recognise words written in full, so the shortened forms must be expanded
  // before any of them runs.
  s = court_words_written_out(s);
  // Another body keeps its own name; the caption gives it its "ב".
  if (names_a_body_that_is_no_court(s)) return s;
  // "בלשכת ההוצאה לפועל" is returned without its first letter (U+05D1, "ב"), because
  // fill_court_caption puts its own "ב" in front where the caption has one.
  if (s.startsWith(QChar(0x05D1)) && names_a_body_that_is_no_court(s.mid(1))) return s.mid(1);
  // "בבית משפט השלום" loses one "ב" here, so the forms with and without the preposition end up the
  // same and can be compared, as resolve_values does for the court place.
  if (starts_with_word(s, QStringLiteral("בבית"))) s.remove(0, 1);
  if (starts_with_word(s, QStringLiteral("בית"))) {
    // The magistrates' court is "בית משפט השלום", without the article; the
    // others take it ("בית המשפט המחוזי", "בית הדין הרבני").
    static const QRegularExpression peace(QStringLiteral("^בית המשפט (?=השלום(?: |$))"));
    // The article is added where the court's kind has one: "בית משפט המחוזי בחיפה" becomes "בית
    // המשפט המחוזי בחיפה".
    static const QRegularExpression definite(QStringLiteral(
        "^בית (משפט|דין) (?=ה(?:מחוזי|עליון|מנהלי|גבוה|ארצי|אזורי|רבני|שרעי|דרוזי|משמעתי)(?: |$))"));
    // Removes the article for the magistrates' court: "בית המשפט השלום", which is also what an
    // expanded "ביהמ"ש השלום" gives, becomes "בית משפט השלום".
    s.replace(peace, QStringLiteral("בית משפט "));
    return s.replace(definite, QStringLiteral("בית ה\\1 "));
  }
  // The name has the court word but lacks the "בית" before it: "משפט השלום" becomes "בית משפט
  // השלום".
  for (const char* word : {"משפט", "המשפט", "הדין", "דין"})
    if (starts_with_word(s, QString::fromUtf8(word))) return QStringLiteral("בית ") + s;
  // "שלום בחיפה" gets the article with the court words and becomes "בית משפט השלום בחיפה"; the
  // next line handles a name that already has the article.
  if (starts_with_word(s, QStringLiteral("שלום"))) return QStringLiteral("בית משפט ה") + s;
  if (starts_with_word(s, QStringLiteral("השלום"))) return QStringLiteral("בית משפט ") + s;
  // "האזורי לעבודה בתל אביב", "הרבני האזורי בחיפה", "לעבודה".
  if (names_a_tribunal(s)) {
    // A name opening with "ה" (U+05D4) or "ל" (U+05DC) follows "בית הדין" directly, as in "בית
    // הדין לעבודה". Others, such as "רבני", first get the article: "בית הדין הרבני". This test
    // must come before the general one below, which would make a tribunal a "בית המשפט".
    if (s.startsWith(QChar(0x05D4)) || s.startsWith(QChar(0x05DC))) return QStringLiteral("בית הדין ") + s;
    return QStringLiteral("בית הדין ה") + s;
  }
  // "מחוזי בחיפה" typed without the article becomes "בית המשפט המחוזי בחיפה".
  for (const char* word : {"מחוזי", "עליון", "מנהלי"})
    if (starts_with_word(s, QString::fromUtf8(word))) return QStringLiteral("בית המשפט ה") + s;
  // "המחוזי בחיפה", "העליון", "לענייני משפחה", "לנוער" follow "בית המשפט".
  if (s.startsWith(QChar(0x05D4)) || s.startsWith(QChar(0x05DC))) return QStringLiteral("בית המשפט ") + s;
  // Anything else is taken for what follows the court words, such as a place: "בחיפה" becomes "בית
  // משפט בחיפה".
  return QStringLiteral("בית משפט ") + s;
}

// The court as a Hebrew caption names it, "ב" before a Hebrew name: the
// caption's own "בבית", "בבית משפט" or "בית משפט" before the slot gives way to
// it, so a name typed in any form reads once and whole.
void fill_court_caption(QString& xml, const QString& court) {
  const QString full = court_full_name(court);
  // Without a court the caption's words and slot are left as they are for the later replacements.
  if (full.isEmpty()) return;
  // A Hebrew name, a court's or another body's, takes the caption's "ב".
  const char16_t first = full.at(0).unicode();
  // Full names of courts in other scripts take no "ב", since the prefix would attach a Hebrew
  // letter to a foreign word.
  const bool hebrew = first >= 0x05D0 && first <= 0x05EA;
  // The words before the slot, at a word's start, may end one run and the slot
  // begin the next one of the same paragraph.
  static const QRegularExpression caption(
      QStringLiteral("(?<![^\\s>])(ב?)בית(?:\\s+ה?משפט)?\\s*((?:<(?!/?w:p[\\s>/])[^>]*>)*)\\s*"
                     "(?:\\[שם בית המשפט\\]|\\{\\{court_name\\}\\})"));
  // The result is assembled from the untouched stretches and the new names, because the match
  // offsets refer to the original xml; editing it in place would shift the later ones.
  QString out;
  qsizetype last = 0;
  auto it = caption.globalMatch(xml);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // The "ב" follows the template: "בבית משפט" before the slot with the court "שלום חיפה" gives
    // "בבית משפט השלום חיפה", while a plain "בית משפט" gives the name without it. For a name in
    // another script the Hebrew words before the slot simply go.
    const QString text = !hebrew ? full : m.captured(1).isEmpty() ? full : QStringLiteral("ב") + full;
    // Tags caught between the caption's words and the slot (group 2) are put back after the name.
    // Dropping them would leave a run opened or closed without its partner and break the document.
    out += xml.mid(last, m.capturedStart() - last) + xml_escape(text) + m.captured(2);
    last = m.capturedEnd();
  }
  // A match has at least one character, so zero here means that there was none and xml can stay as
  // it is.
  if (last == 0) return;
  xml = out + xml.mid(last);
}

// A case type as courts write it before the number: letters with a gershayim or
// either quote mark ("ת"א", "ה״פ", "בש"א") or with full stops between letters
// ("ת.א", "ת.א."; "מס." is no type).
const QString& case_type_pattern() {
  // This pattern is searched for in XML text, where a quote may be written as &quot;, hence that
  // alternative. case_number_has_type matches plain typed text and builds its own pattern.
  static const QString pattern = QStringLiteral(
      "(?:[\u05D0-\u05EA]{1,4}(?:[\"\u05F4\u201C\u201D']|&quot;)[\u05D0-\u05EA]{1,3}"
      "|[\u05D0-\u05EA]{1,3}(?:\\.[\u05D0-\u05EA]{1,3}){1,3}\\.?)");
  return pattern;
}

// A number that opens with its own type, the court in brackets after it or not
// ("ת"א 1234-05-24", "ת"א (נצ') 1234/05"), whatever quote marks it was typed with.
bool case_number_has_type(const QString& number) {
  // The type must be followed by a digit, Western or Arabic-Indic, with at most one bracketed
  // court between them. A bare "12345-06-24" has no type, so the one fixed in the template stays.
  static const QRegularExpression typed(
      QStringLiteral("^(?:[\u05D0-\u05EA]{1,4}") + abbreviation_quote() +
      QStringLiteral("[\u05D0-\u05EA]{1,3}|[\u05D0-\u05EA]{1,3}(?:\\.[\u05D0-\u05EA]{1,3}){1,3}\\.?)"
                     "\\s*(?:\\([^()]*\\)\\s*)?[0-9\u0660-\u0669]"));
  return typed.match(without_direction_marks(number).trimmed()).hasMatch();
}

// A case number typed with its own type ("ת"א 12345-06-24") takes the place of
// the type the template writes before the slot ("ת.א [מספר תיק]"), so the line
// names one type, the one typed.
void drop_fixed_case_type(QString& xml, const QString& number) {
  // The number is the value from resolve_values; when it has no type of its own, the template's
  // type is needed and nothing is removed.
  if (!case_number_has_type(number)) return;
  // The type may end one run and the slot begin the next of the same paragraph.
  static const QRegularExpression fixed(QStringLiteral("(?<![^\\s>])") + case_type_pattern() +
                                        QStringLiteral("\\s*((?:<(?!/?w:p[\\s>/])[^>]*>)*)\\s*"
                                                       "(?=\\[מספר תיק\\]|\\{\\{case_number\\}\\})"));
  // The lookahead leaves the slot itself in place for the later replacement, and \1 restores the
  // tags that stood between the type and the slot.
  xml.replace(fixed, QStringLiteral("\\1"));
}

// The closing line of a text ("בכבוד רב,") without its comma, for comparing.
QString closing_key(const QString& line) {
  // "בכבוד רב," and "בכבוד  רב." both give "בכבוד רב": commas and full stops at the end go, and
  // runs of blanks shrink to one.
  QString key = line.trimmed();
  while (key.endsWith(QLatin1Char(',')) || key.endsWith(QLatin1Char('.'))) key.chop(1);
  return key.simplified();
}

// A body that already ends with the closing the signature opens with loses it.
QStringList without_closing_of(QStringList body, const QString& signature) {
  QString first;
  for (const QString& line : legal_text::split_lines(signature))
    if (!line.trimmed().isEmpty()) {
      // The first line of the signature that holds text is its closing.
      first = closing_key(line);
      break;
    }
  // Without a signature there is nothing that would repeat the body's closing, so the body keeps
  // it.
  if (first.isEmpty()) return body;
  // The closing may be followed by a date line; look at the last two lines that hold text.
  int seen = 0;
  for (qsizetype i = body.size(); i-- > 0 && seen < 2;) {
    // Blank lines do not count towards the two lines looked at.
    if (body.at(i).trimmed().isEmpty()) continue;
    ++seen;
    if (closing_key(body.at(i)) != first) continue;
    // A date line below the closing stays. Blank lines left at the end go too, since the signature
    // brings its own blank line. The body may come out empty, which the caller must allow for.
    body.removeAt(i);
    while (!body.isEmpty() && body.last().trimmed().isEmpty()) body.removeLast();
    break;
  }
  return body;
}

// Builds the map that the marker tables look up by key. Blank input is stored as an empty string,
// and that matters later: an empty value leaves a bracket marker standing for the user to fill in,
// but turns a double-brace placeholder into nothing.
Values resolve_values(const LegalReplyTemplateInput& p, const QDate& today) {
  Values v;
  const QString date = clean(p.date_text);
  v[QStringLiteral("date_text")] = date.isEmpty() ? today_text(p.language, today) : date;
  // Named alone, the court is its whole name without the leading court words, so
  // a shortened "ביהמ"ש" reads as the caption does.
  const QString court = court_short_name(court_full_name(clean(p.court_name)));
  v[QStringLiteral("case_number")] = clean(p.case_number);
  v[QStringLiteral("file_name")] = clean(p.file_name);
  v[QStringLiteral("judge_name")] = clean(p.judge_name);
  v[QStringLiteral("court_name")] = court;
  const QString place = clean(p.court_place);
  // The place is blanked when it says the same as the court, compared as typed and in the full
  // form, so "שלום בחיפה" beside "בית משפט השלום בחיפה" is not repeated in the draft.
  v[QStringLiteral("court_place")] =
      place == court || court_full_name(place) == court_full_name(clean(p.court_name)) ? QString() : place;

  // Names can come as a list and as one free text; both are merged into a single list without
  // duplicates before titles are added.
  const QStringList one =
      merge_party_names(clean_list(p.parties_one), legal_text::strip_xml_illegal(p.party_one));
  const QStringList two =
      merge_party_names(clean_list(p.parties_two), legal_text::strip_xml_illegal(p.party_two));
  const QStringList three =
      merge_party_names(clean_list(p.parties_three), legal_text::strip_xml_illegal(p.party_three));
  const QStringList titled_one = format_parties_with_titles(one, clean_list(p.parties_one_titles));
  const QStringList titled_two = format_parties_with_titles(two, clean_list(p.parties_two_titles));
  const QStringList titled_three = format_parties_with_titles(three, clean_list(p.parties_three_titles));
  const QString sep = QStringLiteral(", ");
  v[QStringLiteral("party_one")] = titled_one.join(sep);
  // The short caption form: names without titles, and with two or more parties just the first one
  // followed by "ואח׳". The titled list above names them all.
  v[QStringLiteral("party_one_caption")] = format_party_list(bare_names(one), true);
  v[QStringLiteral("party_two")] = titled_two.join(sep);
  // Templates have one slot for the first defendant and one for the rest, so the titled list is
  // divided between them.
  const auto [two_primary, two_extra] = split_primary_and_extra(titled_two);
  v[QStringLiteral("party_two_primary")] = two_primary;
  v[QStringLiteral("party_two_extra")] = two_extra;
  v[QStringLiteral("party_two_caption")] = format_party_list(bare_names(two), true);
  const auto [three_primary, three_extra] = split_primary_and_extra(titled_three);
  v[QStringLiteral("party_three_primary")] = three_primary;
  v[QStringLiteral("party_three_extra")] = three_extra;
  // One party a line, because third_party_block splits this value again to give each party its own
  // paragraph. Commas would not do, as a name may contain them.
  v[QStringLiteral("party_three_lines")] = titled_three.join(QLatin1Char('\n'));

  v[QStringLiteral("id_number")] = clean(p.id_number);
  v[QStringLiteral("department")] = clean(p.department);
  v[QStringLiteral("accident_date")] = clean(p.accident_date);
  v[QStringLiteral("decision_date")] = clean(p.decision_date);
  v[QStringLiteral("policy_number")] = clean(p.policy_number);
  const QString branch = clean(p.branch_office);
  // Without a branch office the slot shows the court's short name.
  v[QStringLiteral("branch_office")] = branch.isEmpty() ? court : branch;

  v[QStringLiteral("lawyer_name")] = clean(p.lawyer_name);
  v[QStringLiteral("lawyer_license")] = clean(p.lawyer_license);
  v[QStringLiteral("lawyer_office_address")] = clean(p.lawyer_office_address);
  v[QStringLiteral("lawyer_phone")] = clean(p.lawyer_phone);
  v[QStringLiteral("lawyer_fax")] = clean(p.lawyer_fax);
  v[QStringLiteral("lawyer_email")] = clean(p.lawyer_email);
  v[QStringLiteral("party_one_address")] = clean(p.party_one_address);
  v[QStringLiteral("party_two_address")] = clean(p.party_two_address);
  v[QStringLiteral("party_two_extra_address")] = clean(p.party_two_extra_address);
  v[QStringLiteral("party_two_phone")] = clean(p.party_two_phone);
  v[QStringLiteral("party_two_email")] = clean(p.party_two_email);
  v[QStringLiteral("party_two_extra_phone")] = clean(p.party_two_extra_phone);
  v[QStringLiteral("party_two_extra_fax")] = clean(p.party_two_extra_fax);
  v[QStringLiteral("party_three_address")] = clean(p.party_three_address);
  v[QStringLiteral("party_three_phone")] = clean(p.party_three_phone);
  v[QStringLiteral("party_three_extra_address")] = clean(p.party_three_extra_address);
  v[QStringLiteral("party_three_extra_phone")] = clean(p.party_three_extra_phone);
  const QString notifier = clean(p.third_party_notifier);
  v[QStringLiteral("third_party_notifier")] = notifier;
  v[QStringLiteral("third_party_notifier_address")] = clean(p.third_party_notifier_address);
  v[QStringLiteral("third_party_notifier_phone")] = clean(p.third_party_notifier_phone);
  QString label = clean(p.third_party_notifier_label);
  // The default label is set just when there is a notifier, so its marker stays open in a draft
  // without one.
  if (label.isEmpty() && !notifier.isEmpty()) label = QStringLiteral("המודיע/ה");
  v[QStringLiteral("third_party_notifier_label")] = label;
  // Singular for one third party or none, plural from two on.
  v[QStringLiteral("third_party_role")] =
      titled_three.size() <= 1 ? QStringLiteral("צד ג׳") : QStringLiteral("צדדי ג׳");
  return v;
}

// ---- archive ----------------------------------------------------------------

QString zip_message(zip_error_t* err) { return QString::fromLocal8Bit(zip_error_strerror(err)); }

QString zip_open_message(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  // The text belongs to err, so it is copied into a QString before zip_error_fini releases it.
  const QString msg = zip_message(&err);
  zip_error_fini(&err);
  return msg;
}

// A member that is too large is kept apart from one that fails to read, because the callers report
// them as different errors: ValueError and RuntimeError.
enum class ReadResult { Ok, TooLarge, Failed };

// Reads one member whole, never more than the size limit, whatever its header claims.
ReadResult read_member(zip_t* za, zip_int64_t index, QByteArray& out, QString& error) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The size the archive declares allows an oversized member to be refused before anything is
  // unpacked. The declaration may be absent or too small, so the loop below counts the real bytes
  // as well.
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > static_cast<zip_uint64_t>(MAX_DOCUMENT_XML_BYTES))
    return ReadResult::TooLarge;
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    error = zip_message(zip_get_error(za));
    return ReadResult::Failed;
  }
  out.clear();
  char buffer[65536];
  while (true) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      error = zip_message(zip_file_get_error(file));
      zip_fclose(file);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<qsizetype>(n));
    // Checked after each chunk, so the memory used goes past the limit by less than one 64 KiB
    // buffer. The partial data is cleared so that no caller can take it for the whole member.
    if (out.size() > MAX_DOCUMENT_XML_BYTES) {
      zip_fclose(file);
      out.clear();
      return ReadResult::TooLarge;
    }
  }
  zip_fclose(file);
  return ReadResult::Ok;
}

// A member's bytes by name; absent when the archive has no such member.
std::optional<QByteArray> member_bytes(zip_t* za, const QString& name, const QString& archive) {
  const zip_int64_t index = zip_name_locate(za, name.toUtf8().constData(), 0);
  // Absence is a normal answer, since these parts are optional in a package; a member that exists
  // but cannot be read throws instead.
  if (index < 0) return std::nullopt;
  QByteArray raw;
  QString error;
  const ReadResult read = read_member(za, index, raw, error);
  if (read == ReadResult::TooLarge)
    throw ValueError(QStringLiteral("%1 of %2 is too large").arg(name, archive));
  if (read == ReadResult::Failed)
    throw RuntimeError(QStringLiteral("Cannot read %1 of %2: %3").arg(name, archive, error));
  return raw;
}

// Writes a member, replacing one of that name; `keep` holds the bytes until the archive is closed.
void put_member(zip_t* za, const QString& name, const QByteArray& bytes, std::list<QByteArray>& keep,
                const QString& output_path) {
  // libzip reads the buffer when the archive is closed, not here. A std::list never moves its
  // elements, so the pointers given for earlier members stay valid as more are added; keep must
  // outlive zip_close.
  keep.push_back(bytes);
  zip_source_t* src =
      zip_source_buffer(za, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
  if (!src || zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    // Once zip_file_add succeeds the archive owns the source; after a failure it is still ours and
    // must be freed here.
    if (src) zip_source_free(src);
    throw RuntimeError(
        QStringLiteral("Cannot write %1: %2").arg(output_path, zip_message(zip_get_error(za))));
  }
}

// Records the reply job in the draft's custom properties, dropping a job the
// template carried; a template without either is left as it was.
void mark_reply_job(zip_t* za, const std::optional<ReplyJobMark>& mark, std::list<QByteArray>& keep,
                    const QString& template_path, const QString& output_path) {
  const QString rels_name = QString::fromLatin1(PACKAGE_RELATIONSHIPS_PATH);
  const std::optional<QByteArray> rels = member_bytes(za, rels_name, template_path);
  // The part's name comes from the package relationships, as a document may keep its custom
  // properties under another name than the usual one.
  const QString part = custom_properties_part(rels.value_or(QByteArray()));
  const std::optional<QByteArray> custom = member_bytes(za, part, template_path);
  const QByteArray updated = custom_properties_with_mark(custom.value_or(QByteArray()), mark);
  // Nothing to write: either the existing part came out unchanged, or there was no part and no
  // mark to put in a new one.
  if (custom ? updated == *custom : updated.isEmpty()) return;
  put_member(za, part, updated, keep, output_path);
  // The declarations below are for a newly added part. An existing part was just rewritten under
  // its own name and needs no second entry.
  if (custom) return;
  const QString types_name = QString::fromLatin1(CONTENT_TYPES_PATH);
  // A new part must be declared in the content types and reached through a relationship, or Word
  // would not recognise it as the document's custom properties.
  if (const auto types = member_bytes(za, types_name, template_path)) {
    const QByteArray declared = content_types_with_custom_properties(*types, part);
    if (declared != *types) put_member(za, types_name, declared, keep, output_path);
  }
  if (rels) {
    const QByteArray related = relationships_with_custom_properties(*rels, part);
    if (related != *rels) put_member(za, rels_name, related, keep, output_path);
  }
}

[[noreturn]] void fail_errno(const QString& what, const QString& path, int err) {
  const QString msg = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
  // Refusals for lack of rights and read-only file systems get their own exception type, so a
  // caller can tell them from other failures.
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(msg);
  throw RuntimeError(msg);
}

// The temporary output in the target's folder, removed unless it was moved
// into place. Named and held locked as every temporary the program writes
// (".<name>.tmp-XXXXXX"), so that where a draft was killed the next look at
// the folder removes what it left, and never a draft still being written.
class TempOutput {
 public:
  explicit TempOutput(const QString& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QFileInfo info(target);
    // O_EXCL makes the open fail when the name is taken, so another program's file is never
    // opened. Another random suffix is then tried, up to 100 times; any other error ends the
    // attempts at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      QString suffix;
      for (int i = 0; i < 6; ++i) suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
      path_ = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-") + suffix;
      // 0666 lets the user's umask decide, as for any document the user saves.
      fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX | LOCK_NB);
        return;
      }
      if (errno != EEXIST) fail_errno(QStringLiteral("Cannot write"), target, errno);
    }
    fail_errno(QStringLiteral("Cannot write"), target, EEXIST);
  }
  ~TempOutput() {
    // path_ is empty after release(), and then there is nothing to remove. Otherwise the file is
    // unlinked while its lock is still held, so it is never seen as an abandoned one.
    if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
    unlock();
  }
  // The object owns a file and a descriptor; a copy would remove and close them a second time.
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  const QString& path() const { return path_; }
  int fd() const { return fd_; }
  // The bytes are written; the file stays held.
  void close() {
    // EINVAL means that the file system cannot flush this kind of file, which is not a failed
    // write. The descriptor stays open because the lock lives as long as it does.
    if (::fsync(fd_) != 0 && errno != EINVAL) fail_errno(QStringLiteral("Cannot write"), path_, errno);
  }
  // The archive library replaced the file with its own: hold that one now.
  void hold_replacement() {
    // The name now leads to a different file, and the old descriptor still refers to the replaced
    // one, so the lock on it no longer covers what the folder shows.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_errno(QStringLiteral("Cannot write"), path_, errno);
    ::flock(fd, LOCK_EX | LOCK_NB);
    // The old descriptor is let go after the new file is open and locked.
    unlock();
    fd_ = fd;
  }
  void release() {
    // Called once the file has its final name. Clearing the path keeps the destructor from
    // unlinking it.
    path_.clear();
    unlock();
  }

 private:
  void unlock() {
    // Closing the descriptor also gives up the flock taken on it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  QString path_;
  int fd_ = -1;
};

// Writes through the open descriptor instead of copying by name, so the bytes land in the very
// file that is locked. The target is used for error messages.
void copy_file_into(const QString& source, int fd, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    if (in.error() == QFileDevice::PermissionsError)
      throw PermissionError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    throw RuntimeError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
  }
  char buffer[1 << 16];
  while (true) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) throw RuntimeError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    if (n == 0) break;
    qint64 done = 0;
    // write may take fewer bytes than offered, so the rest of the chunk is offered again from done
    // onwards; a call interrupted by a signal is repeated.
    while (done < n) {
      const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail_errno(QStringLiteral("Cannot write"), target, errno);
      }
      done += w;
    }
  }
}

// Renames without replacing; false when the target exists.
bool rename_no_replace(const QString& from, const QString& to) {
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
#ifdef __linux__
  // The kernel checks and renames in one step here, so a file created by someone else at the same
  // moment is not overwritten.
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These codes mean that the kernel or the file system does not support the flag, and the next
  // method is tried. Other errors are real failures.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    fail_errno(QStringLiteral("Cannot write"), to, errno);
#endif
  // A hard link also fails when the target exists, so it gives the same guarantee; afterwards the
  // temporary name is removed and the file keeps its new one.
  if (::link(src.constData(), dst.constData()) == 0) {
    ::unlink(src.constData());
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: check, then rename.
  if (QFileInfo::exists(to)) return false;
  if (::rename(src.constData(), dst.constData()) != 0) fail_errno(QStringLiteral("Cannot write"), to, errno);
  return true;
}

QString numbered_name(const QString& path, int n) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  // With n = 2, "reply.docx" becomes "reply (2).docx" and "a.b.docx" becomes "a.b (2).docx". A dot
  // at the very start marks a hidden file and not an extension, hence the test for a position
  // above 0.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  return info.absolutePath() + QLatin1Char('/') + stem + QStringLiteral(" (%1)").arg(n) + ext;
}

}  // namespace

// ---- tables -----------------------------------------------------------------

const std::vector<std::pair<QString, QString>>& PLACEHOLDER_MAP() {
  // Placeholders and the resolve_values keys that fill them. They are replaced even by an empty
  // value, so none is left in the draft.
  static const std::vector<std::pair<QString, QString>> v{
      {QStringLiteral("{{date}}"), QStringLiteral("date_text")},
      {QStringLiteral("{{case_number}}"), QStringLiteral("case_number")},
      {QStringLiteral("{{file_name}}"), QStringLiteral("file_name")},
      {QStringLiteral("{{judge_name}}"), QStringLiteral("judge_name")},
      {QStringLiteral("{{court_name}}"), QStringLiteral("court_name")},
      {QStringLiteral("{{party_one}}"), QStringLiteral("party_one")},
      {QStringLiteral("{{party_two}}"), QStringLiteral("party_two")},
      {QStringLiteral("{{id_number}}"), QStringLiteral("id_number")},
  };
  return v;
}

const std::vector<BracketMarker>& BRACKET_MARKERS() {
  // Marker, value key, and whether finding the marker shows that a document is a template
  // (STRUCTURE_MARKERS collects those). Several spellings may share a key, such as the e-mail
  // markers with a gershayim and with a plain quote. A key missing from resolve_values reads as
  // empty, and its marker would silently stay in the draft.
  static const std::vector<BracketMarker> v{
      {QStringLiteral("[מספר תיק]"), QStringLiteral("case_number"), true},
      {QStringLiteral("[שם בית המשפט]"), QStringLiteral("court_name"), true},
      {QStringLiteral("[מקום בית המשפט]"), QStringLiteral("court_place"), false},
      {QStringLiteral("[שם שופט/ת]"), QStringLiteral("judge_name"), true},
      {QStringLiteral("[שם השופט/ת]"), QStringLiteral("judge_name"), true},
      {QStringLiteral("[שם התובע/ת]"), QStringLiteral("party_one"), true},
      {QStringLiteral("[שם התובע]"), QStringLiteral("party_one_caption"), true},
      {QStringLiteral("[שם הנתבע קצר]"), QStringLiteral("party_two_caption"), true},
      {QStringLiteral("[שם הנתבע]"), QStringLiteral("party_two_primary"), true},
      {QStringLiteral("[שם נתבע נוסף / ח.פ.]"), QStringLiteral("party_two_extra"), true},
      {QStringLiteral("[מספר זהות]"), QStringLiteral("id_number"), false},
      {QStringLiteral("[סניף]"), QStringLiteral("branch_office"), false},
      {QStringLiteral("[ענף / מחלקה]"), QStringLiteral("department"), false},
      {QStringLiteral("[מחלקה / לשכה]"), QStringLiteral("branch_office"), false},
      {QStringLiteral("[פרטי התקשרות המשרד]"), QStringLiteral("department"), false},
      {QStringLiteral("[תאריך תאונה]"), QStringLiteral("accident_date"), false},
      {QStringLiteral("[תאריך החלטה]"), QStringLiteral("decision_date"), false},
      {QStringLiteral("[שם עורך הדין]"), QStringLiteral("lawyer_name"), true},
      {QStringLiteral("[מספר רישיון]"), QStringLiteral("lawyer_license"), true},
      {QStringLiteral("[כתובת משרד עוה\"ד]"), QStringLiteral("lawyer_office_address"), true},
      {QStringLiteral("[טל עוה\"ד]"), QStringLiteral("lawyer_phone"), false},
      {QStringLiteral("[פקס עוה\"ד]"), QStringLiteral("lawyer_fax"), false},
      {QStringLiteral("[דוא״ל עוה\"ד]"), QStringLiteral("lawyer_email"), false},
      {QStringLiteral("[דוא\"ל עוה\"ד]"), QStringLiteral("lawyer_email"), false},
      {QStringLiteral("[כתובת התובע/ת]"), QStringLiteral("party_one_address"), true},
      {QStringLiteral("[כתובת הנתבע]"), QStringLiteral("party_two_address"), true},
      {QStringLiteral("[כתובת נתבע נוסף]"), QStringLiteral("party_two_extra_address"), false},
      {QStringLiteral("[טל הנתבע]"), QStringLiteral("party_two_phone"), false},
      {QStringLiteral("[דוא״ל הנתבע]"), QStringLiteral("party_two_email"), false},
      {QStringLiteral("[דוא\"ל הנתבע]"), QStringLiteral("party_two_email"), false},
      {QStringLiteral("[טל נתבע נוסף]"), QStringLiteral("party_two_extra_phone"), false},
      {QStringLiteral("[פקס נתבע נוסף]"), QStringLiteral("party_two_extra_fax"), false},
      {QStringLiteral("[מספר פוליסה]"), QStringLiteral("policy_number"), false},
      {QStringLiteral("[שם צד ג׳]"), QStringLiteral("party_three_primary"), true},
      {QStringLiteral("[שם צד ג׳ נוסף]"), QStringLiteral("party_three_extra"), false},
      {QStringLiteral("[כתובת צד ג׳]"), QStringLiteral("party_three_address"), false},
      {QStringLiteral("[כתובת צד ג׳ נוסף]"), QStringLiteral("party_three_extra_address"), false},
      {QStringLiteral("[טל צד ג׳]"), QStringLiteral("party_three_phone"), false},
      {QStringLiteral("[טל צד ג׳ נוסף]"), QStringLiteral("party_three_extra_phone"), false},
      {QStringLiteral("[שם המודיע/ה]"), QStringLiteral("third_party_notifier"), true},
      {QStringLiteral("[כתובת המודיע/ה]"), QStringLiteral("third_party_notifier_address"), false},
      {QStringLiteral("[טל המודיע/ה]"), QStringLiteral("third_party_notifier_phone"), false},
      {QStringLiteral("[תפקיד המודיע/ה]"), QStringLiteral("third_party_notifier_label"), false},
  };
  return v;
}

const QStringList& STRUCTURE_MARKERS() {
  static const QStringList v = [] {
    // Built once on first use. {{file_name}} and {{id_number}} are left out, so neither of them
    // makes a document a structure template by itself.
    QStringList m{DATE_MARKER, TITLE_FULL_MARKER, TITLE_CONTINUE_MARKER, BODY_MARKER,
                  THIRD_PARTY_BLOCK_MARKER};
    m << QStringLiteral("{{date}}") << QStringLiteral("{{case_number}}") << QStringLiteral("{{judge_name}}")
      << QStringLiteral("{{court_name}}") << QStringLiteral("{{party_one}}")
      << QStringLiteral("{{party_two}}");
    for (const BracketMarker& b : BRACKET_MARKERS())
      if (b.structure) m << b.marker;
    return m;
  }();
  return v;
}

// The sample caption identity of an office template derived from a system template.
const std::vector<std::pair<QString, QString>>& SAMPLE_IDENTITY_REPLACEMENTS() {
  // Most replacements are bracket markers, so transform_document_xml must apply this table before
  // it fills the markers.
  static const std::vector<std::pair<QString, QString>> v{
      {QStringLiteral("ת.א 12345-01-20"), QStringLiteral("ת.א [מספר תיק]")},
      {QStringLiteral("ישראלי נ׳ מועצה"), QStringLiteral("[שם התובע] נ׳ [שם הנתבע]")},
      {QStringLiteral("מר ישראל ישראלי, ת.ז. 000000018"), QStringLiteral("[שם התובע/ת], ת.ז. [מספר זהות]")},
      {QStringLiteral("מרח׳ הדוגמה 1, כפר הדוגמה 1234500"), QStringLiteral("[כתובת התובע/ת]")},
      {QStringLiteral("מועצה מקומית כפר הדוגמה"), QStringLiteral("[שם הנתבע]")},
      {QStringLiteral("ת.ד. 100, כפר הדוגמה"), QStringLiteral("[כתובת הנתבע]")},
      {QStringLiteral("הדוגמה חברה לביטוח בע״מ, ח.פ. 510000000"), QStringLiteral("[שם נתבע נוסף / ח.פ.]")},
      {QStringLiteral("פוליסה מס' 000-1234567"), QStringLiteral("פוליסה מס' [מספר פוליסה]")},
      {QStringLiteral("רח׳ הביטוח 1, תל אביב"), QStringLiteral("[כתובת נתבע נוסף]")},
      {QStringLiteral("office@sample-law.example"), QStringLiteral("lawyer@example.com")},
      {QStringLiteral("info@sample-council.example"), QStringLiteral("defendant@example.com")},
      {QStringLiteral("052-1234567"), QStringLiteral("050-0000000")},
      {QStringLiteral("04-1234567"), QStringLiteral("00-0000000")},
  };
  return v;
}

// ---- party lists ------------------------------------------------------------

QStringList merge_party_names(const QStringList& names, const QString& single_text) {
  // The listed names come first, then the pieces of the free text. Commas do not separate, so a
  // name followed by ", ח.פ." and a number stays whole.
  QStringList merged;
  for (const QString& n : names) {
    const QString t = n.trimmed();
    if (!t.isEmpty()) merged << t;
  }
  static const QRegularExpression separators(QStringLiteral("[\\n;|]+"));
  for (const QString& piece : single_text.split(separators)) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) merged << t;
  }
  QStringList unique;
  QSet<QString> seen;
  for (const QString& n : merged) {
    // Duplicates are found regardless of case and the first spelling is kept: {"Dan"} with "dan;
    // Ruth" gives {"Dan", "Ruth"}.
    const QString key = platform::casefold(n);
    if (seen.contains(key)) continue;
    seen.insert(key);
    unique << n;
  }
  return unique;
}

QString format_party_list(const QStringList& names, bool with_others_suffix) {
  QStringList items;
  for (const QString& n : names) {
    const QString t = n.trimmed();
    if (!t.isEmpty()) items << t;
  }
  // {"A", "B"} gives "A ואח׳" with the suffix and "A, B" without it; a single name is returned as
  // it is in both cases.
  if (items.isEmpty()) return QString();
  if (items.size() == 1) return items.first();
  if (!with_others_suffix) return items.join(QStringLiteral(", "));
  const QString& first = items.first();
  // A first name that already ends with the suffix, written with a geresh or an apostrophe, does
  // not get it twice.
  if (first.endsWith(QStringLiteral("ואח׳")) || first.endsWith(QStringLiteral("ואח'"))) return first;
  return first + QStringLiteral(" ואח׳");
}

std::pair<QString, QString> split_primary_and_extra(const QStringList& names) {
  QStringList items;
  for (const QString& n : names) {
    const QString t = n.trimmed();
    if (!t.isEmpty()) items << t;
  }
  // No names give two empty strings; {"A", "B", "C"} gives "A" and "B, C".
  if (items.isEmpty()) return {};
  return {items.first(), items.mid(1).join(QStringLiteral(", "))};
}

// ---- the filler -------------------------------------------------------------

LegalDocxTemplateService::LegalDocxTemplateService(std::function<QDate()> today) : today_(std::move(today)) {
  // The date source can be handed in, for instance to fix the date; an empty function means the
  // system's current date. It is asked afresh for each document.
  if (!today_) today_ = [] { return QDate::currentDate(); };
}

QString LegalDocxTemplateService::bundled_default_template_path(const QString& reply_type) {
  return bundled_template_path(reply_type);
}

// Works on the XML as text, in a fixed order: sample details become markers, the court and
// case-type fixes run while their slots still stand, then values, third parties, date, title and
// body are put in. A blank reply body leaves the body marker where it is and adds no signature.
QString LegalDocxTemplateService::transform_document_xml(const QString& source,
                                                         const LegalReplyTemplateInput& p) const {
  const Values v = resolve_values(p, today_());
  QString xml = source;

  // Must come first, because the sample texts turn into markers that the steps below fill.
  if (p.use_placeholder_identity)
    for (const auto& [sample, replacement] : SAMPLE_IDENTITY_REPLACEMENTS()) xml.replace(sample, replacement);

  // This and the next step find their place by the court and case-number slots, so they must run
  // before the loops that replace those slots.
  fill_court_caption(xml, clean(p.court_name));
  drop_fixed_case_type(xml, v.value(QStringLiteral("case_number")));
  for (const auto& [placeholder, key] : PLACEHOLDER_MAP()) xml.replace(placeholder, xml_escape(v.value(key)));

  for (const BracketMarker& b : BRACKET_MARKERS()) {
    const QString value = v.value(b.value_key);
    // A marker without a value stays visible in the draft, which shows the user what is still to
    // be filled in.
    if (!value.trimmed().isEmpty()) xml.replace(b.marker, xml_escape(value));
  }

  // The marker is also looked for in escaped form, as paragraph_with does.
  if (xml.contains(THIRD_PARTY_BLOCK_MARKER) || xml.contains(xml_escape(THIRD_PARTY_BLOCK_MARKER))) {
    const QString block = third_party_block(v);
    if (block.isEmpty())
      remove_paragraph(xml, THIRD_PARTY_BLOCK_MARKER);
    else
      replace_paragraph(xml, THIRD_PARTY_BLOCK_MARKER, block);
  }

  xml.replace(DATE_MARKER, xml_escape(v.value(QStringLiteral("date_text"))));

  // Title.
  QString title = clean(p.request_title);
  // A draft without a title is headed by the plain word for a request.
  if (title.isEmpty()) title = QStringLiteral("בקשה");
  const QString escaped_title = xml_escape(title);
  if (xml.contains(TITLE_FULL_MARKER)) {
    // One title is expected, so just the first marker is replaced.
    replace_first(xml, TITLE_FULL_MARKER, escaped_title);
  } else if (xml.contains(TITLE_CONTINUE_MARKER)) {
    const QString run_with_blank = QStringLiteral(">בקשה </w:t>");
    const QString run_plain = QStringLiteral(">בקשה</w:t>");
    // Here the template prints the word "בקשה" in a run of its own and the marker continues it.
    // The title takes the place of that word and the marker disappears; filling the marker instead
    // would print "בקשה" before the whole title.
    if (xml.contains(run_with_blank) || xml.contains(run_plain)) {
      replace_first(xml, TITLE_CONTINUE_MARKER, QString());
      // The ">" in front and the closing tag behind make the match a run whose entire text is that
      // word, not a sentence containing it. The first such run in the document is the one
      // replaced.
      const QString& run = xml.contains(run_with_blank) ? run_with_blank : run_plain;
      replace_first(xml, run, QLatin1Char('>') + escaped_title + QStringLiteral("</w:t>"));
    } else {
      replace_first(xml, TITLE_CONTINUE_MARKER, escaped_title);
    }
  }

  // Body and signature.
  if (!p.reply_body.trimmed().isEmpty()) {
    QStringList lines;
    for (const QString& line : legal_text::split_lines(p.reply_body))
      lines << legal_text::strip_xml_illegal(line);
    // The signature usually opens with the closing words, so a body that already ends with them
    // would show them twice.
    lines = without_closing_of(lines, p.signature_text);
    // The body may have consisted of the closing alone; lines.first() below needs at least one
    // line.
    if (lines.isEmpty()) lines << QString();
    QString signature;
    if (!p.signature_text.trimmed().isEmpty()) {
      // A blank paragraph sets the signature off from the body.
      signature = body_paragraph(QString());
      for (const QString& line : legal_text::split_lines(p.signature_text))
        signature += body_paragraph(legal_text::strip_xml_illegal(line));
    }
    // The first body line takes the marker's place inside its paragraph and so keeps the
    // template's formatting. The remaining lines and the signature become new paragraphs after it.
    const qsizetype marker_at = xml.indexOf(BODY_MARKER);
    if (marker_at >= 0) {
      QString extra;
      for (qsizetype i = 1; i < lines.size(); ++i) extra += body_paragraph(lines.at(i));
      extra += signature;
      // The paragraph is found before the marker is replaced, so a first line that also
      // appears earlier in the caption cannot pull the rest of the body up there.
      const std::optional<Span> span = paragraph_at(xml, marker_at);
      const QString first = xml_escape(lines.first());
      xml.replace(marker_at, BODY_MARKER.size(), first);
      if (!extra.isEmpty()) {
        // The span was measured before the replacement, so its end moves by the difference in
        // length: with an end at 500, a marker of 10 characters and a first line of 25, the
        // insertion goes to 515, right behind "</w:p>".
        if (span)
          xml.insert(span->end - BODY_MARKER.size() + first.size(), extra);
        else
          insert_before_body_end(xml, extra);
      }
    } else {
      // Without a marker the whole reply goes to the end of the body, ahead of its closing section
      // properties.
      QString all;
      for (const QString& line : lines) all += body_paragraph(line);
      all += signature;
      insert_before_body_end(xml, all);
    }
  }
  return xml;
}

QString LegalDocxTemplateService::generate_reply_document(const LegalReplyTemplateInput& p) const {
  const QString template_path = platform::resolve_path(p.template_path);
  // The raw path is tested for blanks as well, since the check of the suffix looks at the path
  // after it was resolved.
  if (QFileInfo(template_path).suffix().toLower() != QStringLiteral("docx") ||
      p.template_path.trimmed().isEmpty())
    throw ValueError(QStringLiteral("Template must be a .docx file"));
  if (!QFileInfo(template_path).isFile())
    throw ValueError(QStringLiteral("Template not found: %1").arg(template_path));
  if (p.output_path.trimmed().isEmpty()) throw ValueError(QStringLiteral("Output path is required"));
  const QString output_path = platform::resolve_path(p.output_path);
  // Both paths are resolved before they are compared, so two spellings of one path are recognised
  // as the same file.
  if (output_path == template_path)
    throw ValueError(QStringLiteral("The output must not replace the template: %1").arg(template_path));
  if (QFileInfo(output_path).isDir())
    throw ValueError(QStringLiteral("Output path is a folder: %1").arg(output_path));

  const QString folder = QFileInfo(output_path).absolutePath();
  if (!platform::make_dirs(folder, 0777))
    throw PermissionError(QStringLiteral("Cannot create folder %1").arg(folder));

  // From here on any exception removes the temporary file through its destructor. It lies in the
  // output's folder because a rename works only within one file system.
  TempOutput temp(output_path);
  copy_file_into(template_path, temp.fd(), temp.path());
  // The permissions are noted now, because closing the archive puts another file under this name.
  struct stat created {};
  ::fstat(temp.fd(), &created);
  // The copy must be complete on disk before libzip opens it by name.
  temp.close();

  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(temp.path()).constData(), 0, &code);
  if (!za)
    throw RuntimeError(QStringLiteral("Cannot open %1: %2").arg(template_path, zip_open_message(code)));
  QByteArray replacement;         // must outlive zip_close
  std::list<QByteArray> written;  // the same for the members added or replaced below
  try {
    // An archive without the main document part is not refused; it is copied and given the job
    // mark.
    const zip_int64_t index = zip_name_locate(za, DOCUMENT_XML_PATH, 0);
    if (index >= 0) {
      QByteArray raw;
      QString error;
      const ReadResult read = read_member(za, index, raw, error);
      if (read == ReadResult::TooLarge)
        throw ValueError(
            QStringLiteral("%1 of %2 is too large").arg(QLatin1String(DOCUMENT_XML_PATH), template_path));
      if (read == ReadResult::Failed)
        throw RuntimeError(QStringLiteral("Cannot read %1 of %2: %3")
                               .arg(QLatin1String(DOCUMENT_XML_PATH), template_path, error));
      // Strict decoding: the text is written back, so bytes that cannot be decoded must stop the
      // work instead of being lost. A byte order mark at the start is kept as a character and so
      // survives the round trip.
      QStringDecoder decoder(QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
      const QString xml = decoder.decode(raw);
      if (decoder.hasError())
        throw ValueError(QStringLiteral("%1 of %2 is not valid UTF-8")
                             .arg(QLatin1String(DOCUMENT_XML_PATH), template_path));
      replacement = transform_document_xml(xml, p).toUtf8();

      zip_stat_t st;
      zip_stat_init(&st);
      // Method, time and attributes are read before zip_file_replace, while the index still
      // describes the template's own member.
      zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st);
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      const bool have_attributes =
          zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(index), 0, &opsys, &attributes) == 0;
      zip_source_t* src =
          zip_source_buffer(za, replacement.constData(), static_cast<zip_uint64_t>(replacement.size()), 0);
      if (!src || zip_file_replace(za, static_cast<zip_uint64_t>(index), src, 0) != 0) {
        // As in put_member, the source is ours to free unless the archive has accepted it.
        if (src) zip_source_free(src);
        throw RuntimeError(
            QStringLiteral("Cannot write %1: %2").arg(output_path, zip_message(zip_get_error(za))));
      }
      // The rewritten member keeps its own record: compression method, time and attributes.
      // The method goes first: asking for the original method drops the pending change,
      // and the record is then cloned afresh from the original by the calls below.
      if (st.valid & ZIP_STAT_COMP_METHOD) {
        const zip_int32_t method = static_cast<zip_int32_t>(st.comp_method);
        // Storing needs no compressor. For another method libzip is asked whether it can write it;
        // if it cannot, or refuses the setting, the member is deflated.
        const bool writable = method == ZIP_CM_STORE || zip_compression_method_supported(method, 1) != 0;
        if (!writable || zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) != 0)
          zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
      }
      if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), st.mtime, 0);
      if (have_attributes)
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, opsys, attributes);
    }
    // Still part of the same pending change: the document and the mark reach the file together at
    // zip_close, or neither does.
    mark_reply_job(za, p.reply_job, written, template_path, output_path);
    // A failed zip_close leaves the archive open, and the handler below must then discard it.
    // After a successful one za is gone, so nothing that can throw may follow it inside the try
    // block.
    if (zip_close(za) != 0)
      throw RuntimeError(
          QStringLiteral("Cannot write %1: %2").arg(output_path, zip_message(zip_get_error(za))));
  } catch (...) {
    zip_discard(za);
    throw;
  }

  // The archive library replaced the temporary file with its own; give it back the
  // permissions the user's umask chose, then flush it before it takes its name.
  temp.hold_replacement();
  ::chmod(QFile::encodeName(temp.path()).constData(), created.st_mode & 07777);
  // The content is flushed before the rename, so that after a crash the final name does not lead
  // to a half-written file.
  platform::fsync_file(temp.path());

  QString target = output_path;
  // An existing draft is never replaced: "reply.docx" is followed by "reply (2).docx", then "reply
  // (3).docx". The name is derived from output_path each time, so the numbers do not pile up. The
  // last number tried is 10000.
  for (int n = 2; !rename_no_replace(temp.path(), target); ++n) {
    if (n > 10000) fail_errno(QStringLiteral("Cannot write"), output_path, EEXIST);
    target = numbered_name(output_path, n);
  }
  // Must follow the rename directly; a failure after it no longer deletes the finished draft.
  temp.release();
  // Flushing the folder makes the new name itself last through a crash.
  platform::fsync_folder(folder);
  // May be a numbered name, so callers must use this path and not the one they asked for.
  return target;
}

// ---- reading and template choice --------------------------------------------

QString read_docx_document_xml(const QString& path) {
  // Whatever goes wrong here, from a missing file to an oversized member, gives an empty string.
  // is_structure_template then finds no marker and passes the file over.
  if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return QString();
  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!za) return QString();
  QByteArray raw;
  QString error;
  const zip_int64_t index = zip_name_locate(za, DOCUMENT_XML_PATH, 0);
  const bool ok = index >= 0 && read_member(za, index, raw, error) == ReadResult::Ok;
  // Closes the archive without writing; raw is a copy and stays usable.
  zip_discard(za);
  if (!ok) return QString();
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInvalidToNull);
  QString text = decoder.decode(raw);
  // Undecodable bytes were turned into null characters and are dropped here. That is acceptable
  // for searching, whereas generate_reply_document refuses such a document because it would write
  // the text back.
  text.remove(QChar(0));
  return text;
}

std::optional<ReplyJobMark> read_docx_reply_job(const QString& path) {
  if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!za) return std::nullopt;
  std::optional<ReplyJobMark> mark;
  try {
    // A package without relationships is not an error; the usual name of the custom properties
    // part is tried then.
    const auto rels = member_bytes(za, QString::fromLatin1(PACKAGE_RELATIONSHIPS_PATH), path);
    if (const auto custom = member_bytes(za, custom_properties_part(rels.value_or(QByteArray())), path))
      mark = reply_job_mark_of(*custom);
  } catch (const std::exception&) {
    // member_bytes throws for an oversized or damaged part. To the caller such a file is simply
    // one without a readable mark.
    mark.reset();
  }
  // Reached after success and failure alike, since the exceptions are caught above.
  zip_discard(za);
  return mark;
}

bool is_structure_template(const QString& path) { return has_structure_marker(read_docx_document_xml(path)); }

bool has_structure_marker(const QString& document_xml) {
  // A plain search of the XML: a marker that Word has split over several runs is not found here,
  // nor would transform_document_xml fill it.
  for (const QString& marker : STRUCTURE_MARKERS())
    if (document_xml.contains(marker)) return true;
  return false;
}

// Goes from the most to the least fitting: the best case template, other case templates that suit
// the reply type, the bundled template of that type, any case template with markers, and the
// bundled court template. The flag in the result is true for a bundled template.
ReplyTemplateChoice resolve_legal_reply_template_path(const QStringList& candidate_paths,
                                                      const QString& reply_type) {
  const QString kind = normalize_reply_type(reply_type);
  QStringList existing;
  for (const QString& c : candidate_paths) {
    const QFileInfo info(c);
    // Paths that are blank, missing or folders are dropped up front, so the steps below deal with
    // existing files.
    if (!c.isEmpty() && info.exists() && !info.isDir()) existing << c;
  }
  const std::optional<QString> best = pick_case_template(existing, kind);
  // The best pick still has to contain a marker; a finished letter with a fitting name could not
  // be filled.
  if (best && is_structure_template(*best)) return {*best, false};
  for (const QString& c : existing) {
    // Already opened and rejected above, so it is not read a second time.
    if (best && c == *best) continue;
    // The score is tested first because it spares opening the archives of files that do not suit
    // the type.
    if (score_template_for_type(c, kind) > 0 && is_structure_template(c)) return {c, false};
  }
  const QString system = bundled_template_path(kind);
  // A bundled template of the right type comes before a case template of another type.
  if (QFileInfo(system).isFile()) return {system, true};
  for (const QString& c : existing)
    if (is_structure_template(c)) return {c, false};
  // The last resort is the bundled court template, whatever type was asked for.
  const QString court = bundled_template_path(REPLY_TYPE_COURT);
  if (QFileInfo(court).isFile()) return {court, true};
  throw FileNotFoundError(
      QStringLiteral("No reply draft template found. Add a DOCX structure template (with caption/title/body "
                     "markers) or use the "
                     "system template."));
}

}  // namespace sw
