#pragma once
// The reply job a Word draft was written for, kept inside the draft as two custom
// document properties ("docProps/custom.xml"), so that any desktop seeing the case
// folder can tell a job's own draft from another job's file of a like name. Text
// transforms only: the reply document engine reads and writes the archive.
#include <QByteArray>
#include <QString>
#include <optional>

namespace sw {

struct ReplyJobMark {
  QString job_id;
  qint64 version = 0;
  bool operator==(const ReplyJobMark&) const = default;
};

inline constexpr const char* CUSTOM_PROPERTIES_PATH = "docProps/custom.xml";
inline constexpr const char* CONTENT_TYPES_PATH = "[Content_Types].xml";
inline constexpr const char* PACKAGE_RELATIONSHIPS_PATH = "_rels/.rels";

// The custom properties part named by the package relationships (without a leading
// "/"), else the usual "docProps/custom.xml".
QString custom_properties_part(const QByteArray& package_relationships);

// The custom properties with any earlier job mark removed and `mark` added when
// given; `custom_xml` empty stands for a package without the part. The user's own
// properties stay as they are.
QByteArray custom_properties_with_mark(const QByteArray& custom_xml, const std::optional<ReplyJobMark>& mark);
// The content types with the part's type declared (unchanged when it already is).
QByteArray content_types_with_custom_properties(const QByteArray& content_types, const QString& part);
// The package relationships with one to the part (unchanged when there is one).
QByteArray relationships_with_custom_properties(const QByteArray& relationships, const QString& part);

// The mark in a custom properties part; absent without one (a draft written before
// jobs were recorded, or by hand).
std::optional<ReplyJobMark> reply_job_mark_of(const QByteArray& custom_xml);

}  // namespace sw
