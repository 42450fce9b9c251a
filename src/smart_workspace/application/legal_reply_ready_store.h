#pragma once
// Two small JSON stores of reply drafting: the account's list of drafts ready to
// open (and of reply jobs that failed), kept beside the account's database, and
// the per-case cache of the fields last entered in the reply form.
//
// Both are read-modify-written under a process-wide lock and replaced atomically,
// because the window and the cloud-sync worker write them at the same time.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "platform/utc_time.h"

namespace sw {

inline const QString READY_FILENAME = QStringLiteral("legal_reply_ready.json");
inline const QString DRAFT_FIELDS_FILENAME = QStringLiteral("legal_reply_draft_fields.json");
inline constexpr int READY_STORE_MAX_ITEMS = 40;

struct LegalReplyReadyItem {
  QString job_id;
  QString workspace_id;
  QString file_path;
  QString title;
  QString case_name;
  QString created_at;  // "YYYY-MM-DDTHH:MM:SS+00:00"
  bool dismissed = false;
  QString error;
  bool used_ai = false;
  bool alert_seen = false;

  bool is_failed() const { return !error.trimmed().isEmpty() && file_path.trimmed().isEmpty(); }
  bool is_ready() const { return !file_path.trimmed().isEmpty() && !is_failed(); }
};

// The ready-draft file beside a database file ("~" expanded, made absolute).
QString ready_store_path_for_database(const QString& database_path);

class LegalReplyReadyStore {
 public:
  // The fallback file in ~/.tolvan-docs.
  LegalReplyReadyStore();
  explicit LegalReplyReadyStore(const QString& file_path);
  // Beside the given database, or the fallback when no database path is known.
  static LegalReplyReadyStore for_database(const std::optional<QString>& database_path);

  const QString& path() const { return path_; }
  // Times of additions come from here (tests pass a fixed clock).
  void set_clock(std::function<UtcTime()> now) { now_ = std::move(now); }

  LegalReplyReadyItem add(const QString& job_id, const QString& workspace_id, const QString& file_path,
                          const QString& title, const QString& case_name = QString(),
                          const QString& error = QString(), bool used_ai = false);
  LegalReplyReadyItem add_failure(const QString& job_id, const QString& workspace_id, const QString& title,
                                  const QString& error, const QString& case_name = QString());
  QList<LegalReplyReadyItem> list_active() const;
  QList<LegalReplyReadyItem> list_unseen_alerts() const;
  void mark_all_alerts_seen();
  void dismiss(const QString& job_id);

  // Every stored entry as normalised by reading, dismissed ones included.
  QList<LegalReplyReadyItem> read_all() const;

 private:
  void write_all(const QList<LegalReplyReadyItem>& items) const;

  QString path_;
  std::function<UtcTime()> now_;
};

// Field names handed back as dialog defaults (every stored name but "reply_type").
const QStringList& DRAFT_FIELD_DEFAULT_NAMES();

class LegalReplyDraftFieldsStore {
 public:
  // Default: ~/.tolvan-docs/legal_reply_draft_fields.json.
  explicit LegalReplyDraftFieldsStore(const QString& file_path = QString());

  const QString& path() const { return path_; }
  // The remembered fields of a case (texts as QString, arrays as QStringList).
  QVariantMap load(const QString& workspace_id) const;
  // Merges the fields into the case's entry; blank texts and arrays of blanks keep
  // the earlier remembered value.
  void save(const QString& workspace_id, const QVariantMap& fields) const;
  QVariantMap shared_defaults(const QString& workspace_id) const;

 private:
  QString path_;
};

}  // namespace sw
