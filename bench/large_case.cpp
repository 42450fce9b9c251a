/*
 * Builds a case of many small PDFs and deadlines on disk and in a database, shows it in a real
 * panel, and measures how long the window's thread is held. LargeCase makes the files and rows;
 * LargeCaseWindow joins the panel, its controller and a LargeCaseHost that answers for the window.
 * bind, save and outside_change note the number of folder syncs started, run under a PauseMeter
 * and turn the event loop until a newer sync is over; poll and parent_folder_event time direct
 * calls to the controller. bind comes first, since it gives the host its document and the
 * controller its case.
 */
#include "large_case.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

#include "common.h"
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
// Without valgrind's header the three requests expand to nothing, and counted() below simply runs
// its event.
#define CALLGRIND_DUMP_STATS_AT(name)
#endif
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/pdf_builder.h"
#include "translations/translation_manager.h"

namespace bench {

namespace {

// Answers with the same id and name on every machine and run, so neither depends on where the
// benchmark runs.
class FixedDevice : public sw::DeviceService {
 public:
  QString get_device_id() const override { return QStringLiteral("v1:") + QString(64, QLatin1Char('c')); }
  QString get_device_name() const override { return QStringLiteral("Linux Device"); }
};

// The translator keeps a pointer into TranslationManager's table, not a copy, so the table must
// outlive it. A key with no entry comes back as itself.
sw::Translator hebrew() {
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("he"));
  return [table](const QString& key) { return table->value(key, key); };
}

QByteArray one_page_pdf() {
  testpdf::PageSpec page;
  page.lines = {QStringLiteral("Exhibit"), QStringLiteral("Case text for the search index.")};
  return testpdf::PdfBuilder().page(page).bytes();
}

// Runs the event loop until done() or 60 s.
void spin_until(const std::function<bool()>& done) {
  // processEvents returns as soon as nothing is pending, so the short wait on the pool keeps the
  // loop from spinning while workers run. That wait handles no events: it can hold this thread up
  // to 5 ms, which a PauseMeter counts as pause but hardly as working time.
  Stopwatch watch;
  while (!done() && watch.ms() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone(5);
  }
}

}  // namespace

// The window as the controller sees it, with one document shown; the rest answers nothing.
class LargeCaseHost : public WorkspacePanelControllerHost, public WorkspacePanelHost, public ShownDocument {
 public:
  // Not owned: the LargeCase holds the service. Null until LargeCaseWindow's constructor sets it,
  // which it does before the controller is made.
  sw::WorkspaceService* service = nullptr;
  // Path of the document on show. Empty means none, and stays so until bind() sets it.
  QString shown;
  struct Bridge : PanelCaseBridge {
    std::optional<QString> active_case;
    std::optional<QString> pending;
    const std::optional<QString>& active_workspace_id() const override { return active_case; }
    void set_active_workspace_id(const std::optional<QString>& id) override { active_case = id; }
    const std::optional<QString>& pending_file_path() const override { return pending; }
    void set_pending_file_path(const std::optional<QString>& path) override { pending = path; }
    // Notes the new path as pending but reports that the move was not followed.
    bool follow_moved_document(const QString& path) override {
      pending = path;
      return false;
    }
    void prompt_organize_current_document() override {}
  } bridge;

  void show_status_text(const QString&) override {}
  // The method is const but callers need a bridge they can change. The cast is valid because the
  // host is created as a non-const object.
  PanelCaseBridge* case_bridge() const override { return const_cast<Bridge*>(&bridge); }
  // Follows a rename only when the renamed file is the one on show; for another path it changes
  // nothing and returns false.
  bool follow_shown_document(const QString& old_path, const QString& new_path) override {
    if (shown != old_path) return false;
    shown = new_path;
    return true;
  }
  void show_open_document_renamed(const QString&) override {}
  bool opens(OpenFileRequest::Way way) const override { return way == OpenFileRequest::Way::InPlace; }
  OpenOutcome open_file(const OpenFileRequest&) override { return OpenOutcome::Failed; }
  bool close_open_document() override { return true; }
  bool attach_files_to_current_document(const QStringList&) override { return false; }
  QString default_work_folder() const override { return {}; }
  std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(const QString&, const QString&,
                                                                const std::optional<QString>&) override {
    return std::nullopt;
  }
  bool show_workspace_panel(const sw::WorkspaceSnapshot*) override { return false; }
  std::optional<QJsonArray> custom_blueprints() const override { return std::nullopt; }
  void append_custom_blueprint(const platform::Json&) override {}
  void acknowledge_deadline(const QString&) override {}
  QString convert_word_document(const QString&) override { return {}; }

