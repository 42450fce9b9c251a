#pragma once
// Learns an office's way of closing and signing pleadings from the lawyer's own
// Word documents in a case, without any outside service. Structure templates are
// never learned from.
#include <QSet>
#include <QString>
#include <utility>
#include <vector>

namespace sw {

struct OfficeStyleHints {
  QString source_path;
  QString source_name;
  QString signature_text;  // at most 6 lines
  QString body_sample;     // at most 1000 characters
  QString lawyer_name;
  QString lawyer_license;
  QString lawyer_office_address;
  QString lawyer_phone;
  QString lawyer_fax;
  QString lawyer_email;
  QString notes_he;

  // The licence, the address and the fax alone do not count.
  bool has_signal() const;
};

using StyleChoice = std::pair<QString, QString>;  // (shown name, path)

int score_style_source_name(const QString& name);
std::vector<StyleChoice> rank_style_docx_paths(const std::vector<StyleChoice>& choices);
// Plain text of a Word document's main part, at most 12,000 characters; empty on failure.
QString docx_plain_text(const QString& path);
// The extractors, on plain text.
QString extract_signature_block(const QString& text);
QString extract_body_sample(const QString& text);
QString extract_lawyer_name(const QString& signature_block, const QString& text);

OfficeStyleHints learn_office_style_from_text(const QString& text, const QString& path);
OfficeStyleHints learn_office_style_from_docx(const QString& path);
// The first ranked document (not skipped, not a structure template) whose hints have
// signal; empty hints otherwise. Never fails.
OfficeStyleHints learn_office_style_from_case(const std::vector<StyleChoice>& docx_choices,
                                              const QSet<QString>& skip_paths = {});

}  // namespace sw
