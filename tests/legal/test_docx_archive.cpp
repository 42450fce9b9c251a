// Writing a reply document: the archive copy, the output rules and the
// template checks; reading templates and choosing one for an unattended reply.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdlib>

#include "docx_fixture.h"
#include "platform/errors.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"

using namespace sw;
using legal_test::para;

namespace {

// One paragraph for each marker that the tests expect to see filled: with the values from input(),
// they become 55-66, תגובה and גוף in the finished document.
QString body_with_markers() {
  return para(QStringLiteral("[מספר תיק]")) + para(TITLE_FULL_MARKER) + para(BODY_MARKER);
}

// The members deliberately differ in compression method, modification time and Unix mode, so a
// copy that resets any of these to a default shows up in the comparison. The mode sits in the
// upper 16 bits of the zip external attributes, hence the shift by 16. No docProps/custom.xml is
// included, which the job test relies on.
std::vector<legal_test::Member> template_members() {
  QByteArray image(5000, '\0');
  // Gives the image varied binary content instead of zeros: index 1 yields 131 and index 2 yields
  // 262 % 251 = 11. A copy that treats the member as text, or shifts or truncates it, then fails
  // the byte comparison.
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  return {
      {QStringLiteral("[Content_Types].xml"), legal_test::kContentTypes, ZIP_CM_DEFLATE, 1500000000,
       0100644u << 16},
      {QStringLiteral("_rels/.rels"), legal_test::kRels, ZIP_CM_STORE, 1500000100, 0100600u << 16},
      {QStringLiteral("word/document.xml"), legal_test::document_xml(body_with_markers()), ZIP_CM_STORE,
       1500000200, 0100640u << 16},
      {QStringLiteral("word/media/image1.bin"), image, ZIP_CM_STORE, 1500000300, 0100444u << 16},
      {QStringLiteral("word/styles.xml"), QByteArray(2000, 'x'), ZIP_CM_DEFLATE, 1500000400, 0100644u << 16},
  };
}

// Hidden entries are listed too, so a leftover temporary file whose name starts with a dot is also
// caught. A directory that does not exist gives an empty list, the same as an empty directory.
QStringList files_in(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// GoogleTest builds a new fixture for each test, so the tests share no files and may reuse output
// names such as reply.docx without affecting each other.
class DocxArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal check: without a usable directory the test body is skipped, instead of failing later
    // with misleading file errors.
    ASSERT_TRUE(tmp_.isValid());
    // The Hebrew file name makes the tests that use this template also exercise opening a
    // non-ASCII path.
    template_path_ = tmp_.filePath(QStringLiteral("תבנית.docx"));
    legal_test::write_zip(template_path_, template_members());
  }

  // Builds a request that is valid as it stands, so a test changes just the field it is about. The
  // title, body and case number are the strings later looked for in the output.
  LegalReplyTemplateInput input(const QString& output) const {
    LegalReplyTemplateInput in;
    in.template_path = template_path_;
    in.output_path = output;
    in.request_title = QStringLiteral("תגובה");
    in.reply_body = QStringLiteral("גוף");
    in.case_number = QStringLiteral("55-66");
    return in;
  }

  // Deletes the directory and its contents when the fixture is destroyed, so tests need no cleanup
  // of their own.
  QTemporaryDir tmp_;
  QString template_path_;
  // The clock is passed in and fixed at 2 January 2024, so results do not depend on the day the
  // tests run.
  LegalDocxTemplateService service_{[] { return QDate(2024, 1, 2); }};
};

}  // namespace

