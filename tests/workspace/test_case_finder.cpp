// Find Case: browsing and searching cases, a case's file list, forgetting a case;
// the read-only case file index; registering the subfolders of a container as cases.
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "service_fixture.h"
#include "smart_workspace/application/case_index_provider.h"
#include "smart_workspace/domain/case_markers.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Records what is queued and whether the case row was still there at that moment.
class OrderedOutbox : public CloudSyncOutbox {
 public:
  // Opens its own repository on the store the service uses, so exists() sees the state of the case
  // row at that very moment.
  explicit OrderedOutbox(LocalStore store) : workspaces_(std::move(store)) {}
  bool enabled = true;
  // Id of the case to watch. While it is empty, deletes are recorded but the case row is not
  // looked up.
  QString watched;
  QStringList deletes;
  // Once set it stays set, so a single delete queued too early is enough to fail the test.
  bool queued_while_case_existed = false;
  bool is_enabled() const override { return enabled; }
  void queue_deadline_upsert(const Deadline&, const std::optional<QString>&,
                             const std::optional<QString>&) override {}
  void queue_deadline_delete(const QString& entity_id) override {
    deletes << entity_id;
    // The check has to happen here, during the call. After forget_case returns the row is gone in
    // either order, and the difference could no longer be seen.
    if (!watched.isEmpty() && workspaces_.exists(watched)) queued_while_case_existed = true;
  }
  bool queue_case_upsert(const CaseCatalogEntry&) override { return true; }

 private:
  WorkspaceRepository workspaces_;
};

// Fixture for browsing and searching, with helpers that make a case with an identity and reduce
// hits to their ids.
class Finder : public ServiceTest {
 protected:
  // Opening the folder makes the case, and the identity is added afterwards. The id number is the
  // same for each case made here, so a search cannot tell them apart by it.
  QString identity_case(const QString& relative, const QString& client, const QString& file_number) {
    const QString id = service().open_folder(folder(relative)).workspace.workspace_id();
    ClientIdentity identity;
    identity.client_name = client;
    identity.file_number = file_number;
    identity.id_number = QStringLiteral("0123");
    service().set_client_identity(id, identity, false);
    return id;
  }
  // Keeps the order of the hits, so comparing with a list checks the order as well.
  static QStringList ids(const QList<CaseSearchHit>& hits) {
    QStringList out;
    for (const CaseSearchHit& hit : hits) out << hit.workspace_id;
    return out;
  }
};

