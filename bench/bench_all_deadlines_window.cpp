// The all-deadlines window on a busy account: opening it (entries handed over, cards
// built) and typing a search one key at a time, each key rebuilding the list.
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <vector>

#include "common.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "translations/translation_manager.h"

using namespace sw;

namespace {

// Spreads count deadlines over 200 cases in turn and returns them ordered by due time. Day offsets
// repeat every 400 entries: entry 0 is due 30 days ago, entry 399 in 369 days, and entry 400 again
// 30 days ago but 400 seconds later, so due times stay distinct.
QList<DeadlineEntry> busy_entries(int count) {
  QList<Workspace> cases;
  for (int i = 0; i < 200; ++i)
    cases << Workspace::create(QStringLiteral("Case %1").arg(i), QStringLiteral("c%1").arg(i));
  const UtcTime now = utc_now();
  QList<DeadlineEntry> entries;
  for (int i = 0; i < count; ++i) {
    Deadline d;
    d.deadline_id = QStringLiteral("d%1").arg(i);
    d.workspace_id = cases[i % cases.size()].workspace_id();
    d.title = QStringLiteral("Deadline %1 statement of claim").arg(i);
    // From a month ago to a year ahead; one in four completed.
    d.due_at = now.add_seconds(static_cast<int64_t>(i % 400 - 30) * 86400 + i);
    d.is_completed = i % 4 == 0;
    entries.append({cases[i % cases.size()], d, QStringLiteral("/cases/%1.pdf").arg(i % cases.size())});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::get<1>(a).due_at < std::get<1>(b).due_at;
  });
  return entries;
}

void run(int count) {
  const QList<DeadlineEntry> entries = busy_entries(count);
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("he"));
  // A key absent from the table is shown as the key itself.
  const Translator t = [table](const QString& key) { return table->value(key, key); };

  // The figure includes the constructor and the events pending after show, not just set_entries.
  bench::Stopwatch open_watch;
  AllDeadlinesDialog dialog(t);
  dialog.set_entries(entries, std::nullopt);
  dialog.show();
  QCoreApplication::processEvents();
  const double open_ms = open_watch.ms();
  const std::string size = std::to_string(count);
  bench::figure("open with " + size + " deadlines", open_ms, "ms");
  bench::figure("  cards", dialog.cards.size(), "");

  // Typing "case 12": every key filters and rebuilds.
  const QString query = QStringLiteral("case 12");
  std::vector<double> keys;
  // Seven prefixes are typed, from "c" to "case 12". Events are processed inside the timing so
  // that work queued by the text change counts towards its key.
  for (int i = 1; i <= query.size(); ++i) {
    bench::Stopwatch key_watch;
    dialog.search_edit->setText(query.left(i));
    QCoreApplication::processEvents();
    keys.push_back(key_watch.ms());
  }
  std::sort(keys.begin(), keys.end());
  // Seven sorted times put the true median at index 3.
  bench::figure("  search key, median", keys[keys.size() / 2], "ms");
  bench::figure("  search key, slowest", keys.back(), "ms");
  bench::figure("  cards after search", dialog.cards.size(), "");

  // The search text is still "case 12" here, and no events are processed, so only the call itself
  // is timed.
  bench::Stopwatch sync_watch;
  dialog.sync_entries(entries, std::nullopt);
  bench::figure("  refresh in place", sync_watch.ms(), "ms");
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
  // first. A value already in the environment is kept.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  for (int count : {500, 2000, 5000}) run(count);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