TEST_F(DocxArchive, OtherMembersAreCopiedUntouchedAndOnlyTheMainPartChanges) {
  // Neither out nor out/sub exists yet, so this call also shows that the service creates the
  // missing parent directories.
  const QString out =
      service_.generate_reply_document(input(tmp_.filePath(QStringLiteral("out/sub/reply.docx"))));
  EXPECT_EQ(out, QFileInfo(tmp_.filePath(QStringLiteral("out/sub/reply.docx"))).absoluteFilePath());

  const auto before = legal_test::read_zip(template_path_);
  const auto after = legal_test::read_zip(out);
  // Fatal, because the loop below indexes both lists with the same i. That pairing also requires
  // the members to keep their order in the archive.
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name.toStdString());
    EXPECT_EQ(after[i].name, before[i].name);
    // This holds for the main part as well: it is stored uncompressed in the template and must
    // stay so after its text is rewritten.
    EXPECT_EQ(after[i].method, before[i].method);
    EXPECT_EQ(after[i].mtime, before[i].mtime);
    EXPECT_EQ(after[i].attributes, before[i].attributes);
    if (before[i].name == QLatin1String("word/document.xml")) {
      const QString xml = QString::fromUtf8(after[i].data);
      // The surrounding angle brackets require the value to be the complete text between two tags,
      // so a marker that was replaced only in part, or left beside its value, does not pass.
      EXPECT_TRUE(xml.contains(QStringLiteral(">55-66<")));
      EXPECT_TRUE(xml.contains(QStringLiteral(">תגובה<")));
      EXPECT_TRUE(xml.contains(QStringLiteral(">גוף<")));
    } else {
      EXPECT_EQ(after[i].data, before[i].data);
    }
  }
  // No temporary file is left beside the output.
  EXPECT_EQ(files_in(tmp_.filePath(QStringLiteral("out/sub"))), QStringList{"reply.docx"});
}

// When the wanted path is taken, the service picks a free name and returns it, so callers must use
// the returned path, not the one they asked for.
TEST_F(DocxArchive, AnExistingFileIsNeverReplaced) {
  const QString wanted = tmp_.filePath(QStringLiteral("reply.docx"));
  QFile f(wanted);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("lawyer's edited draft");
  f.close();

  const QString second = service_.generate_reply_document(input(wanted));
  EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("reply (2).docx"));
  // The wanted name and "reply (2)" are both taken by now, so the counter has to go on to 3.
  const QString third = service_.generate_reply_document(input(wanted));
  EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("reply (3).docx"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("lawyer's edited draft"));
  // Checks the content as well as the name: the numbered file must be a finished reply holding the
  // case number.
  EXPECT_TRUE(
      legal_test::member_text(third, QStringLiteral("word/document.xml")).contains(QStringLiteral("55-66")));
}

