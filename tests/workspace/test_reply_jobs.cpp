// Reply jobs pulled by cloud sync: found case, Word draft in the case folder, the
// ready list and the completed job; never a draft in a case the job did not name,
// and one draft per job however many runs see it.
#include <QDir>
#include <QFileInfo>
#include <thread>

#include "cloud_sync_fixture.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/prepare_legal_reply_processor.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "support/pdf_builder.h"

using namespace sw;
using namespace sw::testing;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

class ReplyJobs : public CloudSyncTest {
 protected:
  void SetUp() override {
    CloudSyncTest::SetUp();
    WorkspaceServiceParts parts;
    parts.store = store();
    service_ = std::make_shared<WorkspaceService>(std::move(parts));
    // The jobs' pseudo-case, which the import makes before it stores a job's deadline.
    Workspace jobs = Workspace::create(u("Jobs"), PREPARE_LEGAL_REPLY_WORKSPACE_ID);
    WorkspaceRepository(store()).save(jobs);
    // The outside service answers on loopback for every test.
    server_.on("POST", "/ai/v1/chat/completions", [](const RecordedRequest&) {
      return ScriptedResponse::json(200, QByteArray(R"({"choices":[{"message":{"content":"AI BODY"}}]})"));
    });
  }
  // A case bound to a folder that holds one PDF.
  QString case_with_folder(const QString& folder_name, const QString& client = QString()) {
    const QString folder = path(u("cases/") + folder_name);
    QDir().mkpath(folder);
    testpdf::PageSpec page;
    page.lines = {u("claim")};
    testpdf::PdfBuilder().page(page).write(folder + u("/claim.pdf"));
    const QString id = service_->open_folder(folder).workspace.workspace_id();
    if (!client.isEmpty()) {
      ClientIdentity identity;
      identity.client_name = client;
      identity.file_number = u("555-1");
      service_->set_client_identity(id, identity, false);
    }
    return id;
  }
  std::unique_ptr<PrepareLegalReplyProcessor> processor() {
    PrepareLegalReplyProcessorParts parts;
    parts.store = store();
    parts.workspace_service = service_;
    parts.ai_agent = std::make_shared<LegalReplyAiAgent>(u("k"), server_.origin() + u("/ai/v1"));
    parts.now = [] { return QDateTime(QDate(2025, 3, 1), QTime(10, 30)); };
    return std::make_unique<PrepareLegalReplyProcessor>(std::move(parts));
  }
  // A sync of this desktop against the fake service that drafts the jobs it imports.
  CloudSyncServiceParts sync_parts() {
    CloudSyncServiceParts parts;
    parts.store = store();
    parts.client = std::make_shared<WorkspaceCloudClient>(server_.origin(), kPrefix, 5000);
    parts.token_provider = [] { return std::optional<QJsonValue>(QJsonValue(kToken)); };
    parts.reply_jobs = [this](const LocalStore&) -> std::unique_ptr<ReplyJobProcessor> {
      return processor();
    };
    return parts;
  }
  QList<LegalReplyReadyItem> ready_items() {
    return LegalReplyReadyStore::for_database(store().database_path()).read_all();
  }
  static QJsonObject job(const QString& id, const QString& workspace_id, const QString& query) {
    return QJsonObject{{"entity_id", id},
                       {"title", "Prepare reply: answer"},
                       {"source", "prepare_legal_reply"},
                       {"workspace_id", workspace_id},
                       {"case_query", query},
                       {"request_title", u("תגובה לבקשה לארכה")},
                       {"request_details", u("לבקש דחייה")}};
  }
  QStringList docx_in(const QString& folder_name) {
    return QDir(path(u("cases/") + folder_name)).entryList({u("*.docx")}, QDir::Files);
  }

  std::shared_ptr<WorkspaceService> service_;
};

