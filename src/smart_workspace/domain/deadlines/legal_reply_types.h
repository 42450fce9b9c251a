#pragma once
// The three kinds of legal reply, their system templates and the words that
// mark a case's Word file as a template of a kind.
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace sw {

inline const QString REPLY_TYPE_COURT = QStringLiteral("court");
inline const QString REPLY_TYPE_BITUACH = QStringLiteral("bituach_leumi");
inline const QString REPLY_TYPE_INTERIOR = QStringLiteral("interior_ministry");

const QStringList& REPLY_TYPES();
const QMap<QString, QString>& REPLY_TYPE_LABELS_HE();
const QMap<QString, QString>& BUNDLED_TEMPLATE_FILES();
const QMap<QString, QStringList>& REPLY_TYPE_NAME_TOKENS();
// Words worth 80 more points each for the court kind.
const QStringList& COURT_REPLY_DRAFT_TOKENS();

// The kind for any text; "court" for anything not recognised.
QString normalize_reply_type(const QString& value);

// The folder the system templates are read from: "smart_workspace/assets" under
// the resource root when the program runs installed (or TOLVAN_RESOURCE_DIR is
// set), else the folder the build writes them to.
QString bundled_templates_dir();
// Path of the system template of the (normalised) kind; the file may not exist.
QString bundled_template_path(const QString& reply_type);

// How strongly a file's name marks it as a template of the kind (0 or more).
int score_template_for_type(const QString& path, const QString& reply_type);

// The best-named existing file for the kind, when one scores above 0.
std::optional<QString> pick_case_template(const QStringList& candidate_paths, const QString& reply_type);

}  // namespace sw