// A reply job's draft records the job in its custom properties, declared as Word
// expects; a template that records a job (an earlier draft) passes none of it on,
// and the user's own custom properties stay as they were.
TEST_F(DocxArchive, TheDraftRecordsItsJobAndNoJobOfItsTemplate) {
  // The existing number is 7, so the job's first property must get 8; a fixed starting number
  // would not pass. The escaped ampersand shows whether existing text survives without being
  // unescaped or escaped twice.
  const QString user_props = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"7\" name=\"Client\">"
      "<vt:lpwstr>Levi &amp; sons</vt:lpwstr></property></Properties>");
  std::vector<legal_test::Member> with_user_props = template_members();
  with_user_props.push_back({QStringLiteral("docProps/custom.xml"), user_props.toUtf8()});
  const QString own_props = tmp_.filePath(QStringLiteral("own-props.docx"));
  legal_test::write_zip(own_props, with_user_props);

  // Writes a draft from any template and returns its path, which lets one draft serve as the
  // template of the next: first is the source of second, and second of none.
  const auto write = [&](const QString& from, const QString& name, const std::optional<ReplyJobMark>& job) {
    LegalReplyTemplateInput in = input(tmp_.filePath(name));
    in.template_path = from;
    in.reply_job = job;
    return service_.generate_reply_document(in);
  };
  const auto count = [](const QString& text, const QString& needle) { return text.count(needle); };
  // The angle brackets in the id must be escaped when written and restored when read, or the part
  // would not parse and the id would not compare equal below.
  const QString first =
      write(template_path_, QStringLiteral("a.docx"), ReplyJobMark{QStringLiteral("job <a>"), 3});
  const QString second = write(first, QStringLiteral("b.docx"), ReplyJobMark{QStringLiteral("job-b"), 1});
  // Without a job the mark of the template must still be removed, otherwise this draft would claim
  // to belong to job-b.
  const QString none = write(second, QStringLiteral("c.docx"), std::nullopt);
  const QString own = write(own_props, QStringLiteral("d.docx"), ReplyJobMark{QStringLiteral("job-d"), 2});

  EXPECT_EQ(read_docx_reply_job(first), (ReplyJobMark{QStringLiteral("job <a>"), 3}));
  EXPECT_EQ(read_docx_reply_job(second), (ReplyJobMark{QStringLiteral("job-b"), 1}));
  EXPECT_EQ(read_docx_reply_job(none), std::nullopt);
  EXPECT_EQ(read_docx_reply_job(own), (ReplyJobMark{QStringLiteral("job-d"), 2}));
  // Generating from the template must leave the template itself unmarked.
  EXPECT_EQ(read_docx_reply_job(template_path_), std::nullopt);

  for (const QString& draft : {first, second, own}) {
    SCOPED_TRACE(QFileInfo(draft).fileName().toStdString());
    const QString custom = legal_test::member_text(draft, QStringLiteral("docProps/custom.xml"));
    const QString types = legal_test::member_text(draft, QStringLiteral("[Content_Types].xml"));
    const QString rels = legal_test::member_text(draft, QStringLiteral("_rels/.rels"));
    // For second, a count of one shows that the mark inherited from first was replaced and not
    // joined by another.
    EXPECT_EQ(count(custom, QStringLiteral("name=\"TolvanReplyJobId\"")), 1) << custom.toStdString();
    // A new custom part has to be declared once in the content types and once in the
    // relationships. The count stays at one for second, whose template already had the
    // declaration, and at zero for own, where the part came with the template and the declarations
    // are left alone.
    EXPECT_EQ(count(types, QStringLiteral("PartName=\"/docProps/custom.xml\"")), draft == own ? 0 : 1);
    EXPECT_EQ(count(rels, QStringLiteral("relationships/custom-properties")), draft == own ? 0 : 1);
    for (const QString& part : {custom, types, rels}) {
      QXmlStreamReader reader(part);
      while (!reader.atEnd()) reader.readNext();
      // The reader reaches its end on a syntax error as well as at the end of the document, so the
      // loop stops either way and only this check tells the two apart.
      EXPECT_FALSE(reader.hasError()) << part.toStdString();
    }
  }
  // The user's property keeps its text and its number; the job's numbers come after it.
  const QString own_custom = legal_test::member_text(own, QStringLiteral("docProps/custom.xml"));
  // The match covers the number, the name and the still escaped text together, so renumbering or
  // rewriting the user's property would break it.
  EXPECT_TRUE(own_custom.contains(QStringLiteral("pid=\"7\" name=\"Client\"><vt:lpwstr>Levi &amp; sons<")));
  EXPECT_TRUE(own_custom.contains(QStringLiteral("pid=\"8\" name=\"TolvanReplyJobId\"")));

  // Templates whose custom properties a text search misreads: the mark goes in the
  // root, once, numbered after every other property, and the rest stays as it was.
  const QString head = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">");
  const QString client = QStringLiteral(
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Client\">"
      "<vt:lpwstr>Levi</vt:lpwstr></property>");
  // In the first row the last "</Properties>" in the text lies inside a comment, after the root.
  // In the second, a search for name="..." misses the old mark. In the third there is no closing
  // tag to insert before, so the root has to be opened up.
  const struct {
    const char* name;
    QString custom;
    QString kept;  // text the draft's part still holds
  } templates[] = {
      {"a comment after the root", head + client + QStringLiteral("</Properties><!-- was </Properties> -->"),
       QStringLiteral("<!-- was </Properties> -->")},
      {"an earlier mark in single quotes",
       head + client +
           QStringLiteral(
               "<property fmtid='{D5CDD505-2E9C-101B-9397-08002B2CF9AE}' pid='3' name='TolvanReplyJobId'>"
               "<vt:lpwstr>old job</vt:lpwstr></property>"
               "<property fmtid='{D5CDD505-2E9C-101B-9397-08002B2CF9AE}' pid='4' "
               "name='TolvanReplyJobVersion'>"
               "<vt:lpwstr>1</vt:lpwstr></property></Properties>"),
       client},
      {"a root written empty",
       QStringLiteral("<?xml version=\"1.0\"?><Properties "
                      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"/>"),
       QStringLiteral("<Properties ")},
  };
  // Incremented while the template name is built and then reused for the draft, so template-1.docx
  // yields row-1.docx.
  int row = 0;
  for (const auto& t : templates) {
    SCOPED_TRACE(t.name);
    std::vector<legal_test::Member> members = template_members();
    members.push_back({QStringLiteral("docProps/custom.xml"), t.custom.toUtf8()});
    const QString from = tmp_.filePath(QStringLiteral("template-%1.docx").arg(++row));
    legal_test::write_zip(from, members);
    const QString draft =
        write(from, QStringLiteral("row-%1.docx").arg(row), ReplyJobMark{QStringLiteral("job-r"), 5});
    EXPECT_EQ(read_docx_reply_job(draft), (ReplyJobMark{QStringLiteral("job-r"), 5}));
    const QString custom = legal_test::member_text(draft, QStringLiteral("docProps/custom.xml"));
    EXPECT_TRUE(custom.contains(t.kept)) << custom.toStdString();
    // Read as Word reads it: each property of the root once, with numbers of its own.
    QXmlStreamReader reader(custom);
    // Collected as lists so that duplicates stay visible to the counts and to the set comparison
    // below.
    QStringList names, pids;
    int depth = 0;
    while (!reader.atEnd()) {
      const auto token = reader.readNext();
      // The root is at depth 1 and its properties at depth 2; the value elements inside them are
      // at 3 and are passed over. The depth goes up for start elements only, since the token test
      // comes first.
      if (token == QXmlStreamReader::StartElement && ++depth == 2) {
        names << reader.attributes().value(QStringLiteral("name")).toString();
        pids << reader.attributes().value(QStringLiteral("pid")).toString();
      } else if (token == QXmlStreamReader::EndElement) {
        --depth;
      }
    }
    EXPECT_FALSE(reader.hasError()) << custom.toStdString();
    EXPECT_EQ(names.count(QStringLiteral("TolvanReplyJobId")), 1) << custom.toStdString();
    EXPECT_EQ(names.count(QStringLiteral("TolvanReplyJobVersion")), 1) << custom.toStdString();
    // Turning the list into a set drops repeats, so equal sizes mean that no two properties share
    // a number.
    EXPECT_EQ(QSet<QString>(pids.cbegin(), pids.cend()).size(), pids.size()) << custom.toStdString();
    // The old id must be gone altogether, not just outvoted by a newer property.
    EXPECT_FALSE(custom.contains(QStringLiteral("old job"))) << custom.toStdString();
  }

  // Every other member passes through as it was.
  QMap<QString, QByteArray> before;
  // Compares the original template with second, which is two generations away, so a change that
  // builds up from draft to draft is caught too. The four parts skipped are those that filling the
  // markers or recording a job may change. A name missing from the template looks up as an empty
  // array, so an extra member with content fails as well.
  for (const legal_test::ReadMember& m : legal_test::read_zip(template_path_)) before.insert(m.name, m.data);
  for (const legal_test::ReadMember& m : legal_test::read_zip(second)) {
    if (m.name == QLatin1String("word/document.xml") || m.name == QLatin1String("docProps/custom.xml") ||
        m.name == QLatin1String("[Content_Types].xml") || m.name == QLatin1String("_rels/.rels"))
      continue;
    EXPECT_EQ(m.data, before.value(m.name)) << m.name.toStdString();
  }
}