TEST_F(ReplyJobs, AJobFromASyncRunEndsAsAReadyDraftAndACompletedDeadline) {
  const QString case_id = case_with_folder(u("Lease dispute"), u("Dana Cohen"));
  CloudSyncService sync(sync_parts());
  ASSERT_TRUE(sync.enable());
  const QJsonObject item{{"entity_id", "job-1"},
                         {"title", "Prepare reply: answer"},
                         {"due_at", "2025-03-05T09:00:00+00:00"},
                         {"payload", job(u("job-1"), PREPARE_LEGAL_REPLY_WORKSPACE_ID, u("lease dispute"))}};
  route("GET", "/deadlines", [item](const RecordedRequest&) {
    return json(200, {{"items", QJsonArray{item}}});
  });
  // This desktop is the first to claim the job.
  route("POST", "/reply-jobs/claim", [](const RecordedRequest& r) {
    const QString action = r.json().object().value("action").toString();
    return json(200, action == "claim" ? QJsonObject{{"claimed", true}} : QJsonObject{{"ok", true}});
  });

  const QJsonObject result = sync.import_open_deadlines_from_cloud();
  EXPECT_EQ(result.value("legal_replies").toInt(), 1);
  EXPECT_EQ(docx_in(u("Lease dispute")), QStringList{u("תגובה_20250301_1030.docx")});
  const QList<LegalReplyReadyItem> items = ready_items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_TRUE(items[0].is_ready());
  EXPECT_EQ(items[0].job_id, u("job-1"));
  EXPECT_EQ(items[0].workspace_id, case_id);
  EXPECT_EQ(items[0].case_name, u("Lease dispute"));
  EXPECT_TRUE(items[0].used_ai);
  const QString xml = read_docx_document_xml(items[0].file_path);
  EXPECT_TRUE(xml.contains(u("AI BODY")));
  EXPECT_TRUE(xml.contains(u("Dana Cohen"))) << "the case's party in the caption";
  const auto deadline = DeadlineRepository(store()).get(u("job-1"));
  ASSERT_TRUE(deadline);
  EXPECT_TRUE(deadline->is_completed);
  bool linked = false;
  for (const WorkspaceDocument& d : service_->list_workspace_documents(case_id))
    linked = linked || d.display_name == QFileInfo(items[0].file_path).fileName();
  EXPECT_TRUE(linked);
  // The request sent the job's own words to the service.
  const auto asks = server_.requests_to(u("/ai/v1/chat/completions"));
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(asks[0]
                  .json()
                  .object()
                  .value("messages")
                  .toArray()[1]
                  .toObject()
                  .value("content")
                  .toString()
                  .contains(u("לבקש דחייה")));

  QStringList actions;
  for (const RecordedRequest& r : server_.requests_to(kPrefix + u("/reply-jobs/claim")))
    actions << r.json().object().value("action").toString();
  EXPECT_EQ(actions, (QStringList{u("claim"), u("drafted")}));

  // The server still lists the job: it is not drafted again.
  EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), 0);
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 1);
  EXPECT_EQ(ready_items().size(), 1);
}

