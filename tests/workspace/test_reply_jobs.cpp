// Reply jobs pulled by cloud sync: found case, Word draft in the case folder, the
// ready list and the completed job; never a draft in a case the job did not name,
// and one draft per job however many runs see it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <thread>

#include "cloud_sync_fixture.h"
#include "smart_workspace/application/legal_docx_template_service.h"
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

// Runs reply jobs against a real local store and a loopback server that plays both the cloud and
// the AI service. A job reaches the processor in one of three ways: through a sync import of the
// listed deadlines, as a payload handed over directly, or as an open deadline already in the
// store. The outcome is then read back from the places a user would meet it: the .docx files in
// the case folder, the ready list and the deadline's completed flag. The clock stands still at one
// minute, so drafts of different jobs need more than the time to get different names.
QString u(const char* text) { return QString::fromUtf8(text); }

class ReplyJobs : public CloudSyncTest {
 protected:
  // The base fixture goes first, because the rest of the set-up already uses its store and server.
  void SetUp() override {
    CloudSyncTest::SetUp();
    WorkspaceServiceParts parts;
    parts.store = store();
    service_ = std::make_shared<WorkspaceService>(std::move(parts));
    // The jobs' pseudo-case, which the import makes before it stores a job's deadline.
    Workspace jobs = Workspace::create(u("Jobs"), PREPARE_LEGAL_REPLY_WORKSPACE_ID);
    // Saved through the repository rather than the service, since this case has a fixed id and no
    // folder of its own.
    WorkspaceRepository(store()).save(jobs);
    // The outside service answers on loopback for every test.
    server_.on("POST", "/ai/v1/chat/completions", [](const RecordedRequest&) {
      // The reply has the shape of a chat completion. Its text, AI BODY, is what the first test
      // looks for inside the written document.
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
    // Opening the folder makes the case and ties it to the folder. The case takes the folder's
    // name, which is what a job's query is later matched against.
    const QString id = service_->open_folder(folder).workspace.workspace_id();
    // Without a client the identity is left unset, so the case can be found by its name or folder
    // only.
    if (!client.isEmpty()) {
      ClientIdentity identity;
      identity.client_name = client;
      identity.file_number = u("555-1");
      service_->set_client_identity(id, identity, false);
    }
    return id;
  }
  // Each call builds a new processor over the same store and service. Tests that run several
  // threads give each thread its own, and the drafts still meet in one store.
  std::unique_ptr<PrepareLegalReplyProcessor> processor() {
    PrepareLegalReplyProcessorParts parts;
    parts.store = store();
    parts.workspace_service = service_;
    parts.ai_agent = std::make_shared<LegalReplyAiAgent>(u("k"), server_.origin() + u("/ai/v1"));
    // A fixed clock makes names predictable: 1 March 2025 at 10:30 gives drafts that begin with
    // the word for reply and then _20250301_1030_.
    parts.now = [] { return QDateTime(QDate(2025, 3, 1), QTime(10, 30)); };
    return std::make_unique<PrepareLegalReplyProcessor>(std::move(parts));
  }
  // A sync of this desktop against the fake service that drafts the jobs it imports.
  CloudSyncServiceParts sync_parts() {
    CloudSyncServiceParts parts;
    parts.store = store();
    parts.client = std::make_shared<WorkspaceCloudClient>(server_.origin(), kPrefix, 5000);
    parts.token_provider = [] { return std::optional<QJsonValue>(QJsonValue(kToken)); };
    // The store handed in is ignored, as processor() takes the fixture's, which is the same one
    // given to the sync above. The lambda holds this, so a sync made from these parts must not
    // outlive the fixture.
    parts.reply_jobs = [this](const LocalStore&) -> std::unique_ptr<ReplyJobProcessor> {
      return processor();
    };
    return parts;
  }
  // The list is found through the database path, so it shows what any processor on this store has
  // written, whichever object wrote it.
  QList<LegalReplyReadyItem> ready_items() {
    return LegalReplyReadyStore::for_database(store().database_path()).read_all();
  }
  // Builds a job's payload. The case is named either by workspace_id or, when that is the
  // pseudo-case, by the query; the tests vary these two. The request details are the words the
  // first test expects to see in the AI request.
  static QJsonObject job(const QString& id, const QString& workspace_id, const QString& query) {
    return QJsonObject{{"entity_id", id},
                       {"title", "Prepare reply: answer"},
                       {"source", "prepare_legal_reply"},
                       {"workspace_id", workspace_id},
                       {"case_query", query},
                       {"request_title", u("תגובה לבקשה לארכה")},
                       {"request_details", u("לבקש דחייה")}};
  }
  // Looks at the top level of the folder only. A draft moved into a subfolder is not counted.
  QStringList docx_in(const QString& folder_name) {
    return QDir(path(u("cases/") + folder_name)).entryList({u("*.docx")}, QDir::Files);
  }

  std::shared_ptr<WorkspaceService> service_;
};

// Follows one job through import, claim, drafting and report, then imports the same list again.
TEST_F(ReplyJobs, AJobFromASyncRunEndsAsAReadyDraftAndACompletedDeadline) {
  const QString case_id = case_with_folder(u("Lease dispute"), u("Dana Cohen"));
  CloudSyncService sync(sync_parts());
  ASSERT_TRUE(sync.enable());
  // The query is in lower case while the folder is called Lease dispute, so the match must ignore
  // case. The payload points at the pseudo-case, which leaves the query as the only way to the
  // real one.
  const QJsonObject item{{"entity_id", "job-1"},
                         {"title", "Prepare reply: answer"},
                         {"due_at", "2025-03-05T09:00:00+00:00"},
                         {"payload", job(u("job-1"), PREPARE_LEGAL_REPLY_WORKSPACE_ID, u("lease dispute"))}};
  route("GET", "/deadlines", [item](const RecordedRequest&) {
    return json(200, {{"items", QJsonArray{item}}});
  });
  // This desktop is the first to claim the job.
  route("POST", "/reply-jobs/claim", [](const RecordedRequest& r) {
    // One route serves both calls of the exchange: the claim before drafting and the drafted
    // report after it. The action field tells them apart.
    const QString action = r.json().object().value("action").toString();
    return json(200, action == "claim" ? QJsonObject{{"claimed", true}} : QJsonObject{{"ok", true}});
  });

  // The legal_replies count is the number of drafts written by this run, so it is 1 here and 0
  // when the same job is listed again below.
  const QJsonObject result = sync.import_open_deadlines_from_cloud();
  EXPECT_EQ(result.value("legal_replies").toInt(), 1);
  const QStringList drafts = docx_in(u("Lease dispute"));
  // An assertion that stops the test, as the next line reads the first entry.
  ASSERT_EQ(drafts.size(), 1);
  EXPECT_TRUE(drafts[0].startsWith(u("תגובה_20250301_1030_"))) << drafts[0].toStdString();
  const QList<LegalReplyReadyItem> items = ready_items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_TRUE(items[0].is_ready());
  EXPECT_EQ(items[0].job_id, u("job-1"));
  // The job arrived under the pseudo-case's id; the ready item must carry the id of the case that
  // the query led to.
  EXPECT_EQ(items[0].workspace_id, case_id);
  EXPECT_EQ(items[0].case_name, u("Lease dispute"));
  EXPECT_TRUE(items[0].used_ai);
  const QString xml = read_docx_document_xml(items[0].file_path);
  EXPECT_TRUE(xml.contains(u("AI BODY")));
  EXPECT_TRUE(xml.contains(u("Dana Cohen"))) << "the case's party in the caption";
  // The imported deadline is stored under the job's entity_id.
  const auto deadline = DeadlineRepository(store()).get(u("job-1"));
  ASSERT_TRUE(deadline);
  EXPECT_TRUE(deadline->is_completed);
  // The draft must also be listed among the case's documents, under its file name, and not merely
  // lie in the folder.
  bool linked = false;
  for (const WorkspaceDocument& d : service_->list_workspace_documents(case_id))
    linked = linked || d.display_name == QFileInfo(items[0].file_path).fileName();
  EXPECT_TRUE(linked);
  // The request sent the job's own words to the service.
  const auto asks = server_.requests_to(u("/ai/v1/chat/completions"));
  ASSERT_EQ(asks.size(), 1u);
  // The second message of the request carries the job's details as set in job().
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
  // Recorded requests carry the service prefix, whereas route() was given the path without it.
  for (const RecordedRequest& r : server_.requests_to(kPrefix + u("/reply-jobs/claim")))
    actions << r.json().object().value("action").toString();
  // The order matters: the job is claimed before anything is written and reported only once the
  // draft exists.
  EXPECT_EQ(actions, (QStringList{u("claim"), u("drafted")}));

  // The server still lists the job: it is not drafted again.
  EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), 0);
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 1);
  EXPECT_EQ(ready_items().size(), 1);
}

