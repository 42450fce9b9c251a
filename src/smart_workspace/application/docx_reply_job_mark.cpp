#include "smart_workspace/application/docx_reply_job_mark.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

#include "smart_workspace/application/legal_text.h"

namespace sw {

namespace {

const QString kCustomNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/custom-properties");
const QString kVtNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
const QString kContentTypesNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString kRelationshipsNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kCustomType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties");
const QString kCustomContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.custom-properties+xml");
// The format id Word gives every user-defined property.
const QString kUserFmtid = QStringLiteral("{D5CDD505-2E9C-101B-9397-08002B2CF9AE}");
const QString kJobIdName = QStringLiteral("TolvanReplyJobId");
const QString kJobVersionName = QStringLiteral("TolvanReplyJobVersion");

QString attribute_escape(const QString& text) {
  QString out = legal_text::xml_escape(legal_text::strip_xml_illegal(text));
  out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
  return out;
}

// A direct child of the root, as an XML reader found it.
struct RootChild {
  QString name;  // local name
  QXmlStreamAttributes attributes;
  qsizetype begin = 0, end = 0;  // its text, from its start tag to the end of its end tag
};

// Where the root element stands in a part, as an XML reader finds it: comments,
// processing instructions and quoted attributes are never taken for markup.
struct RootPlace {
  QString qualified_name, prefix, namespace_uri;
  qsizetype end_tag = -1;    // where the root's end tag begins
  qsizetype empty_end = -1;  // where "/>" of a root written as "<x/>" begins
  QList<RootChild> children;
};

// Absent for a part that is not well-formed.
std::optional<RootPlace> root_place(const QString& xml) {
  QXmlStreamReader reader(xml);
  RootPlace place;
  RootChild child;
  int depth = 0;
  qsizetype before = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    const qsizetype after = reader.characterOffset();
    if (token == QXmlStreamReader::StartElement) {
      if (depth == 0) {
        place.qualified_name = reader.qualifiedName().toString();
        place.prefix = reader.prefix().toString();
        place.namespace_uri = reader.namespaceUri().toString();
      } else if (depth == 1) {
        child = RootChild{reader.name().toString(), reader.attributes(), before, after};
      }
      ++depth;
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
      if (depth == 1) {
        child.end = after;
        place.children.append(child);
      } else if (depth == 0) {
        if (after == before)  // "<x/>": the start tag itself ends in "/>"
          place.empty_end = xml.lastIndexOf(QLatin1String("/>"), before - 1);
        else
          place.end_tag = before;
      }
    }
    before = after;
  }
  if (reader.hasError() || (place.end_tag < 0 && place.empty_end < 0)) return std::nullopt;
  return place;
}

// Inserts `element` as the root's last child; a root written as "<x/>" is opened first.
QString with_last_child(QString xml, const RootPlace& place, const QString& element) {
  if (place.end_tag >= 0) return xml.insert(place.end_tag, element);
  return xml.left(place.empty_end) + QLatin1Char('>') + element + QStringLiteral("</") +
         place.qualified_name + QLatin1Char('>') + xml.mid(place.empty_end + 2);
}

// The same; a part that is not well-formed stays as it is.
QString with_last_child(const QString& xml, const QString& element) {
  const std::optional<RootPlace> place = root_place(xml);
  return place ? with_last_child(xml, *place, element) : xml;
}

// The namespace declaration an added element needs: none when the root is the
// unprefixed element of that namespace.
QString own_namespace(const QString& xml, const QString& ns) {
  const std::optional<RootPlace> place = root_place(xml);
  if (place && place->prefix.isEmpty() && place->namespace_uri == ns) return QString();
  return QStringLiteral(" xmlns=\"%1\"").arg(ns);
}

// The two user-defined properties that name the job, written by an XML writer.
QString job_properties(const RootPlace& root, int first_pid, const ReplyJobMark& mark) {
  QString out;
  QXmlStreamWriter writer(&out);
  const bool declare = !(root.prefix.isEmpty() && root.namespace_uri == kCustomNs);
  const auto one = [&](int pid, const QString& name, const QString& value) {
    writer.writeStartElement(QStringLiteral("property"));
    if (declare) writer.writeAttribute(QStringLiteral("xmlns"), kCustomNs);
    writer.writeAttribute(QStringLiteral("fmtid"), kUserFmtid);
    writer.writeAttribute(QStringLiteral("pid"), QString::number(pid));
    writer.writeAttribute(QStringLiteral("name"), name);
    writer.writeStartElement(QStringLiteral("vt:lpwstr"));
    writer.writeAttribute(QStringLiteral("xmlns:vt"), kVtNs);
    writer.writeCharacters(legal_text::strip_xml_illegal(value));
    writer.writeEndElement();
    writer.writeEndElement();
  };
  one(first_pid, kJobIdName, mark.job_id);
  one(first_pid + 1, kJobVersionName, QString::number(mark.version));
  return out;
}

}  // namespace