// A "drafted" report lost on the way goes again at the next runs until the service
// has it; a claim taken over from a desktop that drafted but never reported finds
// that desktop's draft in the case folder and drafts nothing.
TEST_F(ReplyJobs, ALostReportIsSentAgainAndATakenOverJobIsNotDraftedTwice) {
  case_with_folder(u("Lease dispute"));
  CloudSyncService sync(sync_parts());
  ASSERT_TRUE(sync.enable());
  auto listed = std::make_shared<QJsonArray>();
  route("GET", "/deadlines", [listed](const RecordedRequest&) { return json(200, {{"items", *listed}}); });
  auto earlier_draft = std::make_shared<QString>();
  auto reports = std::make_shared<int>(0);
  route("POST", "/reply-jobs/claim", [earlier_draft, reports](const RecordedRequest& r) {
    const QJsonObject body = r.json().object();
    if (body.value("action").toString() == "claim") {
      QJsonObject answer{{"claimed", true}};
      if (!earlier_draft->isEmpty()) answer.insert("earlier_draft_name", *earlier_draft);
      return json(200, answer);
    }
    // The first report is lost: the service never has it.
    return ++*reports == 1 ? json(503, {{"error", "unavailable"}}) : json(200, {{"ok", true}});
  });
  auto actions = [this](const QString& job_id) {
    QStringList out;
    for (const RecordedRequest& r : server_.requests_to(kPrefix + u("/reply-jobs/claim")))
      if (r.json().object().value("job_id").toString() == job_id)
        out << r.json().object().value("action").toString();
    return out;
  };
  auto list = [&](const QString& job_id) {
    *listed = QJsonArray{
        QJsonObject{{"entity_id", job_id},
                    {"title", "Prepare reply: answer"},
                    {"due_at", "2025-03-05T09:00:00+00:00"},
                    {"payload", job(job_id, PREPARE_LEGAL_REPLY_WORKSPACE_ID, u("lease dispute"))}}};
  };

  list(u("job-1"));
  EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), 1);
  EXPECT_EQ(actions(u("job-1")), (QStringList{u("claim"), u("drafted")}));
  // The service still lists the job; the report goes again, once more, then no more.
  for (int run = 0; run < 2; ++run) sync.import_open_deadlines_from_cloud();
  EXPECT_EQ(actions(u("job-1")), (QStringList{u("claim"), u("drafted"), u("drafted")}));
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 1);

  // Another desktop held the claim of job-2 and wrote its draft (a folder both see),
  // then never reported: this desktop takes the lapsed claim over.
  const QString theirs = u("תגובה_20250301_1015.docx");
  QFile::copy(path(u("cases/Lease dispute/")) + docx_in(u("Lease dispute")).first(),
              path(u("cases/Lease dispute/")) + theirs);
  *earlier_draft = theirs;
  list(u("job-2"));
  EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), 0);
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 2);
  EXPECT_EQ(actions(u("job-2")), (QStringList{u("claim"), u("drafted")}));
  const auto done = DeadlineRepository(store()).get(u("job-2"));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->is_completed);
}

