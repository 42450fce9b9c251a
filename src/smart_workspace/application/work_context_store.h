#pragma once
// Where the user last worked and what the user worked on recently, per account
// and on this device only: the home page's Continue target and its recent list
// of cases and standalone documents. Labels, case ids and paths only, never
// document content.
//
// Several windows of one account each hold a store on the same file: every
// call reads the file afresh and rewrites it whole (atomically), so the last
// writer wins and the others see it on their next call.
#include <QList>
#include <QString>
#include <optional>

namespace sw {

inline const QString WORK_CONTEXT_KIND_CASE = QStringLiteral("case");
inline const QString WORK_CONTEXT_KIND_DOCUMENT = QStringLiteral("document");
inline constexpr int WORK_CONTEXT_RECENT_LIMIT = 15;

struct WorkContextEntry {
  QString kind;  // "case" or "document"
  QString label;
  std::optional<QString> document_path;
  std::optional<QString> case_id;
  std::optional<QString> folder_path;
  int page = 0;
  QString last_accessed_at;  // stamped on every save

  bool operator==(const WorkContextEntry&) const = default;
};

// "case:<id>", "doc:<path as stored>" or "label:<label>".
QString work_context_entry_key(const WorkContextEntry& entry);

class WorkContextStore {
 public:
  // The explicit path when given, else work_context.json of the account (or of
  // the data root without an account); the folder is created when missing.
  explicit WorkContextStore(const std::optional<QString>& path = std::nullopt,
                            const std::optional<QString>& account_key = std::nullopt);

  const QString& path() const { return path_; }

  void save_last(WorkContextEntry entry);
  std::optional<WorkContextEntry> load_last();
  void touch_recent(WorkContextEntry entry, int limit = WORK_CONTEXT_RECENT_LIMIT);
  QList<WorkContextEntry> list_recent(int limit = WORK_CONTEXT_RECENT_LIMIT);
  bool remove_recent(const WorkContextEntry& entry);
  void prune_stale();

 private:
  struct Data {
    std::optional<WorkContextEntry> last;
    QList<WorkContextEntry> recent;
  };
  Data load_raw() const;
  void write(const Data& data) const;
  static void touch_recent_in_data(Data& data, const WorkContextEntry& entry, int limit);

  QString path_;
};

}  // namespace sw
