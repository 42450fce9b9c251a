// Today's work and the all-deadlines list on a busy account: 200 cases, 20,000 deadlines.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

#include "common.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

using namespace sw;

namespace {

double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    bench::Stopwatch watch;
    fn();
    times.push_back(watch.ms());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void busy_account(const QString& root, int cases, int deadlines) {
  const LocalStore store(root + QStringLiteral("/account.db"));
  WorkspaceServiceParts parts;
  parts.store = store;
  WorkspaceService service(std::move(parts));
  QStringList ids;
  for (int i = 0; i < cases; ++i)
    ids << service.create_workspace(QStringLiteral("Case %1").arg(i)).workspace.workspace_id();
  const UtcTime now = utc_now();
  store.write([&](SQLite::Database& db) {
    SQLite::Statement insert(db,
                             "INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, is_completed,"
                             " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < deadlines; ++i) {
      insert.reset();
      // Spread from a month ago to a year ahead; one in four completed.
      const UtcTime due = now.add_seconds(static_cast<int64_t>(i % 400 - 30) * 86400 + i);
      sql::bind_all(insert, QStringLiteral("d%1").arg(i), ids[i % cases],
                    QStringLiteral("Deadline %1").arg(i), due.to_iso(), i % 4 == 0 ? 1 : 0, now.to_iso(),
                    now.to_iso());
      insert.exec();
    }
    return 0;
  });

  int items = 0;
  const double todays = median_ms(5, [&] { items = service.list_todays_work().size(); });
  bench::figure("list_todays_work, 200 cases, 20000 deadlines", todays, "ms");
  bench::figure("  items returned", items, "");
  int rows = 0;
  const double open_only = median_ms(5, [&] { rows = service.list_all_deadlines_with_paths().size(); });
  bench::figure("list_all_deadlines_with_paths (open)", open_only, "ms");
  bench::figure("  rows", rows, "");
  const double all = median_ms(5, [&] { rows = service.list_all_deadlines_with_paths(true).size(); });
  bench::figure("list_all_deadlines_with_paths (all)", all, "ms");
  bench::figure("  rows", rows, "");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  busy_account(dir.path(), 200, 20000);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
