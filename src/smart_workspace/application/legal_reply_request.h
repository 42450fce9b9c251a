#pragma once
// What a caller asks of the case service for one Word reply in a case folder.
// Empty texts and absent lists mean "take it from the case's client identity"
// where the case service has a fallback; the rest passes to the generator as given.
#include <QString>
#include <QStringList>
#include <optional>

namespace sw {

struct LegalReplyRequest {
  QString template_path;
  QString output_filename;
  QString request_title;
  QString reply_body;
  QString signature_text;
  QString language = QStringLiteral("he");
  QString date_text;
  QString case_number;
  QString file_name;
  QString judge_name;
  QString court_name;
  QString party_one;
  QString party_two;
  std::optional<QStringList> parties_one;
  std::optional<QStringList> parties_two;
  std::optional<QStringList> parties_one_titles;
  std::optional<QStringList> parties_two_titles;
  std::optional<QStringList> parties_three_titles;
  QString id_number;
  QString branch_office;
  QString department;
  QString accident_date;
  QString decision_date;
  QString reply_type = QStringLiteral("court");
  bool link_to_workspace = true;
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
  std::optional<QStringList> parties_three;
  QString party_three_address;
  QString party_three_phone;
  QString party_three_extra_address;
  QString party_three_extra_phone;
  QString third_party_notifier;
  QString third_party_notifier_address;
  QString third_party_notifier_phone;
  QString third_party_notifier_label;
};

}  // namespace sw
