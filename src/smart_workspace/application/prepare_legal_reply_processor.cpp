/*
 * Drafts replies for legal reply jobs, which arrive as imported payloads or lie open among the
 * stored deadlines. Both entry points take a per-job file lock, check again that the job is open,
 * find its case and pass it to draft_for_case. That picks a template, claims the job when a claim
 * service is set, has the agent write the body and creates the document in the case. Success and
 * failure are both recorded in ready_, and the job's deadline is completed when a draft exists or
 * no desktop can write one.
 */
#include "smart_workspace/application/prepare_legal_reply_processor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <exception>

#include "platform/format_rules.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

namespace {

const QStringList& local_title_prefixes() {
  static const QStringList prefixes = {QStringLiteral("הכן תגובה:"),  QStringLiteral("צור תגובה:"),
                                       QStringLiteral("حضّر رد:"),     QStringLiteral("حضر رد:"),
                                       QStringLiteral("جهز رد:"),     QStringLiteral("Prepare reply:"),
                                       QStringLiteral("Draft reply:")};
  return prefixes;
}

// Numbers are accepted as text too; a missing key, null, boolean, array or object gives an empty
// string, which first_of then skips.
QString text_of(const QJsonObject& payload, const char* key) {
  const QJsonValue v = payload.value(QLatin1String(key));
  if (v.isString()) return v.toString().trimmed();
  if (v.isDouble()) return platform::json_text(v);
  return QString();
}

QString first_of(std::initializer_list<QString> values) {
  for (const QString& v : values)
    if (!v.isEmpty()) return v;
  return QString();
}

// The same query must give the same wording each time: cannot_draft_here compares error texts to
// tell whether a failure was already reported.
QString case_not_found(const QString& query) {
  return QStringLiteral("Case not found for: ") + (query.isEmpty() ? QStringLiteral("(empty query)") : query);
}

// The text of the template's main part, for the AI service's context.
QString template_excerpt(const QString& template_path) {
  try {
    QString text = read_docx_document_xml(template_path);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Each tag becomes a space rather than nothing, so the text of neighbouring paragraphs does
    // not run together; the next step squeezes the extra spaces.
    text.replace(tags, QStringLiteral(" "));
    text.replace(spaces, QStringLiteral(" "));
    return text.trimmed().left(1800);
  } catch (const std::exception&) {
    // An unreadable template only costs the agent its excerpt; drafting goes on.
    return QString();
  }
}

bool is_preferred_template(const QString& path) {
  const QFileInfo info(path);
  const QString stem = info.completeBaseName();
  for (const char* word : {"טיוטת תגובה", "טיוטת_תגובה", "טיוטת-תגובה"})
    if (stem.contains(QString::fromUtf8(word))) return true;
  const QString lower = info.fileName().toLower();
  for (const char* word : {"reply draft", "legal_reply", "template", "תבנית"})
    if (lower.contains(QString::fromUtf8(word))) return true;
  return false;
}

// "תגובה_YYYYMMDD_HHMM_" and a short tag of the job: jobs drafted in one minute
// never share a name.
QString draft_file_name(const QString& job_id, const QDateTime& now) {
  // Hashing gives a tag of fixed length that is valid in a file name whatever characters the job
  // id holds. The same job keeps its tag, while the time part changes between runs.
  const QByteArray tag =
      QCryptographicHash::hash(job_id.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
  return QStringLiteral("תגובה_") + now.toString(QStringLiteral("yyyyMMdd_HHmm")) + QLatin1Char('_') +
         QString::fromLatin1(tag) + QStringLiteral(".docx");
}

// One drafting of a job at a time, across windows, sync runs and program instances
// on this database: a second runner skips the job instead of writing a second draft.
class JobLock {
 public:
  JobLock(const LocalStore& store, const QString& job_id) {
    const QString db = store.database_path();
    // The lock file lies beside the database, so every program instance using that database
    // competes for the same file. Without a database path the temporary folder takes its place.
    const QString folder = db.isEmpty() ? QDir::tempPath() : QFileInfo(db).absolutePath();
    const QByteArray key =
        QCryptographicHash::hash(job_id.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/.reply-job-") + QString::fromLatin1(key) +
                                        QStringLiteral(".lock"));
    // Zero turns off expiry by age. With Qt's default of 30 seconds, a slow draft could have its
    // lock taken over by a second runner.
    lock_->setStaleLockTime(0);
    // Does not wait: a job locked elsewhere is skipped at once and left to that runner.
    held_ = lock_->tryLock(0);
  }
  bool held() const { return held_; }

 private:
  // Destroying the QLockFile releases the lock, so a JobLock must stay in scope until the job has
  // been completed.
  std::unique_ptr<QLockFile> lock_;
  bool held_ = false;
};

}  // namespace

// "Prepare reply: Motion - part 2 — Case 12" gives "Motion - part 2" and "Case 12", because the
// long dash is sought before " - ". Without a separator the query is empty; without a known prefix
// both parts are empty.
std::pair<QString, QString> split_local_job_title(const QString& title) {
  QString rest;
  bool matched = false;
  for (const QString& prefix : local_title_prefixes())
    if (title.startsWith(prefix)) {
      rest = title.mid(prefix.size()).trimmed();
      matched = true;
      break;
    }
  if (!matched) return {};
  for (const QString& sep : {QStringLiteral("—"), QStringLiteral(" - ")}) {
    const qsizetype at = rest.indexOf(sep);
    if (at >= 0) return {rest.left(at).trimmed(), rest.mid(at + sep.size()).trimmed()};
  }
  return {rest, QString()};
}

// ready_ and deadlines_ are built from store_, so store_ must be declared before them in the
// class: members are initialised in declaration order, not in the order written here.
PrepareLegalReplyProcessor::PrepareLegalReplyProcessor(PrepareLegalReplyProcessorParts parts)
    : store_(parts.store ? *parts.store : LocalStore()),
      workspaces_(parts.workspace_service),
      ready_(parts.ready_store
                 ? *parts.ready_store
                 : LegalReplyReadyStore::for_database(store_.database_path().isEmpty()
                                                          ? std::nullopt
                                                          : std::optional<QString>(store_.database_path()))),
      agent_(parts.ai_agent),
      deadlines_(store_),
      now_(std::move(parts.now)) {
  if (!workspaces_) {
    WorkspaceServiceParts ws;
    ws.store = store_;
    workspaces_ = std::make_shared<WorkspaceService>(std::move(ws));
  }
  if (!agent_) agent_ = std::make_shared<LegalReplyAiAgent>();
  if (!now_) now_ = [] { return QDateTime::currentDateTime(); };
}

PrepareLegalReplyProcessor::~PrepareLegalReplyProcessor() = default;

// An empty or unknown id counts as not completed, so a payload whose deadline is not stored
// locally can still be drafted.
bool PrepareLegalReplyProcessor::is_completed_locally(const QString& deadline_id) const {
  if (deadline_id.isEmpty()) return false;
  const auto d = deadlines_.get(deadline_id);
  return d && d->is_completed;
}

std::optional<Workspace> PrepareLegalReplyProcessor::resolve_workspace(const QString& workspace_id,
                                                                       const QString& case_query) const {
  const QString id = workspace_id.trimmed();
  // The two pseudo cases only hold jobs and are no place for a reply, so their ids fall through to
  // the search by name. So does an id that finds no workspace.
  if (!id.isEmpty() && id != PREPARE_LEGAL_REPLY_WORKSPACE_ID && id != REMIND_LATER_WORKSPACE_ID)
    if (auto ws = workspaces_->get_workspace(id)) return ws;
  const QString query = case_query.trimmed();
  if (query.isEmpty()) return std::nullopt;
  const QString folded = query.toCaseFolded();
  // Only a hit that names the case asked for: the first search hit could be another
  // client's case, whose folder would then get this client's reply.
  for (const CaseSearchHit& hit : workspaces_->search_cases(query, std::nullopt, 8)) {
    const QString name = hit.name.trimmed().toCaseFolded();
    const QString folder = hit.folder_name.trimmed().toCaseFolded();
    // The empty checks matter because every string contains the empty one, so a hit without a name
    // would match any query. Names match in both directions: the query "Case 12 appeal" finds
    // "Case 12", and "Case 12" finds "Case 12 appeal". A folder name must contain the whole query.
    const bool matches = (!name.isEmpty() && (folded.contains(name) || name.contains(folded))) ||
                         (!folder.isEmpty() && folder.contains(folded));
    if (matches)
      if (auto ws = workspaces_->get_workspace(hit.workspace_id)) return ws;
  }
  return std::nullopt;
}

// Returns the path of the new draft. An empty result covers several outcomes alike: not a reply
// job, no id, locked elsewhere, already completed, or not drafted here.
std::optional<QString> PrepareLegalReplyProcessor::process_imported_payload(const QJsonObject& payload) {
  const QString title = text_of(payload, "title");
  if (!is_prepare_legal_reply_payload(std::nullopt, payload, title)) return std::nullopt;
  // This id names the lock, the claim and the draft's mark, and is also the deadline that gets
  // completed, so a payload without one cannot be processed.
  const QString job_id = first_of({text_of(payload, "deadline_id"), text_of(payload, "entity_id")});
  if (job_id.isEmpty()) return std::nullopt;
  const QString workspace_id = text_of(payload, "workspace_id");
  const QString query = first_of({text_of(payload, "case_query"), text_of(payload, "case_name")});
  const QString request_title = first_of({text_of(payload, "request_title"), QStringLiteral("תגובה לבקשה")});
  const QString details = text_of(payload, "request_details");
  const QString language = first_of({text_of(payload, "language"), QStringLiteral("he")});
  const QString kind = first_of({text_of(payload, "reply_type"), QStringLiteral("court")});

  // Held until this function returns, so it covers the drafting and the completion as well as the
  // check below.
  JobLock lock(store_, job_id);
  if (!lock.held()) return std::nullopt;  // being drafted right now elsewhere
  // Read after taking the lock: a run that finished this job meanwhile has completed it.
  if (is_completed_locally(job_id)) return std::nullopt;

  const qint64 version = job_version(job_id, payload);
  const auto workspace = resolve_workspace(workspace_id, query);
  if (!workspace) {
    cannot_draft_here(job_id, version, workspace_id,
                      first_of({text_of(payload, "request_title"), query, job_id}), case_not_found(query),
                      query);
    return std::nullopt;
  }
  return draft_for_case(*workspace, job_id, request_title, details, query, language, kind, job_id, version);
}

QStringList PrepareLegalReplyProcessor::process_open_jobs(int limit) {
  QStringList written;
  for (const Deadline& listed : deadlines_.list_all(false)) {
    // The limit counts drafts written, not jobs looked at: jobs that are skipped or fail do not
    // use it up. A limit of 0 or less writes nothing.
    if (written.size() >= limit) break;
    if (listed.is_completed) continue;
    if (!is_prepare_legal_reply_payload(std::nullopt, std::nullopt, listed.title, listed.workspace_id))
      continue;
    // Lives for one pass of the loop, so each job's lock is released before the next is tried,
    // also on continue.
    JobLock lock(store_, listed.deadline_id);
    if (!lock.held()) continue;
    // Read again under the lock, since another runner may have completed or deleted the job after
    // the list was made.
    const auto deadline = deadlines_.get(listed.deadline_id);
    if (!deadline || deadline->is_completed || deadline->deleted_at) continue;
    const auto [request_title, query] = split_local_job_title(deadline->title);
    const auto workspace = resolve_workspace(deadline->workspace_id, query);
    const qint64 version = std::max(1, deadline->version);
    if (!workspace) {
      cannot_draft_here(deadline->deadline_id, version, deadline->workspace_id,
                        first_of({request_title, deadline->title}), case_not_found(query), query);
      continue;
    }
    // A stored job carries only its title and query, so the details stay empty and the language
    // and reply type take the same defaults as in process_imported_payload.
    if (auto path =
            draft_for_case(*workspace, deadline->deadline_id, request_title, QString(), query,
                           QStringLiteral("he"), QStringLiteral("court"), deadline->deadline_id, version))
      written << *path;
  }
  return written;
}

// The order matters: the template is found before the claim, so a desktop without one does not
// claim a job it cannot draft, and the claim comes before the agent and the write. An empty result
// means that no new draft was written.
std::optional<QString> PrepareLegalReplyProcessor::draft_for_case(
    const Workspace& workspace, const QString& job_id, const QString& request_title, const QString& details,
    const QString& case_query, const QString& language, const QString& reply_type, const QString& deadline_id,
    qint64 version) {
  const QString kind = normalize_reply_type(reply_type);
  const QString case_id = workspace.workspace_id();

  QStringList all, preferred;
  for (const AttachmentEntry& a : workspaces_->list_attachments_for_workspace(case_id, false))
    if (a.path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
      all << a.path;
      if (is_preferred_template(a.path)) preferred << a.path;
    }
  ReplyTemplateChoice choice;
  try {
    // When any attachment looks like a reply template by its name, only those are offered;
    // otherwise every .docx of the case is.
    choice = resolve_legal_reply_template_path(preferred.isEmpty() ? all : preferred, kind);
  } catch (const std::exception&) {
    cannot_draft_here(job_id, version, case_id, first_of({request_title.trimmed(), case_query, job_id}),
                      NO_REPLY_TEMPLATE_ERROR, case_query);
    return std::nullopt;
  }
  const QDateTime now = now_();
  // Fixed before the claim because the claim carries this name, and a later holder uses it to look
  // for the draft.
  const QString output_name = draft_file_name(job_id, now);
  // Drafted by one desktop only; another that claimed it first drafts it, and a
  // service that does not answer leaves it for the next run.
  if (claims_) {
    QString earlier_draft;
    if (claims_->claim(job_id, version, output_name, &earlier_draft) != ReplyJobClaims::Claim::Mine)
      return std::nullopt;
    // The desktop that held the claim before may have written its draft and lost
    // only its report: a file of that name is the job's draft only when it says so.
    if (job_draft_in_case_folder(case_id, earlier_draft, job_id, version)) {
      // The draft already exists, so only the missing report and completion are made up; writing
      // again would leave two drafts for one job.
      claims_->drafted(job_id, version);
      complete_job(deadline_id);
      return std::nullopt;
    }
  }

  const ClientIdentity identity = workspaces_->get_client_identity(case_id);
  const QString case_name = first_of({workspace.metadata.name.trimmed(), case_query});
  const QString title = first_of({request_title.trimmed(), QStringLiteral("תגובה לבקשה")});
  const QString today = now.date().toString(QStringLiteral("dd.MM.yyyy"));
  const QStringList parties_one = identity.parties_one_list();
  const QStringList parties_two = identity.parties_two_list();

  LegalReplyAgentContext context;
  context.language = language;
  context.request_title = title;
  context.request_details = details;
  context.case_name = case_name;
  context.case_number = identity.file_number.trimmed();
  // value(0) gives an empty string when the list has no parties, where at(0) would be out of
  // range.
  context.party_one = parties_one.value(0);
  context.party_two = parties_two.value(0);
  context.date_text = today;
  context.template_excerpt = template_excerpt(choice.path);
  const LegalReplyAgentResult body = agent_->draft(context);

  LegalReplyRequest request;
  request.template_path = choice.path;
  request.use_placeholder_identity = choice.use_placeholder_identity;
  request.output_filename = output_name;
  request.request_title = title;
  request.reply_body = body.body;
  request.language = language;
  request.date_text = today;
  request.case_number = identity.file_number;
  request.file_name = case_name;
  request.court_name = identity.court_name;
  request.party_one = parties_one.value(0);
  request.party_two = parties_two.value(0);
  request.parties_one = parties_one;
  request.parties_two = parties_two;
  request.id_number = identity.id_number;
  request.accident_date = identity.incident_date;
  request.reply_type = kind;
  // Ties the document to this job and version. job_draft_in_case_folder recognises a draft by this
  // mark and not by its file name, so it must be set on each request.
  request.reply_job = ReplyJobMark{job_id, version};
  QString written;
  try {
    written = workspaces_->create_legal_reply_document(case_id, request);
  } catch (const std::exception& e) {
    cannot_draft_here(job_id, version, case_id, title,
                      QStringLiteral("Failed to create DOCX: ") + QString::fromUtf8(e.what()), case_name);
    return std::nullopt;
  }
  // Recorded only after the document exists. If the program stops between the write and the
  // reports below, the job stays open, and a later run that gets the claim can find the marked
  // draft.
  ready_.add(job_id, case_id, written, title, case_name, QString(), body.used_ai);
  if (claims_) claims_->drafted(job_id, version);
  complete_job(deadline_id);
  return written;
}

// Records a failure and settles what becomes of the job. Without a claim service this desktop
// counts as the only one, so the job is completed as impossible; otherwise it stays open while
// another desktop may still draft it.
void PrepareLegalReplyProcessor::cannot_draft_here(const QString& job_id, qint64 version,
                                                   const QString& workspace_id, const QString& title,
                                                   const QString& error, const QString& case_name) {
  const ReplyJobClaims::Left left =
      claims_ ? claims_->cannot_draft(job_id, version) : ReplyJobClaims::Left::NoDesktopCan;
  if (left == ReplyJobClaims::Left::DraftedElsewhere) return;  // its completion arrives with a pull
  bool told = false;
  // Both the job and the error text must match, so a job that later fails for a different reason
  // is reported again.
  for (const LegalReplyReadyItem& item : ready_.read_all())
    told = told || (item.job_id == job_id && item.error == error);
  // Said once: the job is looked at again at every run while it stays open.
  if (!told) ready_.add_failure(job_id, workspace_id, title, error, case_name);
  if (left == ReplyJobClaims::Left::NoDesktopCan) complete_job(job_id);
}

// Looks first under the claimed name, then through the case folder level by level. An empty name
// skips the first step. No result means not found within the limits, and the caller then writes a
// new draft.
std::optional<QString> PrepareLegalReplyProcessor::job_draft_in_case_folder(const QString& case_id,
                                                                            const QString& name,
                                                                            const QString& job_id,
                                                                            qint64 version) const {
  const auto folder = workspaces_->get_case_folder_path(case_id);
  if (!folder) return std::nullopt;
  // Id and version must both match, so a draft made for an earlier version of the job does not
  // count as this one's.
  const ReplyJobMark mine{job_id, version};
  const auto is_mine = [&](const QString& path) {
    return QFileInfo(path).isFile() && read_docx_reply_job(path) == mine;
  };
  // The name it was written under first, and the next free "name (n).docx" the writer gives.
  const QDir dir(*folder);
  // Keeps only the last part of the path, so a name with folders in it cannot lead the lookup out
  // of the case folder.
  const QString file = QFileInfo(name.trimmed()).fileName();
  QSet<QString> looked;
  if (!file.isEmpty() && file.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
    QStringList names{file};
    // Cutting 5 characters removes ".docx": for "a.docx" the pattern is "a (*).docx", which finds
    // "a (2).docx".
    names << dir.entryList({file.left(file.size() - 5) + QStringLiteral(" (*).docx")}, QDir::Files,
                           QDir::Name);
    for (const QString& candidate : names) {
      const QString path = dir.filePath(candidate);
      // Remembered so that the walk below neither opens these files again nor counts them against
      // its limit.
      looked.insert(path);
      if (is_mine(path)) return path;
    }
  }
  // The user may have renamed it or moved it into a folder of the case: the job it
  // records tells, wherever it lies. Bounded, so a large folder costs little.
  constexpr int kMaxDepth = 3, kMaxFolders = 200, kMaxDrafts = 300;
  QList<std::pair<QString, int>> folders{{*folder, 0}};
  int drafts_read = 0;
  // The list grows while it is walked, so the loop uses an index; appending could invalidate
  // iterators.
  for (qsizetype next = 0; next < folders.size() && next < kMaxFolders; ++next) {
    // A copy on purpose: folders.append below may move the list's storage, which would leave a
    // reference to this entry dangling.
    const auto [path, depth] = folders[next];
    const QDir here(path);
    for (const QFileInfo& entry :
         here.entryInfoList({QStringLiteral("*.docx")}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
      if (entry.fileName().startsWith(QLatin1Char('.')) || entry.fileName().startsWith(QLatin1String("~$")))
        continue;  // a temporary of a write, or Word's lock file
      const QString candidate = entry.filePath();
      if (looked.contains(candidate)) continue;
      // Counts only files about to be opened. The 301st ends the whole search, not just this
      // folder.
      if (++drafts_read > kMaxDrafts) return std::nullopt;
      if (is_mine(candidate)) return candidate;
    }
    // The case folder has depth 0, so folders down to depth 3 are searched and those below them
    // are not queued.
    if (depth >= kMaxDepth) continue;
    for (const QFileInfo& sub :
         here.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
      if (!sub.fileName().startsWith(QLatin1Char('.'))) folders.append({sub.filePath(), depth + 1});
  }
  return std::nullopt;
}

qint64 PrepareLegalReplyProcessor::job_version(const QString& deadline_id, const QJsonObject& payload) const {
  // The stored deadline's version wins over the payload's, which counts only when the deadline is
  // not known here.
  if (const auto d = deadlines_.get(deadline_id)) return std::max(1, d->version);
  const double v = payload.value(QStringLiteral("version")).toDouble(1);
  // The range check comes before the cast because converting a double that does not fit is
  // undefined. 2.7 becomes 2; 0, a negative or a huge number becomes 1.
  return v >= 1 && v <= 9.0e15 ? static_cast<qint64>(v) : 1;
}

// Errors are swallowed so that a failed completion does not hide a draft already written. The two
// steps are guarded apart: a failure to queue the upload does not undo the local completion.
void PrepareLegalReplyProcessor::complete_job(const QString& deadline_id) const {
  if (deadline_id.isEmpty()) return;
  try {
    deadlines_.set_completed(deadline_id, true);
  } catch (const std::exception&) {
  }
  try {
    // Read back after the change, so the queued copy is the stored row and not one the caller held
    // from before.
    if (const auto d = deadlines_.get(deadline_id))
      CloudSyncService(store_).queue_deadline_upsert(*d, std::nullopt, std::nullopt);
  } catch (const std::exception&) {
  }
}

}  // namespace sw