TEST_F(Finder, BrowseHidesCasesWithoutAFolderAndSearchFindsThem) {
  const QString cohen = identity_case(QStringLiteral("clients/2024/Cohen v Levi"),
                                      QStringLiteral("Dana Cohen"), QStringLiteral("12-345"));
  const QString moved =
      identity_case(QStringLiteral("clients/2023/Old"), QStringLiteral("Ruth"), QStringLiteral("9"));
  // The folder is renamed on disk without the service, so the case still holds a path at which
  // nothing exists.
  ASSERT_TRUE(QDir().rename(path(QStringLiteral("clients/2023/Old")), path(QStringLiteral("archive"))));
  const QString loose = new_case(QStringLiteral("Around a document"));

  EXPECT_EQ(ids(service().list_cases_for_finder()), QStringList{cohen});
  // The arguments are the limit, the sorting by name and the inclusion of cases without a folder.
  // With the last one set, all three cases come back.
  const QList<CaseSearchHit> all = service().list_cases_for_finder(2000, false, true);
  EXPECT_EQ(all.size(), 3);
  for (const CaseSearchHit& hit : all) {
    EXPECT_EQ(hit.folder_missing, hit.workspace_id != cohen) << qPrintable(hit.name);
    // No document was written into Cohen's folder, yet is_empty is false for it. In this list the
    // flag goes with the missing folder, not with the number of files.
    EXPECT_EQ(hit.is_empty, hit.folder_missing);
  }

  // "12345" and "12-345" both find the file number 12-345, and letter case is ignored. "2024"
  // appears just in the folder path of Cohen's case, so paths are searched too. "dana ruth" finds
  // nothing, because no single case has both words.
  struct Query {
    const char* text;
    QStringList expected;
  } queries[] = {
      {"12345", {cohen}}, {"12-345", {cohen}}, {"dana cohen", {cohen}}, {"DANA", {cohen}}, {"2024", {cohen}},
      {"ruth", {moved}},  {"around", {loose}}, {"dana ruth", {}},       {"   ", {}},
  };
  for (const Query& q : queries)
    EXPECT_EQ(ids(service().search_cases(QString::fromUtf8(q.text))), q.expected) << q.text;
  // A search shows cases without a folder unasked, unlike browsing. The path in the hit is the one
  // stored, not the archive folder to which the files went.
  const QList<CaseSearchHit> found = service().search_cases(QStringLiteral("ruth"));
  ASSERT_EQ(found.size(), 1);
  EXPECT_TRUE(found.first().folder_missing);
  EXPECT_EQ(found.first().folder_path, path(QStringLiteral("clients/2023/Old")));
  // The second argument limits the search to one case. "dana" matches Cohen's case but not this
  // one, so the result is empty.
  EXPECT_TRUE(service().search_cases(QStringLiteral("dana"), loose).isEmpty());
  // The words are lower-cased and split at spaces. An extra token joins them all without
  // separators, giving "telaviv5" beside "tel-aviv" and "5".
  EXPECT_EQ(WorkspaceService::case_query_tokens(QStringLiteral(" Tel-Aviv 5 ")),
            (QStringList{QStringLiteral("tel-aviv"), QStringLiteral("5"), QStringLiteral("telaviv5")}));
}

TEST_F(Finder, SortingByNameIgnoresLetterCaseAndKeepsListOrder) {
  // "Alpha" is opened before "alpha". As the names are equal without letter case, the one opened
  // later has to come first.
  for (const char* name : {"beta", "Alpha", "alpha", "Gamma"})
    service().open_folder(folder(QString::fromUtf8(name) + QStringLiteral("-folder")));
  QStringList names;
  for (const CaseSearchHit& hit : service().list_cases_for_finder(2000, true)) names << hit.name;
  // Newest first among equal names, as the case list gives them.
  EXPECT_EQ(names, (QStringList{QStringLiteral("alpha-folder"), QStringLiteral("Alpha-folder"),
                                QStringLiteral("beta-folder"), QStringLiteral("Gamma-folder")}));
  // Four cases exist, so the limit is what cuts the list to two.
  EXPECT_EQ(service().list_cases_for_finder(2, true).size(), 2);
}