// A "drafted" report lost on the way goes again at the next runs until the service
// has it, however often it is lost. A claim taken over from a desktop that never
// reported finds that desktop's draft of the job and drafts nothing; a file of the
// name the service gives that does not record this job (another job's draft of the
// same minute, a draft that records none) is no draft of it, and the job is drafted.
TEST_F(ReplyJobs, ALostReportIsSentAgainAndATakenOverJobIsNotDraftedTwice) {
  case_with_folder(u("Lease dispute"));
  CloudSyncService sync(sync_parts());
  ASSERT_TRUE(sync.enable());
  // The handlers share these values with the test, so the test can change what the server lists,
  // names or loses between runs without setting up the routes again.
  auto listed = std::make_shared<QJsonArray>();
  route("GET", "/deadlines", [listed](const RecordedRequest&) { return json(200, {{"items", *listed}}); });
  auto earlier_draft = std::make_shared<QString>();
  auto to_lose = std::make_shared<int>(0);
  route("POST", "/reply-jobs/claim", [earlier_draft, to_lose](const RecordedRequest& r) {
    const QJsonObject body = r.json().object();
    // A claim is granted each time. The name of an earlier draft goes along only when one is set,
    // which is not the case in the lost-report rounds.
    if (body.value("action").toString() == "claim") {
      QJsonObject answer{{"claimed", true}};
      if (!earlier_draft->isEmpty()) answer.insert("earlier_draft_name", *earlier_draft);
      return json(200, answer);
    }
    // A lost report: the service never has it.
    if (*to_lose > 0) {
      // Counts down the reports still to be lost; at zero the next report is accepted.
      --*to_lose;
      return json(503, {{"error", "unavailable"}});
    }
    return json(200, {{"ok", true}});
  });
  // The server keeps the requests of the whole test, so they are filtered by job id to see one
  // job's exchange.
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
  // Gives an empty string both when the job is not in the list and when its entry is a failure.
  auto ready_path = [this](const QString& job_id) {
    for (const LegalReplyReadyItem& item : ready_items())
      if (item.job_id == job_id && item.is_ready()) return item.file_path;
    return QString();
  };

  for (const int lost : {1, 2}) {
    SCOPED_TRACE(lost);
    const QString id = u("lost-") + QString::number(lost);
    *to_lose = lost;
    list(id);
    // The run counts its draft even though the report about it was lost.
    EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), 1);
    // The service still lists the job; the report goes at every run until it is had, then no more.
    for (int run = 0; run <= lost; ++run) sync.import_open_deadlines_from_cloud();
    // With lost = 2 the first import and run 0 lose their reports, run 1 gets through and run 2
    // sends nothing: one claim and three drafted reports. With lost = 1 it is one claim and two
    // reports. The claim is not repeated.
    QStringList expected{u("claim")};
    for (int sent = 0; sent <= lost; ++sent) expected << u("drafted");
    EXPECT_EQ(actions(id), expected);
  }
  const QString folder = path(u("cases/Lease dispute"));
  // The draft of lost-1 is used twice below: as the template for planted drafts and as an example
  // of another job's draft.
  const QString drafted_before = ready_path(u("lost-1"));
  ASSERT_FALSE(drafted_before.isEmpty());
  EXPECT_TRUE(QFileInfo(drafted_before).fileName().startsWith(u("תגובה_20250301_1030_")));
  EXPECT_NE(QFileInfo(drafted_before).fileName(), QFileInfo(ready_path(u("lost-2"))).fileName())
      << "two jobs of one minute share a draft name";

  // A draft written from an earlier one as its template, recording the job given.
  const auto draft_of = [&](const QString& name, const std::optional<ReplyJobMark>& job) {
    // With no mark given, the document records no job. The returned name is that of the file
    // really written, which differs from the one asked for when that name is taken.
    LegalReplyTemplateInput input;
    input.template_path = drafted_before;
    input.output_path = folder + u("/") + name;
    input.reply_job = job;
    return QFileInfo(LegalDocxTemplateService().generate_reply_document(input)).fileName();
  };
  const struct {
    const char* name;
    // A function rather than a name, because the file must be written with the id of the row's
    // job, and that id is made up in the loop.
    std::function<QString(const QString& job_id)> earlier;  // the file the service names
    bool drafted;
  } rows[] = {
      {"another desktop's draft of this job",
       [&](const QString& job_id) {
         return draft_of(u("תגובה_20250301_1015_other.docx"), ReplyJobMark{job_id, 1});
       },
       false},
      {"the earlier name is another job's draft of the same minute",
       [&](const QString&) { return QFileInfo(drafted_before).fileName(); }, true},
      {"the earlier name is a draft that records no job",
       [&](const QString&) { return draft_of(u("תגובה_20250301_1030.docx"), std::nullopt); }, true},
      {"the earlier name is a draft of this job's older version",
       [&](const QString& job_id) {
         // The job being imported is at version 1. A mark with version 0 belongs to an older
         // request, so that draft does not answer this one.
         return draft_of(u("תגובה_20250301_1020.docx"), ReplyJobMark{job_id, 0});
       },
       true},
      // Found by the job it records, wherever the user put it.
      {"renamed",
       [&](const QString& job_id) {
         // The old name is returned although no file has it any more, so looking the name up is
         // not enough to find the draft.
         const QString name = draft_of(u("תגובה_20250301_1040.docx"), ReplyJobMark{job_id, 1});
         EXPECT_TRUE(QFile::rename(folder + u("/") + name, folder + u("/תגובה סופית לבקשה.docx")));
         return name;
       },
       false},
      {"moved into a subfolder",
       [&](const QString& job_id) {
         const QString name = draft_of(u("תגובה_20250301_1045.docx"), ReplyJobMark{job_id, 1});
         // Two levels deep, so a search of the direct subfolders alone would miss it.
         EXPECT_TRUE(QDir(folder).mkpath(u("טיוטות/ישנות")));
         EXPECT_TRUE(QFile::rename(folder + u("/") + name, folder + u("/טיוטות/ישנות/") + name));
         return name;
       },
       false},
      {"written under the next free name",
       [&](const QString& job_id) {
         // Another job holds the name first, so the second draft is written as (2). The service
         // still names the first file, whose mark is for the wrong job, and the right draft lies
         // beside it.
         const QString taken = draft_of(u("תגובה_20250301_1050.docx"), ReplyJobMark{u("another job"), 1});
         EXPECT_EQ(draft_of(u("תגובה_20250301_1050.docx"), ReplyJobMark{job_id, 1}),
                   u("תגובה_20250301_1050 (2).docx"));
         return taken;
       },
       false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row takes a new job id, as the job of the row before is already completed.
    const QString id = u("taken-") + QString::number(++n);
    *earlier_draft = row.earlier(id);
    // Counted after the row has planted its files, so the difference below is what the import
    // alone has written.
    const qsizetype files_before = docx_in(u("Lease dispute")).size();
    list(id);
    EXPECT_EQ(sync.import_open_deadlines_from_cloud().value("legal_replies").toInt(), row.drafted ? 1 : 0);
    EXPECT_EQ(docx_in(u("Lease dispute")).size(), files_before + (row.drafted ? 1 : 0));
    // A found draft is reported just like a new one, so the service hears the job is done either
    // way.
    EXPECT_EQ(actions(id), (QStringList{u("claim"), u("drafted")}));
    const auto done = DeadlineRepository(store()).get(id);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->is_completed);
    // A draft made here records its job; one found is the other desktop's to list.
    const QString ready = ready_path(id);
    if (row.drafted) {
      EXPECT_EQ(read_docx_reply_job(ready), (ReplyJobMark{id, 1})) << ready.toStdString();
    } else {
      EXPECT_TRUE(ready.isEmpty()) << ready.toStdString();
    }
  }
}

