#pragma once
// Problems with the user's own data files that the user must hear of in the
// window, not only on stderr: a settings or case file that cannot be written or
// read, a damaged file kept aside and replaced. Any thread reports; the windows
// take the notices and show them. Each kind of problem is told once per session.
#include <QList>
#include <QString>
#include <functional>

namespace platform {

enum class DataNoticeKind {
  SettingsNotSaved,     // settings.json cannot be written
  SettingsDamaged,      // settings.json unreadable as settings: kept aside, defaults used
  CaseDataUnavailable,  // the case database cannot be opened, read or written
  CaseWorkspaceOff,     // the account's case folder cannot be made: the case workspace stays off
  CaseDatabaseDamaged,  // failed its check: kept aside, a fresh one started
  CaseLogRefused,       // a write-ahead log that does not fit the database: kept aside, not applied
  WorkContextNotSaved,  // work_context.json cannot be written
  WorkContextDamaged,   // work_context.json unreadable: kept aside
  SignaturesNotSaved,   // signatures.json cannot be written
  SignaturesRebuilt,    // signatures.json damaged: kept aside, rebuilt from the images
};

struct DataNotice {
  DataNoticeKind kind;
  QString path;        // the file concerned
  QString reason;      // why, as the system said it (may be empty)
  QString kept_aside;  // where the damaged file now is (empty when nothing was kept aside)
};

// Records a notice unless one of its kind was already recorded this session.
// Thread-safe. Returns whether it was recorded.
bool report_data_notice(const DataNotice& notice);
// The notices recorded and not yet taken, oldest first; taking them empties the list.
QList<DataNotice> take_data_notices();
bool has_data_notices();
// Forgets every notice and which kinds were told (tests).
void reset_data_notices();

// Called on the reporting thread (any thread) after a notice is recorded; a
// window posts itself a queued call from it. Returns an id for removal.
int add_data_notice_listener(std::function<void()> listener);
void remove_data_notice_listener(int id);

// Renames a damaged file aside as "<path>.damaged-<local time yyyyMMdd-HHmmss>",
// never over an existing name (a counter is added). The path of the kept file,
// empty when the rename failed.
QString keep_aside(const QString& path, const QString& suffix = QStringLiteral("damaged"));
// The name keep_aside() would give now (nothing is renamed).
QString aside_name(const QString& path, const QString& suffix = QStringLiteral("damaged"));

}  // namespace platform