TEST_F(Finder, CaseFileListAndIndex) {
  write_pdf(QStringLiteral("case/linked.pdf"), {QStringLiteral("l")});
  const QString gone = write_pdf(QStringLiteral("case/gone.pdf"), {QStringLiteral("g")});
  write_file(QStringLiteral("case/letter.docx"), "word");
  const QString id = service().open_folder(folder(QStringLiteral("case"))).workspace.workspace_id();
  // Removed after the case was opened, so the link remains without a file. later.pdf is the
  // opposite: written after the opening, a file without a link.
  ASSERT_TRUE(QFile::remove(gone));
  const QString later = write_pdf(QStringLiteral("case/sub/later.pdf"), {QStringLiteral("later")});
  write_pdf(QStringLiteral("case/.hidden.pdf"), {QStringLiteral("h")});

  QMap<QString, CaseFileEntry> entries;
  // Collected in a map, whose keys are sorted, so the check below does not depend on the order the
  // service returns.
  for (const CaseFileEntry& e : service().list_case_files_for_finder(id)) entries.insert(e.name, e);
  EXPECT_EQ(entries.keys(), (QStringList{QStringLiteral("gone.pdf"), QStringLiteral("letter.docx"),
                                         QStringLiteral("linked.pdf"), QStringLiteral("sub/later.pdf")}));
  EXPECT_TRUE(entries[QStringLiteral("linked.pdf")].path &&
              entries[QStringLiteral("linked.pdf")].fingerprint);
  // A linked file that is gone stays in the list, but without a path.
  EXPECT_FALSE(entries[QStringLiteral("gone.pdf")].path);
  EXPECT_EQ(entries[QStringLiteral("sub/later.pdf")].path, later);
  // Listing does not link: the new file has a path and no fingerprint. Its name includes the
  // subfolder, which keeps equal names in different folders apart.
  EXPECT_FALSE(entries[QStringLiteral("sub/later.pdf")].fingerprint);
  EXPECT_TRUE(service().list_case_files_for_finder(QStringLiteral(" ")).isEmpty());

  QStringList pdfs;
  // The flag restricts the index to PDFs. It gives the bare file name, and leaves out gone.pdf,
  // which has no file to offer.
  for (const CaseAttachmentEntry& e : CaseIndexProvider(service()).list_for_case(id, true))
    pdfs << e.display_name;
  EXPECT_EQ(pdfs, (QStringList{QStringLiteral("linked.pdf"), QStringLiteral("later.pdf")}));
  // Without the flag letter.docx is added to the two PDFs, which makes three.
  EXPECT_EQ(CaseIndexProvider(service()).list_for_case(id).size(), 3);
}

TEST_F(Finder, ForgettingACaseDeletesLocallyFirstAndLeavesTheDisk) {
  for (const bool sync_on : {true, false}) {
    auto outbox = std::make_shared<OrderedOutbox>(store());
    outbox->enabled = sync_on;
    WorkspaceServiceParts parts;
    parts.store = store();
    parts.cloud_sync_service = outbox;
    // This local service hides the fixture's service() inside the loop, because the outbox has to
    // be passed in when the service is built. Both rounds share one store, hence the separate
    // folders "on" and "off".
    WorkspaceService service(std::move(parts));
    const QString root = folder(sync_on ? QStringLiteral("on") : QStringLiteral("off"));
    write_pdf((sync_on ? QStringLiteral("on") : QStringLiteral("off")) + QStringLiteral("/doc.pdf"),
              {QStringLiteral("d")});
    const QString id = service.open_folder(root).workspace.workspace_id();
    service.add_deadline(id, QStringLiteral("Hearing"), UtcTime::from_parts(2030, 1, 1));
    service.add_deadline(id, QStringLiteral("Reply"), UtcTime::from_parts(2030, 2, 1));
    const Deadline done = service.add_deadline(id, QStringLiteral("Filed"), UtcTime::from_parts(2030, 3, 1));
    // One of the three deadlines is marked done, so two count as open. All three must still be
    // deleted for the cloud below.
    service.toggle_deadline(done.deadline_id);
    EXPECT_EQ(service.count_open_deadlines_for_case(id), 2);
    // Starts the record afresh, and the case is watched from here on, so that just the deletes
    // made by forget_case are judged.
    outbox->deletes.clear();
    outbox->watched = id;

    EXPECT_TRUE(service.forget_case(id));
    EXPECT_FALSE(service.get_workspace(id));
    EXPECT_TRUE(service.list_workspace_documents(id).isEmpty());
    EXPECT_FALSE(outbox->queued_while_case_existed);
    // Three deadlines, the finished one included, and the catalog entry of the case make four.
    // With syncing off nothing may be queued.
    EXPECT_EQ(outbox->deletes.size(), sync_on ? 4 : 0);
    if (sync_on) {
      // The entry of the case itself has to come after those of its deadlines.
      EXPECT_EQ(outbox->deletes.last(), CASE_CATALOG_ENTITY_PREFIX + id);
    }
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/doc.pdf")));
    // The folder is left entirely alone, so its marker still names the case that was forgotten.
    EXPECT_EQ(read_case_marker_workspace_id(root), id);

    // The folder comes back as a new case; its marker follows.
    const QString again = service.open_folder(root).workspace.workspace_id();
    EXPECT_NE(again, id);
    EXPECT_EQ(read_case_marker_workspace_id(root), again);
    // A blank or unknown id is answered with false and no exception.
    EXPECT_FALSE(service.forget_case(QStringLiteral("  ")));
    EXPECT_FALSE(service.forget_case(QStringLiteral("no-such-case")));
  }
}

