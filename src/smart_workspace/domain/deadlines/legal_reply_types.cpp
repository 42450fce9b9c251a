/*
 * Maps free text to one of three reply kinds and finds a Word template for a kind. Each lookup
 * starts with normalize_reply_type, which turns spelling variants into a fixed key; that key then
 * selects the label, the bundled file or the name tokens. pick_case_template scores a case's own
 * files by their names alone, while bundled_template_path builds the path of the system template.
 * The two are independent: a caller that gets nothing from the first has to ask for the second
 * itself.
 */
#include "smart_workspace/domain/deadlines/legal_reply_types.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "platform/paths.h"

namespace sw {

namespace {

// Name without its last extension, as the stored drafts were named.
QString file_stem(const QString& path) {
  // Only the last extension goes: "reply.v2.docx" gives "reply.v2". A name whose only dot comes
  // first, such as ".docx", is kept whole rather than becoming empty.
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return name;
  return name.left(dot);
}

// The caller passes the lowered stem along with the original so that it is computed once per file,
// not once per word.
bool word_in_stem(const QString& word, const QString& stem, const QString& lowered_stem) {
  return lowered_stem.contains(word.toLower()) || stem.contains(word);
}

bool is_existing_file(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.exists() && !info.isDir();
}

}  // namespace

const QStringList& REPLY_TYPES() {
  static const QStringList v{REPLY_TYPE_COURT, REPLY_TYPE_BITUACH, REPLY_TYPE_INTERIOR};
  return v;
}

const QMap<QString, QString>& REPLY_TYPE_LABELS_HE() {
  static const QMap<QString, QString> v{
      {REPLY_TYPE_COURT, QStringLiteral("בית משפט")},
      {REPLY_TYPE_BITUACH, QStringLiteral("ביטוח לאומי")},
      {REPLY_TYPE_INTERIOR, QStringLiteral("משרד הפנים")},
  };
  return v;
}

const QMap<QString, QString>& BUNDLED_TEMPLATE_FILES() {
  static const QMap<QString, QString> v{
      {REPLY_TYPE_COURT, QStringLiteral("legal_reply_draft_template.docx")},
      {REPLY_TYPE_BITUACH, QStringLiteral("legal_reply_bituach_template.docx")},
      {REPLY_TYPE_INTERIOR, QStringLiteral("legal_reply_interior_template.docx")},
  };
  return v;
}

const QMap<QString, QStringList>& REPLY_TYPE_NAME_TOKENS() {
  // Names are compared as written, without unifying separators, so the space, underscore and
  // hyphen spellings each need their own entry.
  static const QMap<QString, QStringList> v{
      {REPLY_TYPE_COURT,
       {QStringLiteral("טיוטת תגובה"), QStringLiteral("טיוטת_תגובה"), QStringLiteral("טיוטת-תגובה"),
        QStringLiteral("בית משפט"), QStringLiteral("בית-משפט"), QStringLiteral("court")}},
      {REPLY_TYPE_BITUACH,
       {QStringLiteral("ביטוח לאומי"), QStringLiteral("בטוח לאומי"), QStringLiteral("bituach"),
        QStringLiteral("national insurance")}},
      {REPLY_TYPE_INTERIOR,
       {QStringLiteral("משרד הפנים"), QStringLiteral("משרד-הפנים"), QStringLiteral("interior"),
        QStringLiteral("ministry")}},
  };
  return v;
}

const QStringList& COURT_REPLY_DRAFT_TOKENS() {
  static const QStringList v{QStringLiteral("reply draft"), QStringLiteral("legal_reply"),
                             QStringLiteral("טיוטת תגובה")};
  return v;
}

// Trims, lowers and turns hyphens and spaces into underscores before looking up: "
// National-Insurance " becomes "national_insurance" and yields "bituach_leumi". A result passed in
// again comes back unchanged, so callers may normalise twice.
QString normalize_reply_type(const QString& value) {
  QString key = value.trimmed().toLower();
  key.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
  if (REPLY_TYPES().contains(key)) return key;
  // Keys must be lower case with underscores, since the lookup happens after that rewriting.
  static const QMap<QString, QString> aliases{
      {QStringLiteral("court"), REPLY_TYPE_COURT},
      {QStringLiteral("beit_mishpat"), REPLY_TYPE_COURT},
      {QStringLiteral("בית_משפט"), REPLY_TYPE_COURT},
      {QStringLiteral("ביתמשפט"), REPLY_TYPE_COURT},
      {QStringLiteral("bituach"), REPLY_TYPE_BITUACH},
      {QStringLiteral("bituach_leumi"), REPLY_TYPE_BITUACH},
      {QStringLiteral("national_insurance"), REPLY_TYPE_BITUACH},
      {QStringLiteral("ביטוח_לאומי"), REPLY_TYPE_BITUACH},
      {QStringLiteral("interior"), REPLY_TYPE_INTERIOR},
      {QStringLiteral("interior_ministry"), REPLY_TYPE_INTERIOR},
      {QStringLiteral("ministry"), REPLY_TYPE_INTERIOR},
      {QStringLiteral("משרד_הפנים"), REPLY_TYPE_INTERIOR},
  };
  return aliases.value(key, REPLY_TYPE_COURT);
}

QString bundled_templates_dir() {
  const QString root = platform::resource_root();
  // Both paths are cleaned first, so a trailing slash or a ".." part does not make the same folder
  // look different.
  if (QDir::cleanPath(root) != QDir::cleanPath(platform::source_dir()))
    return QDir::cleanPath(root + QStringLiteral("/smart_workspace/assets"));
#ifdef TOLVAN_LEGAL_TEMPLATES_DIR
  return QStringLiteral(TOLVAN_LEGAL_TEMPLATES_DIR);
#else
  return QDir::cleanPath(root + QStringLiteral("/smart_workspace/assets"));
#endif
}

QString bundled_template_path(const QString& reply_type) {
  // The normalised kind is one of the three keys of the map, so the file name found here is not
  // empty.
  return bundled_templates_dir() + QLatin1Char('/') +
         BUNDLED_TEMPLATE_FILES().value(normalize_reply_type(reply_type));
}

// Each matching word adds its points, so several words in one name add up. For the court kind
// "Court reply draft.docx" gets 100 for "court" and 80 for "reply draft", 180 in all; a name
// without a known word gets 0.
int score_template_for_type(const QString& path, const QString& reply_type) {
  const QString kind = normalize_reply_type(reply_type);
  const QString stem = file_stem(path);
  const QString lowered = stem.toLower();
  int score = 0;
  for (const QString& word : REPLY_TYPE_NAME_TOKENS().value(kind))
    if (word_in_stem(word, stem, lowered)) score += 100;
  if (kind == REPLY_TYPE_COURT)
    for (const QString& word : COURT_REPLY_DRAFT_TOKENS())
      if (word_in_stem(word, stem, lowered)) score += 80;
  return score;
}

std::optional<QString> pick_case_template(const QStringList& candidate_paths, const QString& reply_type) {
  const QString kind = normalize_reply_type(reply_type);
  std::vector<std::pair<int, QString>> scored;
  for (const QString& p : candidate_paths)
    if (is_existing_file(p)) scored.emplace_back(score_template_for_type(p, kind), p);
  if (scored.empty()) return std::nullopt;
  // A stable sort keeps the caller's order among equal scores: with scores 100, 180, 180 the
  // second candidate wins, not the third.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Scores are never negative, so a best score of 0 means that no existing file carries a word of
  // the kind.
  if (scored.front().first <= 0) return std::nullopt;
  return scored.front().second;
}

}  // namespace sw