TEST_F(DocxArchive, TemplateChecks) {
  // Turns the outcome into text that can be compared, with "no error" standing for success. Only
  // ValueError is caught; any other exception leaves the lambda and fails the test.
  auto message_of = [&](const LegalReplyTemplateInput& in) -> QString {
    try {
      service_.generate_reply_document(in);
    } catch (const ValueError& e) {
      return e.message();
    }
    return QStringLiteral("no error");
  };
  const QString out = tmp_.filePath(QStringLiteral("out.docx"));

  LegalReplyTemplateInput in = input(out);
  in.template_path = tmp_.filePath(QStringLiteral("old.doc"));
  // The copy is a real, readable template, so the extension is the only thing left to object to.
  QFile::copy(template_path_, in.template_path);
  EXPECT_EQ(message_of(in), QStringLiteral("Template must be a .docx file"));

  // The extension is right this time, so the request gets as far as the check for the file itself,
  // and the message names the absolute path.
  in.template_path = tmp_.filePath(QStringLiteral("missing.docx"));
  EXPECT_EQ(message_of(in),
            QStringLiteral("Template not found: ") + QFileInfo(in.template_path).absoluteFilePath());

  in.template_path = template_path_;
  // Output equal to template is refused with an error, unlike other existing files, for which a
  // numbered name is chosen.
  in.output_path = template_path_;
  EXPECT_TRUE(message_of(in).startsWith(QStringLiteral("The output must not replace the template")));

  // The extension check ignores case. The output path must be set back here, since the step before
  // pointed it at the template.
  in.template_path = tmp_.filePath(QStringLiteral("CAPS.DOCX"));
  QFile::copy(template_path_, in.template_path);
  in.output_path = out;
  EXPECT_EQ(message_of(in), QStringLiteral("no error"));
  EXPECT_TRUE(QFileInfo::exists(out));
}