// Fixture for registering subfolders as cases, with helpers that read the nested variant maps the
// service returns.
class ContainerImport : public ServiceTest {
 protected:
  // An absent name gives an empty map, in which a "does not contain" check would pass by itself.
  // Pair such a check with one for a value that must be there.
  static QVariantMap item_named(const QVariantMap& preview, const QString& name) {
    for (const QVariant& v : preview.value(QStringLiteral("items")).toList())
      if (v.toMap().value(QStringLiteral("name")).toString() == name) return v.toMap();
    return {};
  }
  // Turns each entry into its folder name, with ":" and the reason added where there is one, such
  // as "A:already_registered". The result is sorted, so the order in which the service works does
  // not matter.
  static QStringList names(const QVariantMap& result, const char* list) {
    QStringList out;
    for (const QVariant& v : result.value(QString::fromUtf8(list)).toList()) {
      const QVariantMap m = v.toMap();
      out << QFileInfo(m.value(QStringLiteral("path")).toString()).fileName() +
                 (m.contains(QStringLiteral("reason"))
                      ? QStringLiteral(":") + m.value(QStringLiteral("reason")).toString()
                      : QString());
    }
    out.sort();
    return out;
  }
};

TEST_F(ContainerImport, RegistersNewSubfoldersAndReportsTheRest) {
  const QString a = service().open_folder(folder(QStringLiteral("office/A"))).workspace.workspace_id();
  folder(QStringLiteral("office/b"));
  folder(QStringLiteral("office/C"));
  folder(QStringLiteral("office/.trash"));
  write_file(QStringLiteral("office/file.pdf"), "not a folder");

  const QVariantMap preview = service().preview_case_roots_in_container(path(QStringLiteral("office")));
  EXPECT_FALSE(preview.contains(QStringLiteral("error")));
  EXPECT_FALSE(preview.value(QStringLiteral("parent_is_case")).toBool());
  QStringList order;
  for (const QVariant& v : preview.value(QStringLiteral("items")).toList())
    order << v.toMap().value(QStringLiteral("name")).toString();
  // Names are ordered without regard to letter case, so "b" comes before "C". Hidden folders are
  // shown with a reason, while file.pdf, being no folder, does not appear.
  EXPECT_EQ(order, (QStringList{QStringLiteral(".trash"), QStringLiteral("A"), QStringLiteral("b"),
                                QStringLiteral("C")}));
  const QVariantMap registered = item_named(preview, QStringLiteral("A"));
  EXPECT_TRUE(registered.value(QStringLiteral("already_registered")).toBool());
  EXPECT_EQ(registered.value(QStringLiteral("workspace_id")).toString(), a);
  EXPECT_EQ(item_named(preview, QStringLiteral(".trash")).value(QStringLiteral("skip_reason")),
            QStringLiteral("hidden"));
  EXPECT_TRUE(item_named(preview, QStringLiteral("b")).value(QStringLiteral("selectable")).toBool());
  EXPECT_FALSE(item_named(preview, QStringLiteral("b")).contains(QStringLiteral("skip_reason")));

  // A selected path that is not selectable, or not there, is ignored.
  const QVariantMap picked = service().register_case_roots_from_container(
      path(QStringLiteral("office")),
      QStringList{path(QStringLiteral("office/b")), path(QStringLiteral("elsewhere"))});
  EXPECT_EQ(names(picked, "created"), QStringList{QStringLiteral("b")});
  // With a selection given, the folders left out of it are not reported as skipped. Without one,
  // as in the next call, the rest are listed with their reasons.
  EXPECT_TRUE(names(picked, "skipped").isEmpty());

  const QVariantMap result = service().register_case_roots_from_container(path(QStringLiteral("office")));
  EXPECT_FALSE(result.contains(QStringLiteral("error")));
  EXPECT_EQ(names(result, "created"), QStringList{QStringLiteral("C")});
  // b was created by the call before, so it is now among the registered ones. Repeating an import
  // is therefore harmless: it creates just what is still new.
  EXPECT_EQ(names(result, "skipped"),
            (QStringList{QStringLiteral(".trash:hidden"), QStringLiteral("A:already_registered"),
                         QStringLiteral("b:already_registered")}));
  // A, b and C: one opened directly and two made by the import.
  EXPECT_EQ(WorkspaceRepository(store()).list_all().size(), 3);
}

