#pragma once
// Reply jobs asked for from the companion tasks app: each pulled job (and each
// open job deadline stored here) is drafted into a Word reply in its case folder,
// recorded in the account's ready list, and its deadline completed and queued for
// upload. Runs inside a cloud sync run, on whatever thread runs it.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/legal_reply_ai_agent.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

class WorkspaceService;
class Workspace;

inline const QString NO_REPLY_TEMPLATE_ERROR =
    QStringLiteral("לא נמצאה טיוטת תגובה בתיק. הוסף קובץ DOCX בשם «טיוטת תגובה» לרשימת המסמכים בתיק.");
inline constexpr int OPEN_JOBS_LIMIT = 20;

struct PrepareLegalReplyProcessorParts {
  std::optional<LocalStore> store;                      // absent: the default database
  std::shared_ptr<WorkspaceService> workspace_service;  // null: one over the store
  std::optional<LegalReplyReadyStore> ready_store;      // absent: the one beside the database
  std::shared_ptr<LegalReplyAiAgent> ai_agent;          // null: configured from the environment
  std::function<QDateTime()> now;                       // local time; null: the clock
};

// Request title and case query of a local job deadline's title ("" when not a job title).
std::pair<QString, QString> split_local_job_title(const QString& title);

class PrepareLegalReplyProcessor : public ReplyJobProcessor {
 public:
  explicit PrepareLegalReplyProcessor(PrepareLegalReplyProcessorParts parts = {});
  ~PrepareLegalReplyProcessor() override;

  void set_claims(std::shared_ptr<ReplyJobClaims> claims) override { claims_ = std::move(claims); }
  std::optional<QString> process_imported_payload(const QJsonObject& payload) override;
  QStringList process_open_jobs() override { return process_open_jobs(OPEN_JOBS_LIMIT); }
  QStringList process_open_jobs(int limit);

  // The local case for a job: a real case id first, else a search whose hit must
  // match the query by name or folder; never an unrelated hit.
  std::optional<Workspace> resolve_workspace(const QString& workspace_id, const QString& case_query) const;

  const LegalReplyReadyStore& ready_store() const { return ready_; }

 private:
  std::optional<QString> draft_for_case(const Workspace& workspace, const QString& job_id,
                                        const QString& request_title, const QString& details,
                                        const QString& case_query, const QString& language,
                                        const QString& reply_type, const QString& deadline_id,
                                        qint64 version);
  // This desktop cannot draft the job: its ready list says why (once), and the job
  // ends only when no other desktop can draft it either.
  void cannot_draft_here(const QString& job_id, qint64 version, const QString& workspace_id,
                         const QString& title, const QString& error, const QString& case_name);
  // The draft in the case folder or a folder under it (looked for within bounds) that
  // records this job and version as its own, wherever the user put it or whatever it
  // is called now; the name it was written under is looked at first. A name alone
  // says nothing.
  std::optional<QString> job_draft_in_case_folder(const QString& case_id, const QString& name,
                                                  const QString& job_id, qint64 version) const;
  qint64 job_version(const QString& deadline_id, const QJsonObject& payload) const;
  void complete_job(const QString& deadline_id) const;
  bool is_completed_locally(const QString& deadline_id) const;

  LocalStore store_;
  std::shared_ptr<WorkspaceService> workspaces_;
  LegalReplyReadyStore ready_;
  std::shared_ptr<LegalReplyAiAgent> agent_;
  DeadlineRepository deadlines_;
  std::function<QDateTime()> now_;
  std::shared_ptr<ReplyJobClaims> claims_;
};

}  // namespace sw
