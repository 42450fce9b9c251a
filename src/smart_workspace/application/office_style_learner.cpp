/*
 * Learns an office's signature, body wording and contact details by matching Hebrew patterns in
 * the text of its earlier Word files. For a case, the candidates are ranked by name and age, then
 * read in that order until one yields something usable. Each document's XML is flattened to plain
 * lines, which the extractors then search. The signature is extracted before the lawyer's name
 * because the name search looks there first. Nothing is kept between calls except the compiled
 * patterns and word lists.
 */
#include "smart_workspace/application/office_style_learner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "platform/format_rules.h"
#include "platform/paths.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/legal_text.h"

namespace sw {

namespace {

// Makes \s and \d follow Unicode, so a no-break space in a Word text still counts as a space.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kMultiline = QRegularExpression::MultilineOption;
constexpr qsizetype kMaxTextChars = 12000;

const QRegularExpression& signature_start_re() {
  static const QRegularExpression re(QStringLiteral("^\\s*(?:בכבוד\\s+רב|בברכה|בכבוד)\\s*,?\\s*$"),
                                     kUnicode | kMultiline);
  return re;
}

// \s+ also matches a line break, so a title alone on its line is paired with the text on the next
// one. The quotation mark inside the title is optional.
const QRegularExpression& lawyer_line_re() {
  static const QRegularExpression re(QStringLiteral("^\\s*(?:עו[\"”]?ד|ב[\"”]?כ)\\s+.+$"),
                                     kUnicode | kMultiline);
  return re;
}

// The group accepts separators as well as digits, so it can match a row of dashes or end in
// spaces. The caller therefore checks for a digit and trims.
const QRegularExpression& phone_re() {
  static const QRegularExpression re(QStringLiteral("(?:טל|נייד|פקס)\\s*[:'׳]?\\s*([\\d\\-–+/ ]{7,})"),
                                     kUnicode);
  return re;
}

const QRegularExpression& email_re() {
  static const QRegularExpression re(QStringLiteral("([A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,})"),
                                     kUnicode | QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The dots, spaces and colon are optional: both "מ.ר. 12345" and "מר 12345" give "12345".
const QRegularExpression& license_re() {
  static const QRegularExpression re(QStringLiteral("מ\\.?\\s*ר\\.?\\s*[:.]?\\s*(\\d{4,6})"), kUnicode);
  return re;
}

const QRegularExpression& address_hint_re() {
  static const QRegularExpression re(QStringLiteral("^\\s*(?:מרח[\"'׳]|רח[\"'׳]|משד[\"'׳]|דרך)\\s+.+$"),
                                     kUnicode | kMultiline);
  return re;
}

// A whole line that holds only a closing formula.
bool is_closing_line(const QString& line) {
  static const QRegularExpression re(QStringLiteral("\\A\\s*(?:בכבוד\\s+רב|בברכה|בכבוד)\\s*,?\\s*\\z"),
                                     kUnicode);
  return re.match(line).hasMatch();
}

QString rstrip(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && s.at(e - 1).isSpace()) --e;
  return s.left(e);
}

// Cuts at the last dot only, so "a.b.docx" gives "a.b". A dot in first place is not an extension,
// and ".docx" stays whole.
QString file_stem(const QString& name) {
  const QString base = QFileInfo(name).fileName();
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? base.left(dot) : base;
}

bool has_digit(const QString& s) {
  for (const QChar c : s)
    if (c.isDigit()) return true;
  return false;
}

// A path to a missing file is returned as given.
QString absolute_if_exists(const QString& path) {
  return QFileInfo::exists(path) ? platform::resolve_path(path) : path;
}

QString plain_text_of_xml(QString xml) {
  if (xml.isEmpty()) return QString();
  // Paragraph ends must become line breaks before the tags are removed, or all paragraphs would
  // run together and the line-based patterns would find nothing.
  xml.replace(QStringLiteral("</w:p>"), QStringLiteral("\n"));
  static const QRegularExpression tab(QStringLiteral("<w:tab[^/]*/>"));
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  static const QRegularExpression many_breaks(QStringLiteral("\\n{3,}"));
  xml.replace(tab, QStringLiteral("\t"));
  xml.replace(tag, QString());
  // Entities are decoded after the tags are gone, so a literal "&lt;b&gt;" in the text is not
  // deleted as a tag. "&amp;" comes after "&lt;", so "&amp;lt;" ends as "&lt;" and not as "<".
  xml.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  // Squeezing runs of breaks down to one blank line comes before the cut, so empty paragraphs use
  // up less of the length limit.
  xml.replace(many_breaks, QStringLiteral("\n\n"));
  return platform::code_point_left(xml, kMaxTextChars).trimmed();
}

}  // namespace

// Licence, fax and address alone do not count. Nor does notes_he, which is set for every non-empty
// text and would make any readable file pass.
bool OfficeStyleHints::has_signal() const {
  return !signature_text.isEmpty() || !body_sample.isEmpty() || !lawyer_name.isEmpty() ||
         !lawyer_email.isEmpty() || !lawyer_phone.isEmpty();
}

// Points add up per word found: a name with both "תגובה" and "בקשה" scores 50 + 50 + 40 = 140, and
// one with none of the words scores 0 but stays a candidate. A negative result means the file must
// not be used.
int score_style_source_name(const QString& name) {
  const QString stem = file_stem(name);
  const QString folded = platform::casefold(stem);
  auto found = [&](const QString& word) {
    return folded.contains(platform::casefold(word)) || stem.contains(word);
  };
  // These are tested before any points are given, so a template named after a reply is still
  // refused. "~$" marks the lock file that Word keeps beside an open document.
  static const QStringList skip{QStringLiteral("תבנית"), QStringLiteral("template"), QStringLiteral("~$")};
  for (const QString& w : skip)
    if (found(w)) return -1000;
  static const QStringList reply{QStringLiteral("תגובה"), QStringLiteral("הודעה"), QStringLiteral("בקשה"),
                                 QStringLiteral("טיוטת"), QStringLiteral("כתב")};
  int score = 0;
  for (const QString& w : reply)
    if (found(w)) score += 50;
  if (stem.contains(QStringLiteral("תגובה"))) score += 40;
  if (stem.contains(QStringLiteral("הודעה"))) score += 30;
  return score;
}

std::vector<StyleChoice> rank_style_docx_paths(const std::vector<StyleChoice>& choices) {
  // Score, time and folded name are worked out once per file, so the sort compares fixed values
  // and does not touch the disk.
  struct Ranked {
    StyleChoice choice;
    int score;
    qint64 mtime;
    QString key;
  };
  std::vector<Ranked> ranked;
  for (const StyleChoice& c : choices) {
    const int score = score_style_source_name(c.first);
    if (score < 0) continue;
    const QFileInfo info(c.second);
    // A missing file gets time 0 and so sorts behind existing files of the same score.
    const qint64 mtime = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    ranked.push_back({c, score, mtime, platform::casefold(c.first)});
  }
  // Higher score first, then the newer file, then the name; full ties keep the caller's order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.key < b.key;
  });
  std::vector<StyleChoice> out;
  for (const Ranked& r : ranked) out.push_back(r.choice);
  return out;
}