TEST_F(ContainerImport, ContainerThatIsACaseRegistersNothing) {
  service().open_folder(folder(QStringLiteral("case")));
  folder(QStringLiteral("case/x"));
  folder(QStringLiteral("case/.hidden"));
  const QVariantMap preview = service().preview_case_roots_in_container(path(QStringLiteral("case")));
  EXPECT_TRUE(preview.value(QStringLiteral("parent_is_case")).toBool());
  EXPECT_EQ(item_named(preview, QStringLiteral("x")).value(QStringLiteral("skip_reason")),
            QStringLiteral("parent_is_case"));
  // The hidden folder keeps its own reason, which takes precedence over the container being a
  // case.
  EXPECT_EQ(item_named(preview, QStringLiteral(".hidden")).value(QStringLiteral("skip_reason")),
            QStringLiteral("hidden"));
  const QVariantMap result = service().register_case_roots_from_container(path(QStringLiteral("case")));
  // A container that is itself a case stops the whole import with an error, rather than skipping
  // its folders one at a time.
  EXPECT_EQ(result.value(QStringLiteral("error")), QStringLiteral("parent_is_case"));
  EXPECT_TRUE(result.value(QStringLiteral("created")).toList().isEmpty());
  EXPECT_EQ(WorkspaceRepository(store()).list_all().size(), 1);

  // A container deeper inside the case: its subfolders open the enclosing case.
  folder(QStringLiteral("case/inner/p"));
  const QVariantMap nested = service().register_case_roots_from_container(path(QStringLiteral("case/inner")));
  // case/inner is not a case root, so no error is raised. Opening p leads to the enclosing case
  // instead of a new one, which is reported as skipped, and the number of cases stays at one.
  EXPECT_EQ(names(nested, "skipped"), QStringList{QStringLiteral("p:resolved_to_parent")});
  EXPECT_EQ(WorkspaceRepository(store()).list_all().size(), 1);

  EXPECT_EQ(
      service().preview_case_roots_in_container(path(QStringLiteral("none"))).value(QStringLiteral("error")),
      QStringLiteral("not_a_folder"));
}

TEST_F(ContainerImport, TooManyCandidatesCreateNothing) {
  // Makes f000 to f200, which is 201 folders and one more than allowed.
  for (int i = 0; i < 201; ++i) folder(QStringLiteral("many/f%1").arg(i, 3, 10, QLatin1Char('0')));
  const QVariantMap result = service().register_case_roots_from_container(path(QStringLiteral("many")));
  EXPECT_EQ(result.value(QStringLiteral("error")), QStringLiteral("too_many"));
  EXPECT_EQ(result.value(QStringLiteral("count")).toInt(), 201);
  EXPECT_EQ(result.value(QStringLiteral("max_cases")).toInt(), 200);
  // The limit is checked before anything is created: the result is no case at all, not the first
  // 200.
  EXPECT_TRUE(WorkspaceRepository(store()).list_all().isEmpty());
}

}  // namespace