  bool request_cloud_sync() override { return false; }
  void show_cloud_sync_settings() override {}
  void mark_legal_reply_alerts_seen() override {}
  sw::WorkspaceService* case_service() override { return service; }

  bool shows_document() const override { return !shown.isEmpty(); }
  bool has_document_controller() const override { return true; }
  QString current_path() const override { return shown; }
  QString original_path() const override { return shown; }
  int page_count() const override { return 1; }
  std::optional<Anchor> viewport_anchor() const override { return std::nullopt; }
  // File pages and shown pages have the same numbers here, so both mappings return the index they
  // are given.
  std::optional<int> shown_page_of_file_page(int index) const override { return index; }
  std::optional<int> file_page_of_shown_page(int index) const override { return index; }
};

// With an empty database_path the database lies in the case's own temporary folder; the
// idle-program benchmark passes a path instead, so that the program it launches finds the case
// there.
LargeCase::LargeCase(int files, int deadlines, const QString& database_path) {
  Stopwatch watch;
  sw::set_device_service(std::make_shared<FixedDevice>());
  root = dir_.filePath(QStringLiteral("case"));
  const QByteArray pdf = one_page_pdf();
  for (int i = 0; i < files; ++i) {
    // 50 files to a volume and 10 volumes to a part: file 1234 goes to part 2 (1234 / 500), volume
    // 4 (24 % 10). The folder is made only at the first file of each 50, which relies on i rising
    // one by one.
    const QString folder = QStringLiteral("%1/part %2/volume %3").arg(root).arg(i / 500).arg((i / 50) % 10);
    if (i % 50 == 0) QDir().mkpath(folder);
    const QString path = QStringLiteral("%1/exhibit %2.pdf").arg(folder).arg(i);
    QFile file(path);
    // The number after the PDF, as a trailing % comment, gives each file bytes of its own, so that
    // no two exhibits share a digest.
    if (file.open(QIODevice::WriteOnly)) file.write(pdf + "%" + QByteArray::number(i) + "\n");
    // The middle file is the one shown later. With files at 0 the loop never runs, and document
    // and document_folder stay empty.
    if (i == files / 2) {
      document = path;
      document_folder = folder;
    }
  }
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(database_path.isEmpty() ? dir_.filePath(QStringLiteral("account/workspace.db"))
                                                       : database_path);
  service = std::make_shared<sw::WorkspaceService>(std::move(parts));
  case_id = service->open_folder(root, std::nullopt, true).workspace.workspace_id();
  const UtcTime now = sw::utc_now();
  // The rows go straight into the table through one prepared statement. ?1 fills both deadline_id
  // and entity_id, and ?6 both created_at and updated_at, so six values are bound for the ten
  // columns.
  service->store().write([&](SQLite::Database& db) {
    SQLite::Statement insert(db,
                             "INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, is_completed,"
                             " created_at, updated_at, entity_id, sync_state, version)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?1, 'synced', 2)");
    for (int i = 0; i < deadlines; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
      sw::sql::bind_all(insert, QStringLiteral("deadline-%1").arg(i), case_id,
                        QStringLiteral("Deadline %1 statement of defence").arg(i),
                        now.add_seconds(static_cast<int64_t>(i % 365 - 180) * 86400 + i).to_iso(),
                        static_cast<int>(i % 4 == 0), now.add_seconds(-i).to_iso());
      insert.exec();
    }
  });
  setup_ms = watch.ms();
}

// The device service is set for the whole process, so destroying one LargeCase also takes it from
// another still in use.
LargeCase::~LargeCase() { sw::set_device_service(nullptr); }

