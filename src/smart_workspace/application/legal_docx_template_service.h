#pragma once
// Fills a Word structure template with one legal reply. The template is copied
// member by member; only "word/document.xml" is rewritten (and, where a reply job
// is recorded or an earlier one dropped, the custom properties with their content
// type and relationship); every other member passes through byte for byte.
//
// Errors: writing a reply throws ValueError for unusable input (no template, not a
// .docx, an output that is a folder or the template itself, a part that is not
// UTF-8), PermissionError or RuntimeError when a file cannot be read or written,
// and FileNotFoundError when no template is found; a failed write leaves no
// partial file at the output path. The text helpers never throw.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "smart_workspace/application/docx_reply_job_mark.h"

namespace sw {

// One reply to be written. Texts are trimmed when resolved; empty means unset.
struct LegalReplyTemplateInput {
  QString template_path;
  QString output_path;
  QString request_title;  // empty: "בקשה"
  QString reply_body;     // one paragraph per line
  QString signature_text;
  QString language = QStringLiteral("he");  // chooses only the form of today's date
  QString date_text;                        // empty: today
  QString case_number;
  QString file_name;
  QString judge_name;
  QString court_name;
  QString court_place;  // dropped when equal to the court name
  QString party_one;    // several names may be separated by line breaks, ";" or "|"
  QString party_two;
  QStringList parties_one;
  QStringList parties_two;
  QStringList parties_one_titles;
  QStringList parties_two_titles;
  QString id_number;
  QString branch_office;  // empty: the court name
  QString department;
  QString accident_date;
  QString decision_date;
  QString reply_type = QStringLiteral("court");  // carried for callers; the filling does not read it
  bool use_placeholder_identity = false;
  QString lawyer_name;
  QString lawyer_license;
  QString lawyer_office_address;
  QString lawyer_phone;
  QString lawyer_fax;
  QString lawyer_email;
  QString party_one_address;
  QString party_two_address;
  QString party_two_extra_address;
  QString party_two_phone;
  QString party_two_email;
  QString party_two_extra_phone;
  QString party_two_extra_fax;
  QString policy_number;
  QString party_three;
  QStringList parties_three;
  QStringList parties_three_titles;
  QString party_three_address;
  QString party_three_phone;
  QString party_three_extra_address;
  QString party_three_extra_phone;
  QString third_party_notifier;
  QString third_party_notifier_address;
  QString third_party_notifier_phone;
  QString third_party_notifier_label;  // empty: "המודיע/ה" when a notifier is named
  // The reply job the draft is written for, recorded inside it; absent: none (a job
  // recorded in the template, an earlier draft, is never carried over).
  std::optional<ReplyJobMark> reply_job;
};

inline const QString DATE_MARKER = QStringLiteral("כאן לרשום את התאריך של היום");
inline const QString TITLE_FULL_MARKER = QStringLiteral("בקשה (להמשיך את הכותרת)");
inline const QString TITLE_CONTINUE_MARKER = QStringLiteral("(להמשיך את הכותרת)");
inline const QString BODY_MARKER = QStringLiteral("וכאן לכתוב את הבקשה *****");
inline const QString THIRD_PARTY_BLOCK_MARKER = QStringLiteral("[בלוק צד ג׳ — יושלם אוטומטית]");
inline constexpr const char* DOCUMENT_XML_PATH = "word/document.xml";
// A main document part larger than this is not read: it counts as no template and no text.
inline constexpr qint64 MAX_DOCUMENT_XML_BYTES = qint64(64) * 1024 * 1024;

struct BracketMarker {
  QString marker;
  QString value_key;
  bool structure;
};

// (placeholder, value key) in the order they are replaced.
const std::vector<std::pair<QString, QString>>& PLACEHOLDER_MAP();
const std::vector<BracketMarker>& BRACKET_MARKERS();
const QStringList& STRUCTURE_MARKERS();
// (sample text, replacement) in the order they are applied.
const std::vector<std::pair<QString, QString>>& SAMPLE_IDENTITY_REPLACEMENTS();

struct ReplyTemplateChoice {
  QString path;
  bool use_placeholder_identity = false;
};

class LegalDocxTemplateService {
 public:
  // today: the local date used when the input has no date (tests pass a fixed one).
  explicit LegalDocxTemplateService(std::function<QDate()> today = {});

  // Writes the reply and returns the absolute path written. An existing file is never
  // replaced: when the output name is taken, "name (2).docx", "name (3).docx"… is used.
  // Throws ValueError for a bad template or an output equal to the template; archive,
  // decoding and file errors reach the caller as RuntimeError / PermissionError.
  QString generate_reply_document(const LegalReplyTemplateInput& payload) const;

  // The main part's XML with every slot filled (no archive involved).
  QString transform_document_xml(const QString& xml, const LegalReplyTemplateInput& payload) const;

  static QString bundled_default_template_path(const QString& reply_type);

 private:
  std::function<QDate()> today_;
};

// The text of "word/document.xml", undecodable bytes dropped; empty on any failure.
QString read_docx_document_xml(const QString& path);
// The reply job recorded in a draft; absent without one or on any failure.
std::optional<ReplyJobMark> read_docx_reply_job(const QString& path);
// True when the main part holds at least one structure marker; never fails.
bool is_structure_template(const QString& path);
// The same test on a main part already read.
bool has_structure_marker(const QString& document_xml);
// The template for an unattended reply; throws FileNotFoundError when there is none.
ReplyTemplateChoice resolve_legal_reply_template_path(const QStringList& candidate_paths,
                                                      const QString& reply_type);

// Entries of the list (trimmed, none split), then the single text split at runs of
// line feeds, ";" and "|"; names equal under case folding are kept once, first wins.
QStringList merge_party_names(const QStringList& names, const QString& single_text);
QString format_party_list(const QStringList& names, bool with_others_suffix);
std::pair<QString, QString> split_primary_and_extra(const QStringList& names);

}  // namespace sw
