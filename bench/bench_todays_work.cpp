// Today's work and the all-deadlines list on a busy account: 200 cases, 20,000 deadlines.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "account_fixture.h"
#include "common.h"
#include "smart_workspace/application/workspace_service.h"

using namespace sw;

namespace {

// Fills one store, then times the service over it. Each timed lambda also stores its list's size
// in an outer variable, so the count printed after a timing is that of its last run.
void busy_account(const QString& root, int cases, int deadlines) {
  const LocalStore store(root + QStringLiteral("/account.db"));
  std::mt19937 rng(7);
  bench::AccountDates dates;
  // From a month ago to a year ahead, so overdue, today's and tomorrow's deadlines all occur.
  dates.base = utc_now();
  dates.first_deadline_day = -30;
  dates.deadline_days = 400;
  // The sizes are positional and must follow the field order of the fixture's struct. With 200
  // cases the last three come to 600, 0 and 400.
  bench::populate_account(store, {cases, deadlines, cases * 3, 0, cases * 2}, rng, dates);
  WorkspaceServiceParts parts;
  parts.store = store;
  WorkspaceService service(std::move(parts));

  const QString size = QStringLiteral(", %1 cases, %2 deadlines").arg(cases).arg(deadlines);
  int items = 0;
  bench::figure("list_todays_work" + size,
                bench::median_ms(5, [&] { items = service.list_todays_work().size(); }), "ms");
  bench::figure("  items returned", items, "");
  int rows = 0;
  bench::figure("list_all_deadlines_with_paths (open)" + size,
                bench::median_ms(5, [&] { rows = service.list_all_deadlines_with_paths().size(); }), "ms");
  bench::figure("  rows", rows, "");
  // Reuses `rows`, so the count printed next belongs to this longer call, not to the open list
  // above.
  bench::figure("list_all_deadlines_with_paths (all)" + size,
                bench::median_ms(5, [&] { rows = service.list_all_deadlines_with_paths(true).size(); }),
                "ms");
  bench::figure("  rows", rows, "");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Each size gets its own temporary directory, removed at the end of the pass, so the second
  // account does not build on the first.
  for (auto [cases, deadlines] : {std::pair{50, 5000}, std::pair{200, 20000}}) {
    QTemporaryDir dir;
    busy_account(dir.path(), cases, deadlines);
  }
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