// The host must have its service before the controller is built, as the controller is given both.
// The closing processEvents handles what showing the panel has queued, so that it does not fall
// into the first measurement.
LargeCaseWindow::LargeCaseWindow(LargeCase& large_case) : case_(large_case) {
  host_ = std::make_unique<LargeCaseHost>();
  host_->service = case_.service.get();
  panel_ = std::make_unique<WorkspacePanel>(hebrew(), nullptr, QStringLiteral("he"));
  panel_->set_host(host_.get());
  panel_->resize(380, 900);
  panel_->show();
  controller_ = new WorkspacePanelController(panel_.get(), case_.service, {}, host_.get());
  controller_->set_shown_document(host_.get());
  QCoreApplication::processEvents();
}

LargeCaseWindow::~LargeCaseWindow() {
  // Pool jobs finish before the panel goes, so none is left running during the teardown. The panel
  // is then dropped by hand while the host it points to still exists.
  QThreadPool::globalInstance()->waitForDone();
  panel_.reset();
}

// syncs_before must be read before the event is set off. Without that comparison the other three
// conditions could already hold before the event had begun, and the wait would end at once: with 3
// syncs started before, it needs a fourth, then no sync running, no muted watch and no watch timer
// pending.
void LargeCaseWindow::wait_for_quiet_after(int syncs_before) {
  spin_until([&] {
    return controller_->folders().folder_syncs_started() > syncs_before &&
           !controller_->folders().folder_sync_running() && !controller_->folders().folder_watch_muted() &&
           !controller_->folders().folder_watch_timer()->isActive();
  });
}

Pause LargeCaseWindow::bind() {
  const int syncs = controller_->folders().folder_syncs_started();
  PauseMeter meter;
  // Queued rather than called, so that the work runs inside the event loop, as in the window, with
  // the meter already counting.
  QTimer::singleShot(0, [this] {
    host_->shown = case_.document;
    // As the window does: the case is read off the window's thread (the missing-file
    // check runs with the folder sync after the bind, which this waits for), and the
    // shown file is revealed in a turn of its own once it is bound.
    controller_->bind_case(case_.case_id,
                           [this] { panel_->documents()->reveal_document_path_later(case_.document); });
  });
  wait_for_quiet_after(syncs);
  meter.stop();
  return {meter.longest_ms(), meter.longest_busy_ms()};
}

Pause LargeCaseWindow::save() {
  const int syncs = controller_->folders().folder_syncs_started();
  PauseMeter meter;
  QTimer::singleShot(0, [this] {
    QFile file(case_.document);
    // Each save appends a different % line, so the file's bytes change every time. Closing it
    // flushes the write before the relink looks at the file.
    if (file.open(QIODevice::Append)) file.write("% saved " + QByteArray::number(++saves_) + "\n");
    file.close();
    // What the window does after a save of a document of its case: the relink, then
    // the case read off the window's thread and bound.
    const sw::WorkspaceService::RelinkedCase relinked =
        case_.service->relink_case_after_save(case_.case_id, case_.document, std::nullopt);
    controller_->bind_case(relinked.workspace.workspace_id(), {}, relinked.active_document_fingerprint);
  });
  wait_for_quiet_after(syncs);
  meter.stop();
  return {meter.longest_ms(), meter.longest_busy_ms()};
}

// Nothing here tells the controller of the new file: the sync awaited has to come from its own
// folder watch, so the case must already be bound. Writing the file falls within the meter's time
// too.
Pause LargeCaseWindow::outside_change() {
  const int syncs = controller_->folders().folder_syncs_started();
  const QString path =
      QStringLiteral("%1/dropped %2.pdf").arg(QFileInfo(case_.document_folder).path()).arg(++drops_);
  PauseMeter meter;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(one_page_pdf() + "% dropped " + QByteArray::number(drops_));
  file.close();
  wait_for_quiet_after(syncs);
  meter.stop();
  return {meter.longest_ms(), meter.longest_busy_ms()};
}