// Generation reports a broken template by throwing, while the two reading functions answer with
// false or an empty result, so code that merely inspects candidate files needs no exception
// handling.
TEST_F(DocxArchive, BrokenTemplatesFailWithoutLeavingFiles) {
  const QString out_dir = tmp_.filePath(QStringLiteral("out"));
  LegalReplyTemplateInput in = input(out_dir + QStringLiteral("/r.docx"));

  in.template_path = tmp_.filePath(QStringLiteral("notzip.docx"));
  QFile f(in.template_path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("plain text, not an archive");
  f.close();
  EXPECT_THROW(service_.generate_reply_document(in), TolvanError);
  EXPECT_FALSE(is_structure_template(in.template_path));
  EXPECT_TRUE(read_docx_document_xml(in.template_path).isEmpty());

  // The archive itself is sound here; the bytes ff and fe can never occur in UTF-8, so it is
  // decoding the main part that fails.
  in.template_path = tmp_.filePath(QStringLiteral("badutf8.docx"));
  legal_test::write_zip(in.template_path, {{QStringLiteral("word/document.xml"),
                                            QByteArray("<w:t>[מספר תיק] \xff\xfe</w:t>")}});
  EXPECT_THROW(service_.generate_reply_document(in), ValueError);
  // Reading for the structure test drops the bad bytes instead.
  EXPECT_TRUE(is_structure_template(in.template_path));

  // Passes whether the output directory was never created or was created and left empty, because
  // both list as empty.
  EXPECT_TRUE(files_in(out_dir).isEmpty()) << qPrintable(files_in(out_dir).join(','));
}

// The structure marker stands at the very start of the part, so the refusal comes from the size
// and not from a missing marker.
TEST_F(DocxArchive, HugeMainPartCountsAsNoTemplate) {
  const QString huge = tmp_.filePath(QStringLiteral("huge.docx"));
  QByteArray xml = QStringLiteral("<w:t>[מספר תיק]</w:t>").toUtf8();
  // The padding alone equals the limit, so together with the marker element in front the part is
  // just over it.
  xml.append(QByteArray(MAX_DOCUMENT_XML_BYTES, ' '));
  legal_test::write_zip(huge, {{QStringLiteral("word/document.xml"), xml}});
  // Frees the large buffer before the archive is read back, which keeps peak memory down.
  xml = QByteArray();
  EXPECT_TRUE(read_docx_document_xml(huge).isEmpty());
  EXPECT_FALSE(is_structure_template(huge));
  LegalReplyTemplateInput in = input(tmp_.filePath(QStringLiteral("o.docx")));
  in.template_path = huge;
  EXPECT_THROW(service_.generate_reply_document(in), ValueError);
  EXPECT_FALSE(QFileInfo::exists(tmp_.filePath(QStringLiteral("o.docx"))));
}

// One recognised marker is enough to make a structure template. Brackets or braces alone are not:
// the fourth case is full of such fields and still counts as plain, as does ordinary text.
TEST_F(DocxArchive, StructureTest) {
  struct Case {
    QString body;
    bool structure;
  };
  const std::vector<Case> cases{
      {para(QStringLiteral("[מספר תיק]")), true},
      {para(QStringLiteral("{{party_two}}")), true},
      {para(DATE_MARKER), true},
      {para(QStringLiteral("[מספר זהות] [טל הנתבע] {{file_name}} {{id_number}}")), false},
      {para(QStringLiteral("כתב תגובה מלא")), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own for each case, from s0.docx upwards, so no result can come from an earlier
    // document.
    const QString path = tmp_.filePath(QStringLiteral("s%1.docx").arg(n++));
    legal_test::write_docx(path, c.body);
    EXPECT_EQ(is_structure_template(path), c.structure) << qPrintable(c.body);
  }
  // A missing file and a directory both answer false instead of throwing.
  EXPECT_FALSE(is_structure_template(tmp_.filePath(QStringLiteral("none.docx"))));
  EXPECT_FALSE(is_structure_template(tmp_.path()));
}

namespace {

// Points the resource lookup at another directory for the length of a scope. The variable belongs
// to the whole process, so clearing it in the destructor keeps the change from reaching later
// tests, even when a test leaves early.
class ScopedResourceDir {
 public:
  explicit ScopedResourceDir(const QString& dir) { qputenv("TOLVAN_RESOURCE_DIR", dir.toUtf8()); }
  ~ScopedResourceDir() { qunsetenv("TOLVAN_RESOURCE_DIR"); }
};

}  // namespace

TEST(TemplateResolution, OrderOfChoice) {
  QTemporaryDir tmp;
  // Name and content are chosen separately, because the choice weighs both: how well the file name
  // fits the kind of reply, and whether the text holds a structure marker.
  auto make = [&](const QString& name, bool structure) {
    const QString path = tmp.filePath(name);
    legal_test::write_docx(
        path, para(structure ? QStringLiteral("[שם בית המשפט]") : QStringLiteral("full pleading")));
    return path;
  };
  const QString best_plain = make(QStringLiteral("טיוטת תגובה בית משפט.docx"), false);
  const QString court_structure = make(QStringLiteral("court form.docx"), true);
  const QString unnamed_structure = make(QStringLiteral("form.docx"), true);
  const QString unnamed_plain = make(QStringLiteral("old.docx"), false);
  // This path is never created, so its fitting name must not win it the choice.
  const QString missing = tmp.filePath(QStringLiteral("court missing.docx"));

  // 1. The best-named candidate that is a structure template.
  ReplyTemplateChoice c =
      resolve_legal_reply_template_path({unnamed_structure, court_structure}, QStringLiteral("court"));
  // The matching file is second in the list, so the name outranks the given order.
  EXPECT_EQ(c.path, court_structure);
  EXPECT_FALSE(c.use_placeholder_identity);
  // 2. The best-named one is a full pleading: the next positively named structure template.
  c = resolve_legal_reply_template_path({missing, best_plain, unnamed_structure, court_structure},
                                        QStringLiteral("court"));
  // The missing file and the full pleading are passed over, and the unnamed structure template
  // ahead of it in the list does not win either.
  EXPECT_EQ(c.path, court_structure);
  // 3. The system template of the kind.
  c = resolve_legal_reply_template_path({unnamed_structure, best_plain}, QStringLiteral("Bituach Leumi"));
  // A structure template was offered, but its name does not fit the kind, so the system template
  // comes first. The flag is true when a system template is chosen and false when one of the
  // candidates is.
  EXPECT_EQ(c.path, bundled_template_path(REPLY_TYPE_BITUACH));
  EXPECT_TRUE(c.use_placeholder_identity);
  EXPECT_TRUE(QFileInfo(c.path).isFile());

  QTemporaryDir resources;
  // Must come after step 3, which needs the real system templates. From here the lookup sees an
  // empty directory. Being declared after resources, this object is destroyed first, so the
  // variable is cleared before the directory is deleted.
  ScopedResourceDir scoped(resources.path());
  // 4. Without system templates: the first structure template in the given order.
  c = resolve_legal_reply_template_path({unnamed_plain, unnamed_structure, court_structure},
                                        QStringLiteral("interior"));
  // Both structure templates would do now, and the better-named one is later in the list; for this
  // kind of reply the given order decides.
  EXPECT_EQ(c.path, unnamed_structure);
  EXPECT_FALSE(c.use_placeholder_identity);
  // 5. Only the system court template.
  const QString assets = resources.filePath(QStringLiteral("smart_workspace/assets"));
  QDir().mkpath(assets);
  // Placed where the lookup expects the court template. It is found for an "interior" reply as
  // well, which makes it the fallback across kinds, and found at once, so the earlier absence was
  // not remembered.
  QFile::copy(court_structure, assets + QStringLiteral("/legal_reply_draft_template.docx"));
  c = resolve_legal_reply_template_path({unnamed_plain}, QStringLiteral("interior"));
  EXPECT_EQ(c.path, assets + QStringLiteral("/legal_reply_draft_template.docx"));
  EXPECT_TRUE(c.use_placeholder_identity);
  // 6. Nothing at all.
  QFile::remove(assets + QStringLiteral("/legal_reply_draft_template.docx"));
  try {
    // One candidate exists but is no structure template and the other does not exist, so with the
    // system template removed again nothing is left to choose.
    resolve_legal_reply_template_path({unnamed_plain, missing}, QStringLiteral("court"));
    ADD_FAILURE() << "no error";
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("No reply draft template found. Add a DOCX structure template (with "
                             "caption/title/body markers) or use the system template."));
  }
}

// With true, several parties shrink to the first name plus the Hebrew "and others"; with false the
// names are joined by commas. An empty list gives empty text in both functions, so callers need no
// check of their own.
TEST(PartyListForms, CaptionAndPrimary) {
  EXPECT_EQ(format_party_list({}, true), QString());
  EXPECT_EQ(format_party_list({QStringLiteral("א")}, true), QStringLiteral("א"));
  EXPECT_EQ(format_party_list({QStringLiteral("א"), QStringLiteral("ב")}, true), QStringLiteral("א ואח׳"));
  // The first name already ends in the suffix, so it is not added a second time.
  EXPECT_EQ(format_party_list({QStringLiteral("א ואח׳"), QStringLiteral("ב")}, true),
            QStringLiteral("א ואח׳"));
  EXPECT_EQ(format_party_list({QStringLiteral("א"), QStringLiteral("ב")}, false), QStringLiteral("א, ב"));
  EXPECT_EQ(split_primary_and_extra({}), (std::pair<QString, QString>{}));
  // The first name is trimmed, so " a " becomes "a", and the remaining names are joined into one
  // string.
  EXPECT_EQ(split_primary_and_extra({QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c")}),
            (std::pair<QString, QString>{"a", "b, c"}));
}