QString custom_properties_part(const QByteArray& package_relationships) {
  QXmlStreamReader reader(package_relationships);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Relationship"))
      continue;
    if (reader.attributes().value(QLatin1String("Type")) != kCustomType) continue;
    QString target = reader.attributes().value(QLatin1String("Target")).toString().trimmed();
    while (target.startsWith(QLatin1Char('/'))) target.remove(0, 1);
    // A part outside the package (an external target) is not ours to read.
    if (!target.isEmpty() && !target.contains(QLatin1String("..")) && !target.contains(QLatin1Char(':')))
      return target;
  }
  return QString::fromLatin1(CUSTOM_PROPERTIES_PATH);
}

QByteArray custom_properties_with_mark(const QByteArray& custom_xml,
                                       const std::optional<ReplyJobMark>& mark) {
  const QString fresh = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                            "<Properties xmlns=\"%1\" xmlns:vt=\"%2\"></Properties>")
                            .arg(kCustomNs, kVtNs);
  QString xml = QString::fromUtf8(custom_xml);
  std::optional<RootPlace> place;
  if (!xml.trimmed().isEmpty()) place = root_place(xml);
  if (!place) {
    // No part, or one no reader (Word's either) can read: the job's mark goes into a part of its own.
    if (!mark) return custom_xml;
    xml = fresh;
    place = root_place(xml);
  }
  // A template that is itself an earlier draft carries that draft's job: its
  // properties go, however they are written, and the job's numbers follow every other.
  QList<std::pair<qsizetype, qsizetype>> earlier;
  int pid = 1;
  for (const RootChild& child : place->children) {
    if (child.name != QLatin1String("property")) continue;
    const QString name = child.attributes.value(QLatin1String("name")).toString();
    if (name == kJobIdName || name == kJobVersionName) {
      earlier.append({child.begin, child.end});
      continue;
    }
    bool ok = false;
    const int n = child.attributes.value(QLatin1String("pid")).toString().trimmed().toInt(&ok);
    if (ok) pid = std::max(pid, n);
  }
  if (!mark && earlier.isEmpty()) return custom_xml;
  for (auto it = earlier.crbegin(); it != earlier.crend(); ++it)
    xml.remove(it->first, it->second - it->first);
  if (!mark) return xml.toUtf8();
  if (!earlier.isEmpty()) place = root_place(xml);
  if (!place) return custom_xml;  // cannot happen: whole elements were taken out
  return with_last_child(xml, *place, job_properties(*place, pid + 1, *mark)).toUtf8();
}

QByteArray content_types_with_custom_properties(const QByteArray& content_types, const QString& part) {
  const QString xml = QString::fromUtf8(content_types);
  if (xml.trimmed().isEmpty()) return content_types;
  QXmlStreamReader reader(content_types);
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Override") &&
        reader.attributes()
                .value(QLatin1String("PartName"))
                .toString()
                .compare(QLatin1Char('/') + part, Qt::CaseInsensitive) == 0)
      return content_types;
  const QString element =
      QStringLiteral("<Override%1 PartName=\"/%2\" ContentType=\"%3\"/>")
          .arg(own_namespace(xml, kContentTypesNs), attribute_escape(part), kCustomContentType);
  return with_last_child(xml, element).toUtf8();
}

QByteArray relationships_with_custom_properties(const QByteArray& relationships, const QString& part) {
  const QString xml = QString::fromUtf8(relationships);
  if (xml.trimmed().isEmpty()) return relationships;
  QStringList ids;
  QXmlStreamReader reader(relationships);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Relationship"))
      continue;
    const QXmlStreamAttributes a = reader.attributes();
    ids << a.value(QLatin1String("Id")).toString();
    QString target = a.value(QLatin1String("Target")).toString().trimmed();
    while (target.startsWith(QLatin1Char('/'))) target.remove(0, 1);
    if (a.value(QLatin1String("Type")) == kCustomType || target.compare(part, Qt::CaseInsensitive) == 0)
      return relationships;
  }
  QString id = QStringLiteral("rIdTolvanCustom");
  for (int n = 2; ids.contains(id); ++n) id = QStringLiteral("rIdTolvanCustom%1").arg(n);
  const QString element =
      QStringLiteral("<Relationship%1 Id=\"%2\" Type=\"%3\" Target=\"%4\"/>")
          .arg(own_namespace(xml, kRelationshipsNs), id, kCustomType, attribute_escape(part));
  return with_last_child(xml, element).toUtf8();
}

std::optional<ReplyJobMark> reply_job_mark_of(const QByteArray& custom_xml) {
  QString job_id;
  std::optional<qint64> version;
  QXmlStreamReader reader(custom_xml);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("property"))
      continue;
    const QString name = reader.attributes().value(QLatin1String("name")).toString();
    if (name != kJobIdName && name != kJobVersionName) continue;
    if (!reader.readNextStartElement()) continue;
    const QString value = reader.readElementText();
    if (name == kJobIdName) {
      job_id = value;
    } else {
      bool ok = false;
      const qint64 v = value.trimmed().toLongLong(&ok);
      if (ok) version = v;
    }
  }
  if (reader.hasError() || job_id.isEmpty() || !version) return std::nullopt;
  return ReplyJobMark{job_id, *version};
}

}  // namespace sw