QString docx_plain_text(const QString& path) { return plain_text_of_xml(read_docx_document_xml(path)); }

QString extract_signature_block(const QString& text) {
  QStringList kept;
  const QRegularExpressionMatch m = signature_start_re().match(text);
  if (m.hasMatch()) {
    // The pattern's leading \s* can take in blank lines above the closing formula. Trimming makes
    // the formula the first line, so those blanks do not use up the line limit.
    const QStringList lines = legal_text::split_lines(text.mid(m.capturedStart()).trimmed());
    for (qsizetype i = 0; i < lines.size() && i < 8; ++i) {
      const QString line = rstrip(lines.at(i));
      if (line.trimmed().startsWith(QStringLiteral("נספח"))) break;
      // At most six lines are kept, inner blank ones included; an annex heading ends the block
      // sooner.
      if (kept.size() >= 6) break;
      kept << line;
    }
  } else {
    QStringList non_empty;
    for (const QString& line : legal_text::split_lines(text)) {
      const QString t = line.trimmed();
      if (!t.isEmpty()) non_empty << t;
    }
    const QStringList tail = non_empty.mid(std::max<qsizetype>(0, non_empty.size() - 8));
    for (qsizetype i = 0; i < tail.size(); ++i) {
      const QString& line = tail.at(i);
      if (line.contains(QStringLiteral("בכבוד")) || line.startsWith(QStringLiteral("עו")) ||
          line.startsWith(QStringLiteral("ב”כ")) || line.startsWith(QStringLiteral("ב\"כ"))) {
        kept = tail.mid(i);
        break;
      }
    }
  }
  return kept.join(QLatin1Char('\n')).trimmed();
}

QString extract_body_sample(const QString& text) {
  QStringList lines;
  for (const QString& line : legal_text::split_lines(text)) lines << line.trimmed();
  static const QStringList openings{QStringLiteral("לכבוד בית המשפט"), QStringLiteral("לכבוד בית-המשפט"),
                                    QStringLiteral("הנדון:"), QStringLiteral("הנדון :")};
  qsizetype start = -1;
  // The start < 0 condition ends the outer loop too, so the earliest opening line wins.
  for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
    for (const QString& o : openings)
      if (lines.at(i).startsWith(o)) {
        start = i;
        break;
      }
  if (start < 0) return QString();
  QStringList taken;
  qsizetype total = 0;
  for (qsizetype i = start; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    if (is_closing_line(line) || line.startsWith(QStringLiteral("בכבוד רב")) ||
        line.startsWith(QStringLiteral("נספח")))
      break;
    taken << line;
    total += platform::code_point_length(line);
    // Checked after the line is added, so the line that passes the limit is still included. With
    // lines of 400 characters the totals run 400, 800, 1200: three lines are taken, and the final
    // cut brings the joined text to 1000.
    if (total > 900) break;
  }
  return platform::code_point_left(taken.join(QLatin1Char('\n')).trimmed(), 1000);
}