namespace {

// Counts the calling thread alone; work handed to the pool does not show in it.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// before(i) runs outside the timed stretch, so preparing a look costs nothing in the figures. Wall
// and processor time are sorted separately, so the two medians may come from different looks.
LargeCaseWindow::Cost cost_of(int times, const std::function<void(int)>& before,
                              const std::function<void()>& look) {
  std::vector<double> wall;
  std::vector<double> working;
  for (int i = 0; i < times; ++i) {
    before(i);
    const double cpu = thread_cpu_ms();
    Stopwatch watch;
    look();
    wall.push_back(watch.ms());
    working.push_back(thread_cpu_ms() - cpu);
  }
  // Takes a copy, so sorting leaves the caller's list in order. For an even count this is the
  // upper of the middle two: of 50 looks, the 26th smallest. No looks give 0.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  return {median(wall), wall.empty() ? 0.0 : *std::max_element(wall.begin(), wall.end()), median(working)};
}

}  // namespace

LargeCaseWindow::Cost LargeCaseWindow::poll(bool after_a_note, int looks) {
  // The window's own looks stay out of the figures: each look here is the test's.
  controller_->case_change_timer()->stop();
  // Blocked only until this function returns, whereas the timer stopped above is not started again
  // here.
  const QSignalBlocker no_notices(controller_->case_database_watcher());
  QCoreApplication::processEvents();
  controller_->follow_case_changes();  // what earlier events left
  QCoreApplication::processEvents();
  // Another window of the account: its own service on the same database.
  sw::WorkspaceServiceParts parts;
  parts.store = case_.service->store();
  sw::WorkspaceService other(std::move(parts));
  return cost_of(
      looks,
      [&](int i) {
        if (after_a_note) other.add_note(case_.case_id, QStringLiteral("Note from another window %1").arg(i));
        // Events set off by the note are handled before the clock starts; those the look itself
        // queues are handled inside it and count.
        QCoreApplication::processEvents();
      },
      [&] {
        controller_->follow_case_changes();
        QCoreApplication::processEvents();
      });
}

LargeCaseWindow::Cost LargeCaseWindow::parent_folder_event(int events) {
  const QString parent = QFileInfo(case_.root).absolutePath();
  return cost_of(
      events,
      [&](int i) {
        // A real change in the folder above, made before timing. The handler is then called
        // directly, so the figure does not depend on when the watcher reports it.
        QDir(parent).mkdir(QStringLiteral("beside %1").arg(i));
        QCoreApplication::processEvents();
      },
      [&] {
        controller_->folders().on_case_folder_changed(parent);
        QCoreApplication::processEvents();
      });
}

void print_large_case_figures(int files, int deadlines) {
  LargeCase large_case(files, deadlines);
  const std::string size = std::to_string(files) + " files, " + std::to_string(deadlines) + " deadlines";
  figure("case of " + size + ": set up (files, first sync, deadlines)", large_case.setup_ms, "ms");
  // Declared after the case, so it is destroyed first, while the service its host points to still
  // exists.
  LargeCaseWindow window(large_case);
  auto print = [](const std::string& event, const Pause& pause) {
    figure("  window thread's longest pause: " + event, pause.wall_ms, "ms");
    figure("    of which working: " + event, pause.working_ms, "ms");
  };
  // Under callgrind (--instr-atstart=no --separate-threads=yes) each of the three leaves
  // its instructions by thread, named for it: the window thread's own work, whatever the
  // machine's load.
  const auto counted = [](const char* name, const std::function<Pause()>& event) {
    CALLGRIND_START_INSTRUMENTATION;
    const Pause pause = event();
    // The dump comes before instrumentation stops and zeroes the counters it writes, so the next
    // event does not include this one's instructions.
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_STOP_INSTRUMENTATION;
    return pause;
  };
  print("bind", counted("bind", [&] { return window.bind(); }));
  print("save", counted("save", [&] { return window.save(); }));
  print("one outside file", counted("one outside file", [&] { return window.outside_change(); }));
  auto print_cost = [](const std::string& event, const LargeCaseWindow::Cost& cost) {
    figure("  window thread, median: " + event, cost.median_ms, "ms");
    figure("    longest: " + event, cost.longest_ms, "ms");
    figure("    working, median: " + event, cost.median_working_ms, "ms");
  };
  print_cost("look at the case's changes, nothing changed", window.poll(false, 50));
  print_cost("look at the case's changes, a note added by another window", window.poll(true, 20));
  print_cost("watch event of the folder above the case's", window.parent_folder_event(20));
}

}  // namespace bench
