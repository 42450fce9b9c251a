#include "smart_workspace/application/docx_reply_job_mark.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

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

// Inserts `element` as the root's last child; a root written as "<x/>" is opened first.
QString with_last_child(QString xml, const QString& element) {
  const qsizetype close = xml.lastIndexOf(QLatin1String("</"));
  const qsizetype root_start = [&] {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
      if (reader.readNext() == QXmlStreamReader::StartElement) return qsizetype(reader.characterOffset());
    return qsizetype(-1);
  }();
  if (close >= 0 && close >= root_start) return xml.insert(close, element);
  static const QRegularExpression empty_root(QStringLiteral("<([\\w:]+)([^<>]*)/>\\s*$"));
  const QRegularExpressionMatch m = empty_root.match(xml);
  if (!m.hasMatch()) return xml;
  return xml.left(m.capturedStart()) + QLatin1Char('<') + m.captured(1) + m.captured(2) + QLatin1Char('>') +
         element + QStringLiteral("</") + m.captured(1) + QLatin1Char('>');
}

// The namespace declaration an added element needs: none when the root is the
// unprefixed element of that namespace.
QString own_namespace(const QString& xml, const QString& root, const QString& ns) {
  const QRegularExpression unprefixed(QStringLiteral("<%1[\\s>/]").arg(root));
  return xml.contains(unprefixed) ? QString() : QStringLiteral(" xmlns=\"%1\"").arg(ns);
}

QString property(const QString& xml, int pid, const QString& name, const QString& value) {
  return QStringLiteral(
             "<property%1 fmtid=\"%2\" pid=\"%3\" name=\"%4\"><vt:lpwstr xmlns:vt=\"%5\">%6</vt:lpwstr>"
             "</property>")
      .arg(own_namespace(xml, QStringLiteral("Properties"), kCustomNs), kUserFmtid, QString::number(pid),
           name, kVtNs, legal_text::xml_escape(legal_text::strip_xml_illegal(value)));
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
  QString xml = QString::fromUtf8(custom_xml);
  if (xml.trimmed().isEmpty()) {
    if (!mark) return QByteArray();
    xml = QStringLiteral(
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "<Properties xmlns=\"%1\" xmlns:vt=\"%2\"></Properties>")
              .arg(kCustomNs, kVtNs);
  }
  // A template that is itself an earlier draft carries that draft's job.
  static const QRegularExpression earlier(
      QStringLiteral("<([\\w]+:)?property\\b[^>]*\\bname=\"(?:%1|%2)\"[^>]*>.*?</([\\w]+:)?property>")
          .arg(kJobIdName, kJobVersionName),
      QRegularExpression::DotMatchesEverythingOption);
  xml.remove(earlier);
  if (!mark) return xml.toUtf8();
  int pid = 1;
  static const QRegularExpression pids(QStringLiteral("\\bpid=\"(\\d+)\""));
  for (auto it = pids.globalMatch(xml); it.hasNext();) pid = std::max(pid, it.next().captured(1).toInt());
  const QString added = property(xml, pid + 1, kJobIdName, mark->job_id) +
                        property(xml, pid + 2, kJobVersionName, QString::number(mark->version));
  return with_last_child(xml, added).toUtf8();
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
  const QString element = QStringLiteral("<Override%1 PartName=\"/%2\" ContentType=\"%3\"/>")
                              .arg(own_namespace(xml, QStringLiteral("Types"), kContentTypesNs),
                                   attribute_escape(part), kCustomContentType);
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
  const QString element = QStringLiteral("<Relationship%1 Id=\"%2\" Type=\"%3\" Target=\"%4\"/>")
                              .arg(own_namespace(xml, QStringLiteral("Relationships"), kRelationshipsNs), id,
                                   kCustomType, attribute_escape(part));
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