QString extract_lawyer_name(const QString& signature_block, const QString& text) {
  static const QRegularExpression prefix(QStringLiteral("^עו[\"”]?ד\\s*"), kUnicode);
  // The signature block comes first, so a lawyer named elsewhere in the text is used only when the
  // block gives no name.
  for (const QString* source : {&signature_block, &text}) {
    auto it = lawyer_line_re().globalMatch(*source);
    while (it.hasNext()) {
      const QString line = it.next().captured(0).trimmed();
      // Lines without "עו" are passed over, as are those naming the plaintiff's counsel.
      if (!line.contains(QStringLiteral("עו")) || line.contains(QStringLiteral("ב\"כ התובע")) ||
          line.contains(QStringLiteral("ב”כ התובע")))
        continue;
      QString name = line;
      name.remove(prefix);
      name = legal_text::strip_chars(name, QStringLiteral(" ."));
      // An empty name, or one of 60 characters or more, does not end the search; the next matching
      // line is tried.
      if (!name.isEmpty() && platform::code_point_length(name) < 60) return name;
    }
  }
  return QString();
}

OfficeStyleHints learn_office_style_from_text(const QString& text, const QString& path) {
  OfficeStyleHints h;
  // The source fields are filled even for an empty text, so their presence does not show that
  // anything was learned; has_signal tells that.
  h.source_path = absolute_if_exists(path);
  h.source_name = QFileInfo(path).fileName();
  if (text.isEmpty()) return h;
  h.signature_text = extract_signature_block(text);
  h.body_sample = extract_body_sample(text);
  h.lawyer_name = extract_lawyer_name(h.signature_text, text);
  if (const auto m = license_re().match(text); m.hasMatch()) h.lawyer_license = m.captured(1);
  if (const auto m = email_re().match(text); m.hasMatch()) h.lawyer_email = m.captured(1);
  auto phones = phone_re().globalMatch(text);
  while (phones.hasNext()) {
    const QString number = phones.next().captured(1);
    // A row of dashes after a label satisfies the pattern but holds no number.
    if (!has_digit(number)) continue;
    const QString trimmed = number.trimmed();
    // A repeat of the first number is passed over, so the second field is filled only by a
    // different one, and the loop then stops.
    if (h.lawyer_phone.isEmpty()) {
      h.lawyer_phone = trimmed;
    } else if (trimmed != h.lawyer_phone) {
      h.lawyer_fax = trimmed;
      break;
    }
  }
  auto addresses = address_hint_re().globalMatch(text);
  while (addresses.hasNext()) {
    // The match can begin with blank lines taken in by \s*, hence the trim. A line that also
    // mentions counsel is skipped and the next candidate is tried.
    const QString line = addresses.next().captured(0).trimmed();
    if (line.contains(QStringLiteral("עוה")) || line.contains(QStringLiteral("ב\"כ"))) continue;
    h.lawyer_office_address = line;
    break;
  }
  h.notes_he = QStringLiteral("סגנון נלמד מקובץ: ") + h.source_name;
  return h;
}

OfficeStyleHints learn_office_style_from_docx(const QString& path) {
  return learn_office_style_from_text(docx_plain_text(path), path);
}

OfficeStyleHints learn_office_style_from_case(const std::vector<StyleChoice>& docx_choices,
                                              const QSet<QString>& skip_paths) {
  QSet<QString> skip;
  // Both sides of the comparison go through resolve_path, so that different spellings of one path
  // can match.
  for (const QString& p : skip_paths) skip.insert(platform::resolve_path(p));
  for (const StyleChoice& choice : rank_style_docx_paths(docx_choices)) {
    if (skip.contains(platform::resolve_path(choice.second))) continue;
    // The main part is read once for both the template check and the text.
    const QString xml = read_docx_document_xml(choice.second);
    // This needs the raw XML, before flattening removes the tags. It catches templates whose file
    // name does not give them away.
    if (has_structure_marker(xml)) continue;
    OfficeStyleHints h = learn_office_style_from_text(plain_text_of_xml(xml), choice.second);
    // A file that gives no text or no usable hint is passed over for the next in rank. Hints are
    // never merged across files.
    if (h.has_signal()) return h;
  }
  // When no file qualifies the hints are empty, and has_signal on them is false.
  return OfficeStyleHints{};
}

}  // namespace sw
