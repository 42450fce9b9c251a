#pragma once
// Courtesy titles in a Hebrew court caption: reading a title typed before a
// name, classifying the party and writing its caption line. A person never
// gets "מר" or "גב׳" unless the lawyer chose or typed it.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace sw {

inline const QString TITLE_AUTO = QStringLiteral("auto");
inline const QString TITLE_NONE = QString();
inline const QString TITLE_MR = QStringLiteral("מר");
inline const QString TITLE_MRS = QStringLiteral("גב׳");
inline const QString TITLE_COMPANY = QStringLiteral("חברת");

// (value, label) pairs offered in the reply form, in order.
const std::vector<std::pair<QString, QString>>& TITLE_CHOICES();

inline const QString PARTY_PERSON = QStringLiteral("person");
inline const QString PARTY_ANONYMOUS = QStringLiteral("anonymous");
inline const QString PARTY_COMPANY = QStringLiteral("company");
inline const QString PARTY_PUBLIC = QStringLiteral("public");

struct LeadingTitle {
  QString title;  // empty when none was written
  QString bare_name;
};

LeadingTitle strip_leading_title(const QString& name);
QString classify_party_kind(const QString& name);
QString suggest_party_title(const QString& name);
// The empty choice (null or not) means no title; "auto" decides from the name.
QString resolve_party_title(const QString& name, const QString& title_choice = TITLE_AUTO);
// The caption line of one party; empty means the party is dropped.
QString format_party_with_title(const QString& name, const QString& title_choice = TITLE_AUTO);
// Titles by position, "auto" past the end of the list; empty lines are left out.
QStringList format_parties_with_titles(const QStringList& names, const QStringList& titles);

}  // namespace sw