TEST_F(ReplyJobs, ACaseIsTakenOnlyWhenTheQueryNamesIt) {
  // "Cohen" finds this case through its client, but neither its name nor its folder says so.
  case_with_folder(u("Lease dispute"), u("Dana Cohen"));
  const QString named = case_with_folder(u("Cohen family"));
  struct Case {
    const char* name;
    QString workspace_id;
    const char* query;
    const char* error;  // nullptr: drafted
  } cases[] = {
      {"client only", PREPARE_LEGAL_REPLY_WORKSPACE_ID, "Dana", "Case not found for: Dana"},
      {"no hit", PREPARE_LEGAL_REPLY_WORKSPACE_ID, "Nobody", "Case not found for: Nobody"},
      {"empty query", PREPARE_LEGAL_REPLY_WORKSPACE_ID, "", "Case not found for: (empty query)"},
      {"unknown id, empty query", u("no-such-case"), "", "Case not found for: (empty query)"},
      {"folder name", PREPARE_LEGAL_REPLY_WORKSPACE_ID, "cohen FAMILY", nullptr},
      {"real case id", named, "", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString id = u("job-") + QString::number(++n);
    const auto written = processor()->process_imported_payload(job(id, c.workspace_id, u(c.query)));
    const LegalReplyReadyItem item = ready_items().first();
    EXPECT_EQ(item.job_id, id) << c.name;
    EXPECT_EQ(item.error, c.error ? u(c.error) : QString()) << c.name;
    EXPECT_EQ(written.has_value(), c.error == nullptr) << c.name;
    if (written) {
      EXPECT_EQ(item.workspace_id, named) << c.name;
    }
  }
  EXPECT_TRUE(docx_in(u("Lease dispute")).isEmpty()) << "no reply in a case the job did not name";
}

TEST_F(ReplyJobs, FailedJobsAreCompletedAndQueued) {
  const QString id = case_with_folder(u("Gone"));
  QDir(path(u("cases/Gone"))).removeRecursively();
  for (const char* job_id : {"a", "b"}) {
    Deadline d;
    d.deadline_id = u(job_id);
    d.workspace_id = QString::fromUtf8(job_id) == u("a") ? id : PREPARE_LEGAL_REPLY_WORKSPACE_ID;
    d.title = u("הכן תגובה: תגובה — Nowhere");
    d.due_at = UtcTime::from_parts(2025, 4, 1, 9, 0, 0);
    DeadlineRepository(store()).save(d);
  }
  auto sync = enabled_service();
  EXPECT_TRUE(processor()->process_open_jobs().isEmpty());
  QMap<QString, QString> errors;
  for (const LegalReplyReadyItem& item : ready_items()) errors[item.job_id] = item.error;
  EXPECT_TRUE(errors.value(u("a")).startsWith(u("Failed to create DOCX: ")))
      << errors.value(u("a")).toStdString();
  EXPECT_EQ(errors.value(u("b")), u("Case not found for: Nowhere"));
  for (const char* job_id : {"a", "b"}) EXPECT_TRUE(DeadlineRepository(store()).get(u(job_id))->is_completed);
  EXPECT_GE(count_status(u("pending")), 2);
}

TEST_F(ReplyJobs, TwoRunsSeeingOneJobWriteOneDraft) {
  case_with_folder(u("Lease dispute"));
  // The job's deadline stored locally, as the import does before it calls the processor.
  Deadline d;
  d.deadline_id = u("job-twice");
  d.workspace_id = PREPARE_LEGAL_REPLY_WORKSPACE_ID;
  d.title = u("Prepare reply: answer — Lease dispute");
  d.due_at = UtcTime::from_parts(2025, 4, 1, 9, 0, 0);
  DeadlineRepository(store()).save(d);

  const QJsonObject payload = job(u("job-twice"), PREPARE_LEGAL_REPLY_WORKSPACE_ID, u("Lease dispute"));
  std::vector<std::thread> runs;
  std::atomic<int> drafts{0};
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&, i] {
      auto p = processor();
      if (i % 2 ? p->process_imported_payload(payload).has_value() : !p->process_open_jobs().isEmpty())
        ++drafts;
    });
  for (auto& t : runs) t.join();
  EXPECT_EQ(drafts.load(), 1);
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 1);
  EXPECT_EQ(ready_items().size(), 1);
}

TEST_F(ReplyJobs, OpenLocalJobsAreSplitAndLimited) {
  struct Case {
    const char* title;
    const char* request;
    const char* query;
  } titles[] = {
      {"הכן תגובה:  בקשה לארכה — Lease  ", "בקשה לארכה", "Lease"},
      {"Draft reply: answer - Lease - second", "answer", "Lease - second"},
      {"حضّر رد: رد", "رد", ""},
      {" Prepare reply: x", "", ""},
      {"Nothing: x", "", ""},
  };
  for (const Case& c : titles) {
    const auto [request, query] = split_local_job_title(u(c.title));
    EXPECT_EQ(request, u(c.request)) << c.title;
    EXPECT_EQ(query, u(c.query)) << c.title;
  }

  case_with_folder(u("Lease"));
  for (int i = 0; i < 25; ++i) {
    Deadline d;
    d.deadline_id = u("open-") + QString::number(i);
    d.workspace_id = PREPARE_LEGAL_REPLY_WORKSPACE_ID;
    d.title = u("Prepare reply: answer — Lease");
    d.due_at = UtcTime::from_parts(2025, 4, 1, 9, i, 0);
    DeadlineRepository(store()).save(d);
  }
  EXPECT_EQ(processor()->process_open_jobs().size(), 20);
  EXPECT_EQ(processor()->process_open_jobs().size(), 5);
  // Same minute: every draft gets its own name, none replaced.
  EXPECT_EQ(docx_in(u("Lease")).size(), 25);
}

}  // namespace
