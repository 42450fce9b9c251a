// The workspace panel binding a busy case: the full render (documents, lists, overview)
// and the light render after an edit, for several sizes, up to a busy
// office's case (2,000 documents, 500 deadlines, 200 notes). Then a case of 5,000 linked
// files and 2,000 deadlines bound by the panel's controller: the window thread's longest
// pause for a bind, a save and one file dropped in by another program. Last, the program
// itself left alone on an X display with such a case shown, beside the same window with
// no case, the sign-in card with no session, and zathura (idle_program.h);
// BENCH_IDLE_ONLY=1 takes that alone, BENCH_LARGE_CASE_ONLY=1 the large case's pauses
// alone.
#include <QApplication>
#include <QCoreApplication>

#include "common.h"
#include "idle_program.h"
#include "large_case.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"

using namespace sw;

namespace {

WorkspaceSnapshot busy_case(int documents, int deadlines, int notes) {
  WorkspaceSnapshot s{Workspace::create(QStringLiteral("Levi v. Cohen"), QStringLiteral("c1")),
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      std::nullopt,
                      {},
                      {}};
  const UtcTime now = utc_now();
  for (int i = 0; i < documents; ++i) {
    WorkspaceDocument doc;
    doc.document_fingerprint = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
    doc.display_name = QStringLiteral("/cases/levi/folder %1/exhibit %2.pdf").arg(i % 50).arg(i);
    s.documents << doc;
  }
  for (int i = 0; i < deadlines; ++i) {
    Deadline d;
    d.deadline_id = QStringLiteral("d%1").arg(i);
    d.title = QStringLiteral("Deadline %1 statement of defence").arg(i);
    d.due_at = now.add_seconds(static_cast<int64_t>(i - 30) * 86400);
    d.is_completed = i % 5 == 0;
    s.deadlines << d;
  }
  for (int i = 0; i < notes; ++i) {
    Note n;
    n.note_id = QStringLiteral("n%1").arg(i);
    n.content =
        QStringLiteral("Note %1: call the client about the hearing and the exhibits\nsecond line").arg(i);
    s.notes << n;
  }
  for (int i = 0; i < 100; ++i) {
    Task t;
    t.task_id = QStringLiteral("t%1").arg(i);
    t.title = QStringLiteral("Task %1").arg(i);
    s.tasks << t;
  }
  for (int i = 0; i < 50; ++i) {
    Activity a;
    a.activity_type = ActivityType::TASK_CREATED;
    a.summary = QStringLiteral("Task created: Task %1").arg(i);
    s.activities << a;
  }
  return s;
}

void run(int documents, int deadlines, int notes) {
  const WorkspaceSnapshot snapshot = busy_case(documents, deadlines, notes);
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("he"));
  const Translator t = [table](const QString& key) { return table->value(key, key); };
  WorkspacePanel panel(t, nullptr, QStringLiteral("he"));
  panel.resize(380, 900);
  panel.show();
  QCoreApplication::processEvents();

  const std::string size = std::to_string(documents) + " documents, " + std::to_string(deadlines) +
                           " deadlines, " + std::to_string(notes) + " notes";
  bench::Stopwatch bind_watch;
  panel.bind_snapshot(snapshot);
  QCoreApplication::processEvents();
  bench::figure("bind " + size, bind_watch.ms(), "ms");
  bench::figure("  deadline cards built", panel.deadlines_section()->built_deadline_card_count(), "");

  const double light = bench::median_ms(5, [&] {
    panel.refresh_workspace_sync_data(snapshot);
    QCoreApplication::processEvents();
  });
  bench::figure("  light refresh, median of 5", light, "ms");
  const double rebind = bench::median_ms(3, [&] {
    panel.bind_snapshot(snapshot);
    QCoreApplication::processEvents();
  });
  bench::figure("  bind again, median of 3", rebind, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  if (qEnvironmentVariableIntValue("BENCH_LARGE_CASE_ONLY") == 1) {
    bench::print_large_case_figures(5000, 2000);
    return 0;
  }
  if (qEnvironmentVariableIntValue("BENCH_IDLE_ONLY") != 1) {
    run(200, 50, 20);
    run(2000, 500, 200);
    run(2000, 5000, 200);
    bench::print_large_case_figures(5000, 2000);
    bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  }
  bench::print_idle_program_figures(5000, 2000);
  return 0;
}
