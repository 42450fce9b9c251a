/*
 * Writes zip packages with libzip and reads them back member by member, so that a test can compare
 * a package before and after the code under test. Text goes through para into document_xml, which
 * wraps it as a Word body, and write_docx packs that with two fixed parts by way of write_zip. On
 * the way back read_zip returns the members in archive order and member_text picks one by name. A
 * failure to open, add to or close an archive is thrown as std::runtime_error.
 */
#pragma once
// Builds small Word packages for the tests: each member with its own bytes,
// compression method, time and attributes.
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace legal_test {

struct Member {
  QString name;
  QByteArray data;
  zip_int32_t method = ZIP_CM_DEFLATE;
  time_t mtime = 1600000000;  // 2020-09-13
  // The upper 16 bits hold a Unix file mode, here a regular file with rw-r--r--. It goes with
  // ZIP_OPSYS_UNIX in write_zip, which tells a reader how to take these bits.
  zip_uint32_t attributes = 0100644u << 16;
};

inline void write_zip(const QString& path, const std::vector<Member>& members) {
  QFile::remove(path);
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const Member& m : members) {
    // The source keeps a pointer to the bytes, not a copy, and the final 0 leaves freeing them to
    // their owner. libzip reads them in zip_close, so the members must stay alive and unchanged
    // until then.
    zip_source_t* src =
        zip_source_buffer(za, m.data.constData(), static_cast<zip_uint64_t>(m.data.size()), 0);
    const zip_int64_t idx = zip_file_add(za, m.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) throw std::runtime_error("zip_file_add failed");
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), m.method, 0);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), m.mtime, 0);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, m.attributes);
  }
  // The archive is written to disk here, so an error in compressing or writing shows up at this
  // call and not while members are added.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// body_inner goes in without escaping and must be well-formed XML. The section properties close
// the body, as the format requires; the page size is A4 in twentieths of a point.
inline QByteArray document_xml(const QString& body_inner) {
  return (QStringLiteral(
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<w:document "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>") +
          body_inner +
          QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"))
      .toUtf8();
}

// One paragraph with one run holding the text as it is (already XML text).
inline QString para(const QString& text) {
  // Without xml:space="preserve" a reader may drop the spaces at either end of the text.
  return QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>").arg(text);
}

// The rule for the xml extension says no more than "some XML", so the override is what marks
// word/document.xml as the main Word part.
inline const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

// A reader finds the main part through this relationship, so its target has to match the member
// name used in write_docx.
inline const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// A Word package whose main part holds the given paragraphs.
inline void write_docx(const QString& path, const QString& body_inner) {
  write_zip(path, {{QStringLiteral("[Content_Types].xml"), kContentTypes},
                   {QStringLiteral("_rels/.rels"), kRels},
                   {QStringLiteral("word/document.xml"), document_xml(body_inner)}});
}

struct ReadMember {
  QString name;
  QByteArray data;
  zip_uint16_t method = 0;
  time_t mtime = 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
};

inline std::vector<ReadMember> read_zip(const QString& path) {
  std::vector<ReadMember> out;
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
  if (!za) throw std::runtime_error("cannot open zip");
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    ReadMember m;
    m.name = QString::fromUtf8(st.name);
    m.method = st.comp_method;
    m.mtime = st.mtime;
    zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &m.opsys, &m.attributes);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    char buf[8192];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) m.data.append(buf, static_cast<qsizetype>(got));
    zip_fclose(f);
    out.push_back(m);
  }
  // There is nothing to write back, so the archive is discarded instead of closed.
  zip_discard(za);
  return out;
}

// A missing member gives an empty string, so a test that needs the member should compare its
// content. Each call reads the whole package again.
inline QString member_text(const QString& path, const QString& name) {
  for (const ReadMember& m : read_zip(path))
    if (m.name == name) return QString::fromUtf8(m.data);
  return QString();
}

}  // namespace legal_test