// Payloads go straight to the processor here, without a sync. A case may be chosen by its id, its
// name or its folder, not by its client.
TEST_F(ReplyJobs, ACaseIsTakenOnlyWhenTheQueryNamesIt) {
  // "Cohen" finds this case through its client, but neither its name nor its folder says so.
  case_with_folder(u("Lease dispute"), u("Dana Cohen"));
  const QString named = case_with_folder(u("Cohen family"));
  // Two rows lead to a draft: a query that matches the folder name whatever its case, and a real
  // case id that needs no query. An unknown id with an empty query gives the same error as the
  // pseudo-case with an empty query.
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
    // The newest entry comes first in the list. Failed jobs leave an entry too, so every round
    // finds its own job here.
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

// Two stored jobs fail in different ways: job a has a case whose folder is gone, job b has a query
// that matches nothing.
TEST_F(ReplyJobs, FailedJobsAreCompletedAndQueued) {
  const QString id = case_with_folder(u("Gone"));
  // Removed after the case was bound to it, so the case is still found and the failure comes at
  // writing.
  QDir(path(u("cases/Gone"))).removeRecursively();
  for (const char* job_id : {"a", "b"}) {
    Deadline d;
    d.deadline_id = u(job_id);
    // Both jobs have the same title. Job a's workspace id already settles its case, so Nowhere
    // matters for job b only.
    d.workspace_id = QString::fromUtf8(job_id) == u("a") ? id : PREPARE_LEGAL_REPLY_WORKSPACE_ID;
    d.title = u("הכן תגובה: תגובה — Nowhere");
    d.due_at = UtcTime::from_parts(2025, 4, 1, 9, 0, 0);
    DeadlineRepository(store()).save(d);
  }
  auto sync = enabled_service();
  // The result lists drafts written, so two failures give an empty list and no exception.
  EXPECT_TRUE(processor()->process_open_jobs().isEmpty());
  QMap<QString, QString> errors;
  for (const LegalReplyReadyItem& item : ready_items()) errors[item.job_id] = item.error;
  // Only the start is compared, as the rest of the message depends on why the writing failed.
  EXPECT_TRUE(errors.value(u("a")).startsWith(u("Failed to create DOCX: ")))
      << errors.value(u("a")).toStdString();
  EXPECT_EQ(errors.value(u("b")), u("Case not found for: Nowhere"));
  // Completion takes a failed job out of the open ones, so it does not fail again at each later
  // run.
  for (const char* job_id : {"a", "b"}) EXPECT_TRUE(DeadlineRepository(store()).get(u(job_id))->is_completed);
  // A lower bound, since other changes may be waiting in the queue as well.
  EXPECT_GE(count_status(u("pending")), 2);
}

TEST_F(ReplyJobs, TwoRunsSeeingOneJobWriteOneDraft) {
  case_with_folder(u("Lease dispute"));
  // The job's deadline stored locally, as the import does before it calls the processor.
  Deadline d;
  d.deadline_id = u("job-twice");
  d.workspace_id = PREPARE_LEGAL_REPLY_WORKSPACE_ID;
  // The title holds the query for the runs that start from the stored deadline; the payload below
  // holds the same query for the others. Both carry the same job id, which is what makes them one
  // job.
  d.title = u("Prepare reply: answer — Lease dispute");
  d.due_at = UtcTime::from_parts(2025, 4, 1, 9, 0, 0);
  DeadlineRepository(store()).save(d);

  const QJsonObject payload = job(u("job-twice"), PREPARE_LEGAL_REPLY_WORKSPACE_ID, u("Lease dispute"));
  std::vector<std::thread> runs;
  std::atomic<int> drafts{0};
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&, i] {
      auto p = processor();
      // Odd threads bring the payload as an import would, even ones pick up the open deadline, two
      // of each. A run that finds the job taken must come back empty rather than with the other's
      // draft.
      if (i % 2 ? p->process_imported_payload(payload).has_value() : !p->process_open_jobs().isEmpty())
        ++drafts;
    });
  // The threads use the fixture and local variables by reference, so they must end before anything
  // is checked.
  for (auto& t : runs) t.join();
  EXPECT_EQ(drafts.load(), 1);
  EXPECT_EQ(docx_in(u("Lease dispute")).size(), 1);
  EXPECT_EQ(ready_items().size(), 1);
}

TEST_F(ReplyJobs, OpenLocalJobsAreSplitAndLimited) {
  // The rows show how a title is cut: a known prefix, then the request, then the query after a
  // long dash or a hyphen between spaces. Only the first separator counts, so answer - Lease -
  // second gives answer and Lease - second. Outer spaces of each part are trimmed, and no
  // separator means an empty query. A space before the prefix, or an unknown prefix, gives two
  // empty parts.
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
    // The minute runs from 0 to 24, so each job has its own due time.
    d.due_at = UtcTime::from_parts(2025, 4, 1, 9, i, 0);
    DeadlineRepository(store()).save(d);
  }
  // One pass takes at most 20 jobs. Those are completed by it, so the second pass finds the
  // remaining 5.
  EXPECT_EQ(processor()->process_open_jobs().size(), 20);
  EXPECT_EQ(processor()->process_open_jobs().size(), 5);
  // Same minute: every draft gets its own name, none replaced.
  EXPECT_EQ(docx_in(u("Lease")).size(), 25);
}

}  // namespace
