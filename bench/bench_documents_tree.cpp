// The workspace panel's documents tree on a case folder of 10,000 files in 500 folders
// (25 folders of 20 subfolders, 20 files each), generated in a temporary folder: the
// tree built on binding, a search for a word found in one file, the longest single turn
// of the search (what the window waits at most), clearing it, opening every folder, and
// an update of the tree with all of them open.
// Then a case of 5,000 linked files and 2,000 deadlines in a window's panel: the window
// thread's longest pause for a bind, a save and one file dropped in by another program.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "common.h"
#include "large_case.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

using namespace sw;

namespace {

class FixedDevice : public DeviceService {
 public:
  QString get_device_id() const override { return QStringLiteral("v1:") + QString(64, QLatin1Char('c')); }
  QString get_device_name() const override { return QStringLiteral("Linux Device"); }
};

class Host : public WorkspacePanelHost {
 public:
  WorkspaceService* service = nullptr;
  bool request_cloud_sync() override { return false; }
  void show_cloud_sync_settings() override {}
  void mark_legal_reply_alerts_seen() override {}
  WorkspaceService* case_service() override { return service; }
};

void make_tree(const QString& root) {
  for (int a = 0; a < 25; ++a)
    for (int b = 0; b < 20; ++b) {
      const QString folder = QStringLiteral("%1/part %2/volume %3").arg(root).arg(a).arg(b);
      QDir().mkpath(folder);
      for (int f = 0; f < 20; ++f) {
        const bool needle = a == 17 && b == 13 && f == 7;
        QFile file(QStringLiteral("%1/%2 exhibit %3.pdf")
                       .arg(folder, needle ? QStringLiteral("affidavit") : QStringLiteral("scan"))
                       .arg(f));
        if (file.open(QIODevice::WriteOnly)) file.write("%PDF-1.4\n");
      }
    }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir dir;
  set_device_service(std::make_shared<FixedDevice>());
  const QString root = dir.filePath(QStringLiteral("case"));
  bench::Stopwatch make_watch;
  make_tree(root);
  bench::figure("generate 10,000 files in 500 folders", make_watch.ms(), "ms");

  WorkspaceServiceParts parts;
  parts.store = LocalStore(dir.filePath(QStringLiteral("account/workspace.db")));
  WorkspaceService service(std::move(parts));
  const QString id = service.open_folder(root, std::nullopt, false).workspace.workspace_id();
  Host host;
  host.service = &service;

  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("he"));
  const Translator t = [table](const QString& key) { return table->value(key, key); };
  WorkspacePanel panel(t, nullptr, QStringLiteral("he"));
  panel.set_host(&host);
  panel.resize(380, 900);
  panel.show();
  QCoreApplication::processEvents();
  const WorkspaceSnapshot snapshot = service.load_snapshot(id, std::nullopt, false, false);

  const double bind = bench::median_ms(3, [&] {
    panel.bind_snapshot(snapshot);
    QCoreApplication::processEvents();
  });
  bench::figure("bind: build the tree, median of 3", bind, "ms");

  double longest_turn = 0;
  int turns = 0;
  bench::Stopwatch search_watch;
  ui_of(panel).documents_search()->setText(QStringLiteral("affidavit"));
  bench::Stopwatch turn;
  ui_of(panel).filter_documents_tree();  // what the debounce timer runs
  longest_turn = turn.ms();
  while (panel.documents()->documents_search_running()) {
    turn.restart();
    ui_of(panel).documents_search_slice();
    longest_turn = std::max(longest_turn, turn.ms());
    ++turns;
  }
  QCoreApplication::processEvents();
  bench::figure("search a word in never-opened folders", search_watch.ms(), "ms");
  bench::figure("  longest turn of the event loop during it", longest_turn, "ms");
  bench::figure("  turns", turns, "");

  bench::Stopwatch clear_watch;
  ui_of(panel).documents_search()->clear();
  ui_of(panel).finish_documents_search();
  QCoreApplication::processEvents();
  bench::figure("clear the search", clear_watch.ms(), "ms");

  bench::Stopwatch fold_watch;
  ui_of(panel).toggle_documents_fold_all();
  QCoreApplication::processEvents();
  bench::figure("open every folder", fold_watch.ms(), "ms");

  // The same case read again with its 525 folders open (after a save, a sync): nothing
  // changed on disk, then one file added to one open folder.
  const double update = bench::median_ms(3, [&] {
    panel.documents()->refresh_documents_from_snapshot(snapshot);
    QCoreApplication::processEvents();
  });
  bench::figure("update with 525 open folders, nothing changed, median of 3", update, "ms");
  int added = 0;
  const double update_one = bench::median_ms(3, [&] {
    QFile file(QStringLiteral("%1/part 3/volume 4/added %2.pdf").arg(root).arg(added++));
    if (file.open(QIODevice::WriteOnly)) file.write("%PDF-1.4\n");
    file.close();
    panel.documents()->refresh_documents_from_snapshot(snapshot);
    QCoreApplication::processEvents();
  });
  bench::figure("update with 525 open folders, one file added, median of 3", update_one, "ms");
  bench::print_large_case_figures(5000, 2000);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  set_device_service(nullptr);
  return 0;
}
