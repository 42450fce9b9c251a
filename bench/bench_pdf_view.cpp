// Opening and scrolling documents in the page view (with the pages rail beside
// it), for generated documents of 1, 10, 100, 1,000 and 10,000 text pages,
// 10, 100 and 200 scanned pages (every page its own image, as in a real
// bundle), one landscape A4 page, one 200 x 50 pt strip and a 1.2 MB file
// whose page tree lists one page 200,000 times (one-200000), or for the PDF
// files named on the command line. Each measurement runs in a child process of
// its own, so the peak memory is that document's alone and a file that crashes
// the engine gives an error line. Figures, the first three side by side:
//   first page shown      load_pdf_file until the page view has painted the page
//                         (whatever the event loop runs before that paint counts;
//                         a page left unpainted 100 ms is repainted, see open_and_paint)
//   peak memory at first page  the process's peak by then (goal for 10,000 pages:
//                         the first page within 1,000 ms and under 200 MiB)
//   longest window pause in the open  the longest the window's thread went
//                         without a turn from the open's start until a second
//                         after the first page was shown (the open's own call
//                         counts whole), and of it the thread's own work (goal
//                         for one-200000: 100 ms)
//   engine open + render  the engine alone: open the file and draw page 1 at the
//                         same scale, in a fresh process
//   mutool draw page 1    `mutool draw` of page 1 at the same scale, the whole process
//   mutool draw every page  `mutool draw` of every page at the view's size: the
//                         scroll's peer where zathura cannot be measured
//   column layout         one display_all_pages of the opened document
//   memory after open     the process's resident memory once the background render
//                         after the open went quiet and the view gave back what it
//                         keeps while it works, before any scrolling
//   scroll to last page   every page made current in turn, then the background render finished
//   peak memory           the process's peak after that scroll
//   rail cards made       the rail's cards that exist after it (the others are places)
//   find first / again    a word found in the whole document, then the same find again
//   pdftotext | grep      the same word through poppler's pdftotext and grep
//   find in the window    the find dialog's Find next, searching on its worker:
//                         the first hit shown, every hit listed, and the longest
//                         pause of the window's thread meanwhile (goal: 100 ms)
//   launch to first page  the program started with the file until its first
//                         page is painted, by its own trace, with each start-up
//                         step's time, and the same minus the start-up timer the
//                         open waits for; from the open's start to that page, the
//                         program's peak memory by then, and its memory once the
//                         work after the open went quiet (the peers' the same way)
//   launch to first page on the screen, launch to settled page  ours, zathura's
//                         and MuPDF's viewer's alike, by grabs of the screen: to
//                         the first grab with the page's text, and to the last
//                         grab after it that changed the page (moved, scaled, or
//                         drawn again sharper: "page changes after it was shown");
//                         ours inside the page's place, which its trace names,
//                         and its settled page also minus the timer
//                         (goal: at most 0.8x zathura's)
//   launch memory after open, PSS  the same moment's proportional share, each
//                         shared page divided among the processes that map it
//                         (goal for scans: RSS and PSS at most 1.5x zathura's)
// Every measurement runs BENCH_ROUNDS times (default 3), ours and the peers'
// alternating; the summary gives medians and each figure beside its peer as a
// ratio. A peer that is not installed is skipped with a note. zathura's and
// MuPDF's viewer's launch and memory are taken where they are installed and
// BENCH_LAUNCH_DISPLAY names an X display (ours are then taken on that display
// too; its root should be plain, e.g. Xvfb -wr). BENCH_DOCS=text-10,scan-200 picks documents;
// BENCH_LAUNCH_ONLY=1 takes the launches alone. BENCH_OLD_PROGRAM names
// another build of the program (e.g. a copy of main's), launched in turn with
// ours the same way, its figures printed as "old launch" beside ours.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QBitArray>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "common.h"
#include "controllers/document/document_load_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_application.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"
#include "utils/pdf_find_worker.h"
#include "utils/pdf_text_service.h"
#include "views/dialogs/pdf_find_dialog.h"
#include "views/page_pixmap_item.h"
#include "views/sidebar.h"
#include "views/vesk_graphics_view.h"

namespace {

// The page view, telling when a paint of its pages is done (an event filter
// sees the paint before it happens, and the event loop may run other work
// before it returns).
class TimedView : public VeskGraphicsView {
 public:
  using VeskGraphicsView::VeskGraphicsView;
  std::function<void()> painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    VeskGraphicsView::paintEvent(event);
    if (painted) painted();
  }
};

class BenchWindow : public PageColumnState,
                    public PageViewHost,
                    public PDFControllerHost,
                    public DocumentLoadHost {
 public:
  BenchWindow() {
    widget.resize(1180, 830);
    // The pages rail beside the column, as in the window.
    rail = new SidebarWidget(&widget);
    rail->setGeometry(0, 0, 180, 800);
    view = new TimedView(&scene, &widget);
    view->setGeometry(180, 0, 1000, 800);
    // The window shows text (its bars, its status line) before any file is
    // opened, so the fonts are loaded by then: that set-up is not the open's.
    status = new QLabel(QStringLiteral("📄 Pages: 0"), &widget);
    status->setGeometry(0, 805, 1000, 25);
    widget.show();
    controller = std::make_unique<PDFController>();
    controller->set_host(this);
    pages = std::make_unique<PageViewController>(this, *this, &scene, view);
    pages->attach_view();
    loader = std::make_unique<DocumentLoadController>(this);
  }
  ~BenchWindow() override {
    pages.reset();
    loader.reset();
  }
  QWidget widget;
  QGraphicsScene scene;
  SidebarWidget* rail;
  TimedView* view;
  QLabel* status;
  std::unique_ptr<PDFController> controller;
  std::unique_ptr<PageViewController> pages;
  std::unique_ptr<DocumentLoadController> loader;

  PDFController* pdf_controller() override { return controller.get(); }
  ThumbnailRail* thumbnail_rail() override { return rail; }
  void display_all_pages() override { pages->display_all_pages(); }
  QWidget* window_widget() override { return &widget; }
  PageViewController* page_view() override { return pages.get(); }
  QGraphicsScene* page_scene() override { return &scene; }
  void open_document_via_opener(const QString&) override {}
};

double current_rss_mib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

void print_error(const QString& label, const QString& text) {
  std::printf("%s: error: %s\n", label.toUtf8().constData(), text.simplified().toUtf8().constData());
  std::fflush(stdout);
}

// Opens path in the window and waits for the page view's first paint; false
// when the file did not open. Its own function, so a profiler can be limited
// to it (valgrind --toggle-collect='*open_and_paint*').
[[gnu::noinline]] bool open_and_paint(BenchWindow& w, const QString& path, const QString& label) {
  int drawn = 0;
  w.controller->set_render_observer([&drawn](int, double) { ++drawn; });
  QElapsedTimer t;
  t.start();
  w.loader->load_pdf_file(path, true);
  if (!w.controller->has_document()) {
    print_error(label, "the file did not open");
    return false;
  }
  // Until the page view has painted the first page with its raster (a paint
  // of its placeholder does not count).
  qint64 shown_ns = -1;
  int drawn_when_shown = 0;
  const auto has_raster = [&w] {
    return !w.page_items.isEmpty() && w.page_items[0].item && !w.page_items[0].item->is_placeholder();
  };
  w.view->painted = [&] {
    if (shown_ns < 0 && has_raster()) {
      shown_ns = t.nsecsElapsed();
      drawn_when_shown = drawn;
    }
  };
  // The open paints the window as it lets its held paints go. Should a page
  // still wait for a paint (Qt spends the request made while paints are held),
  // the bench repaints the window after 100 ms and says so, so the figure is
  // never the bench's 10 s limit.
  constexpr qint64 kNextChangeMs = 100;
  int repainted = 0;
  QElapsedTimer ready;
  QElapsedTimer limit;
  limit.start();
  while (shown_ns < 0 && limit.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (shown_ns >= 0 || !has_raster() || !w.widget.updatesEnabled()) continue;
    if (!ready.isValid()) {
      ready.start();
    } else if (ready.elapsed() >= kNextChangeMs) {
      w.widget.repaint();
      ready.invalidate();
      repainted = 1;
    }
  }
  w.view->painted = nullptr;
  bench::figure((label + " first page shown").toStdString(),
                (shown_ns < 0 ? t.nsecsElapsed() : shown_ns) / 1e6, "ms");
  bench::figure((label + " peak memory at first page").toStdString(), bench::peak_rss_mib(), "MiB");
  w.controller->set_render_observer(nullptr);
  bench::figure((label + " pages drawn before the first paint").toStdString(), drawn_when_shown, "pages");
  if (repainted)
    bench::figure((label + " first page shown by the bench's repaint").toStdString(), 1, "times");
  return true;
}

// Measures one document inside this process.
int measure_one(const QString& path, const QString& label) {
  BenchWindow w;
  // The window is up and painted before the user opens a file.
  QCoreApplication::processEvents();
  w.widget.repaint();
  {
    bench::PauseMeter pauses;
    if (!open_and_paint(w, path, label)) return 1;
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pauses.stop();
    bench::figure((label + " longest window pause in the open").toStdString(), pauses.longest_ms(), "ms");
    bench::figure((label + " longest window pause in the open, working").toStdString(),
                  pauses.longest_busy_ms(), "ms");
  }
  // BENCH_OPEN_ONLY=1: the open alone (for profiling it).
  if (qEnvironmentVariableIntValue("BENCH_OPEN_ONLY") > 0) return 0;
  if (!w.controller->unshown_pages().isEmpty())
    bench::figure((label + " pages not shown").toStdString(), w.controller->unshown_pages().size(), "pages");
  QElapsedTimer t;
  {
    QElapsedTimer quiet;
    quiet.start();
    while (w.pages->progressive_load_running() && quiet.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // And what the view gives back once its render has been quiet a while.
    QElapsedTimer release;
    release.start();
    while (release.elapsed() < w.pages->quiet_release_ms + 200)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bench::figure((label + " memory after open").toStdString(), current_rss_mib(), "MiB");
  }

  t.start();
  w.pages->display_all_pages();
  bench::figure((label + " column layout").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  QCoreApplication::processEvents();

  t.restart();
  const int count = w.page_items.size();
  // A page tree of one page listed over and over: its open is what is measured.
  if (label.startsWith(QLatin1String("one-"))) return 0;
  for (int i = 0; i < count; ++i) {
    w.pages->scroll_to_page(i, false, true);
    QCoreApplication::processEvents();
  }
  QElapsedTimer idle;
  idle.start();
  while (w.pages->progressive_load_running() && idle.elapsed() < 600000) QCoreApplication::processEvents();
  bench::figure((label + " scroll to last page").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  bench::figure((label + " pages").toStdString(), count, "pages");
  bench::figure((label + " rail cards made").toStdString(), w.rail->live_card_count(), "cards");
  bench::figure((label + " rasters kept").toStdString(),
                w.controller->raster_bytes_in_use() / (1024.0 * 1024.0), "MiB");
  bench::figure((label + " peak memory").toStdString(), bench::peak_rss_mib(), "MiB");
  return 0;
}

// The engine's own cost of the first page, in a fresh process like the window's.
int measure_engine(const QString& path, const QString& label) {
  QElapsedTimer t;
  t.start();
  const pdf::Document doc = pdf::Document::open_file(path);
  const QImage page = doc.render(0, 2.0);
  bench::figure((label + " engine open + render").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  return page.isNull() ? 1 : 0;
}

constexpr const char* kFindWord = "page 777";

// The window's find: the dialog's Find next with the search on its worker,
// the answers posted back to the window's thread as the window does. Figures:
// the first hit shown, every hit listed, and the longest the window's thread
// went without a turn meanwhile. Returns the number of hits.
int find_in_window(const QString& path, const QString& label) {
  PdfFindDialog dialog([](const QString& key) { return key; }, {});
  pdf_text::PdfFindWorker worker;
  QObject window;
  dialog.start_search_fn = [&](quint64 id, const QString& query) {
    const auto post = [&window, &dialog](std::function<void()> call) {
      QMetaObject::invokeMethod(&window, std::move(call), Qt::QueuedConnection);
    };
    pdf_text::PdfFindWorker::Events events;
    events.match = [post, &dialog, id](const pdf_text::PdfTextMatch& m) {
      post([&dialog, id, m] { dialog.add_match(id, m); });
    };
    events.progress = [post, &dialog, id](int done, int pages) {
      post([&dialog, id, done, pages] { dialog.set_search_progress(id, done, pages); });
    };
    events.finished = [post, &dialog, id](bool) { post([&dialog, id] { dialog.search_finished(id); }); };
    worker.start({{}, path, 1, {}}, query, std::move(events));
  };
  dialog.show();
  QCoreApplication::processEvents();
  dialog.query_edit->setText(QString::fromLatin1(kFindWord));
  qint64 first_ns = -1;
  QElapsedTimer t;
  QObject::connect(&dialog, &QDialog::accepted, [&] { first_ns = t.nsecsElapsed(); });
  bench::PauseMeter pauses;
  t.start();
  dialog.find_next();
  while (dialog.searching())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  const double all_ms = t.nsecsElapsed() / 1e6;
  pauses.stop();
  if (first_ns >= 0)
    bench::figure((label + " find in the window: first hit shown").toStdString(), first_ns / 1e6, "ms");
  bench::figure((label + " find in the window: every hit").toStdString(), all_ms, "ms");
  bench::figure((label + " find in the window: longest pause").toStdString(), pauses.longest_ms(), "ms");
  // The rest of that pause the thread waited for a processor (the machine's load).
  bench::figure((label + " find in the window: longest pause, working").toStdString(),
                pauses.longest_busy_ms(), "ms");
  return int(dialog.matches.size());
}

// A word found in the whole document, then the same find again.
int measure_find(const QString& path, const QString& label) {
  const pdf::Document doc = pdf::Document::open_file(path);
  QElapsedTimer t;
  t.start();
  const auto first = pdf_text::search_pdf_document(&doc, QString::fromLatin1(kFindWord));
  bench::figure((label + " find first").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  t.restart();
  const auto again = pdf_text::search_pdf_document(&doc, QString::fromLatin1(kFindWord));
  bench::figure((label + " find again").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  bench::figure((label + " find hits").toStdString(), again.size(), "pages");
  return first.size() == again.size() && find_in_window(path, label) == int(first.size()) ? 0 : 1;
}

QString pdftotext_grep(const QString& path, const QString& label) {
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  const QString grep = QStandardPaths::findExecutable("grep");
  if (pdftotext.isEmpty() || grep.isEmpty()) return {};
  QProcess text;
  QProcess search;
  text.setStandardOutputProcess(&search);
  QElapsedTimer t;
  t.start();
  text.start(pdftotext, {"-q", path, "-"});
  search.start(grep, {"-c", "-i", QString::fromLatin1(kFindWord)});
  text.waitForFinished(600000);
  search.waitForFinished(600000);
  return QStringLiteral("%1 pdftotext | grep: %2 ms\n").arg(label).arg(t.nsecsElapsed() / 1e6, 0, 'f', 2);
}

QString mutool_first_page(const QString& path, const QString& label) {
  const QString mutool = QStandardPaths::findExecutable("mutool");
  if (mutool.isEmpty()) return {};
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(mutool, {"draw", "-q", "-F", "pam", "-o", "/dev/null", "-r", "144", path, "1"});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    print_error(label + " mutool", QString::fromUtf8(p.readAllStandardError()));
    return {};
  }
  return QStringLiteral("%1 mutool draw page 1: %2 ms\n").arg(label).arg(t.nsecsElapsed() / 1e6, 0, 'f', 2);
}

// The scroll's peer where zathura is missing: mutool drawing every page once
// at the size the bench's view shows it (960 pixels across an A4 page).
QString mutool_all_pages(const QString& path, const QString& label) {
  const QString mutool = QStandardPaths::findExecutable("mutool");
  if (mutool.isEmpty()) return {};
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(mutool, {"draw", "-q", "-F", "pam", "-o", "/dev/null", "-w", "960", path});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    print_error(label + " mutool", QString::fromUtf8(p.readAllStandardError()));
    return {};
  }
  return QStringLiteral("%1 mutool draw every page: %2 ms\n")
      .arg(label)
      .arg(t.nsecsElapsed() / 1e6, 0, 'f', 2);
}

QString run_child(const QStringList& arguments, const QString& label) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
    print_error(label, QStringLiteral("the page view crashed on this file"));
  } else if (child.exitCode() != 0 && child.exitCode() != 1) {
    print_error(label, QStringLiteral("exit status %1").arg(child.exitCode()));
  }
  return QString::fromUtf8(child.readAllStandardOutput());
}

// Resident memory of another process and its peak so far, in MiB (0 once gone).
struct ProcessMemory {
  double rss = 0;
  double peak = 0;
};

ProcessMemory process_memory(qint64 pid) {
  ProcessMemory m;
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return m;
  const auto kib = [](const QByteArray& line) {
    return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  };
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) m.rss = kib(line);
    if (line.startsWith("VmHWM:")) m.peak = kib(line);
  }
  return m;
}

// A process's proportional share of memory (PSS) in MiB: its own pages whole,
// the pages it shares with others (libraries) divided among them; 0 once gone.
double process_pss_mib(qint64 pid) {
  QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!rollup.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : rollup.readAll().split('\n'))
    if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// A process's resident memory once the work after its open has gone quiet:
// sampled every 100 ms until it grew by less than 1 MiB over two seconds (at
// most a minute), the same rule for the program and its peer.
double settled_rss_mib(qint64 pid) {
  std::vector<double> samples;
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 60000) {
    const double rss = process_memory(pid).rss;
    if (rss <= 0) break;
    samples.push_back(rss);
    if (samples.size() > 20 && samples.back() - samples[samples.size() - 21] < 1.0) break;
    QThread::msleep(100);
  }
  return samples.empty() ? 0 : samples.back();
}

void end_process(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished();
  }
}

// The X display the launches run on (BENCH_LAUNCH_DISPLAY), empty for offscreen.
QString launch_display() { return qEnvironmentVariable("BENCH_LAUNCH_DISPLAY"); }

// What the program and its peer are started with.
QProcessEnvironment launch_environment(const QString& home) {
  return bench::launch_environment(home, launch_display());
}

qint64 epoch_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Starts the program with the file and reads its start-up trace until it has
// painted its first page (or ended, or two minutes passed); `started_us` takes the
// moment it was started.
QByteArray start_to_first_page(QProcess& p, const QString& program, const QString& path,
                               const QProcessEnvironment& env, qint64* started_us = nullptr) {
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QFileInfo(path).absolutePath());
  if (started_us) *started_us = epoch_us();
  p.start(program, {QFileInfo(path).absoluteFilePath()});
  QByteArray trace;
  QElapsedTimer limit;
  limit.start();
  while (!trace.contains("] first page painted ") && limit.elapsed() < 120000 &&
         p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(20);
    trace += p.readAllStandardError();
  }
  return trace;
}

// One grab of the screen reduced to its dark pixels (every second pixel of
// every second row), with the moment the grab had been read by. Both
// programs' page text is dark and their frames are not (zathura's and
// MuPDF's are set or drawn in grey; ours are looked at only inside the page).
struct DarkGrab {
  qint64 begun_us = 0;
  qint64 read_us = 0;
  int width = 0;
  QBitArray dark;
};

DarkGrab grab_dark(QScreen* screen) {
  DarkGrab g;
  g.begun_us = epoch_us();
  const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  g.read_us = epoch_us();
  g.width = (image.width() + 1) / 2;
  const int rows = (image.height() + 1) / 2;
  g.dark = QBitArray(g.width * rows);
  for (int y = 0; y < image.height(); y += 2) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); x += 2)
      if (qGray(line[x]) < 70) g.dark.setBit((y / 2) * g.width + x / 2);
  }
  return g;
}

// Pixels inside region (in grab pixels) dark in now and not in before, or
// with only_new false, dark in one and not in the other.
int dark_changes(const DarkGrab& now, const DarkGrab& before, const QRect& region, bool only_new) {
  if (now.dark.size() != before.dark.size() || now.width != before.width) return 0;
  const QBitArray changed = only_new ? (now.dark & ~before.dark) : (now.dark ^ before.dark);
  const int rows = now.width > 0 ? int(now.dark.size() / now.width) : 0;
  const QRect area = region.isEmpty() ? QRect(0, 0, now.width, rows) : region & QRect(0, 0, now.width, rows);
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += changed.testBit(y * now.width + x);
  return count;
}

// Child: grabs the screen again and again and prints "ready" after the first
// grab. It reads commands on its input: "from <us>" names the moment the
// page is looked for from (the grab read before it is the screen as it was;
// a later "from" moves it on, so the program's start can be named at once and
// its open's start once known),
// "region <x> <y> <w> <h>" the part of the screen the page is in (in screen
// pixels; the whole screen without it), "end" stops it. Then it prints
// "shown <us>", the first grab with the page's text (more than 100 new dark
// pixels, and a third of those it ends with), "settled <us>", the last grab
// that changed the page (more than 100 pixels: moved,
// redrawn, scaled) after it, and "changes <n>", how many grabs did. Each
// moment is when the grab had been read, so both figures err long by at most
// one grab (10-20 ms), the same for every program.
int watch_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  std::deque<DarkGrab> grabs;
  grabs.push_back(grab_dark(screen));
  std::printf("ready\n");
  std::fflush(stdout);
  qint64 from_us = -1;
  QRect region;
  QByteArray input;
  bool ended = false;
  QElapsedTimer limit;
  limit.start();
  while (!ended && limit.elapsed() < 60000) {
    pollfd fd{0, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP))) {
      char buffer[256];
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        break;
      }
      input.append(buffer, n);
    }
    for (qsizetype nl = input.indexOf('\n'); nl >= 0; nl = input.indexOf('\n')) {
      const QList<QByteArray> words = input.left(nl).trimmed().split(' ');
      input.remove(0, nl + 1);
      if (words.value(0) == "from" && words.size() == 2) from_us = words[1].toLongLong();
      if (words.value(0) == "region" && words.size() == 5)
        region = QRect(words[1].toInt() / 2, words[2].toInt() / 2, (words[3].toInt() + 1) / 2,
                       (words[4].toInt() + 1) / 2);
      if (words.value(0) == "end") ended = true;
    }
    if (ended) break;
    // A grab like the one before it adds nothing: the screen changed at the
    // earlier one's moment. Kept are the changes alone.
    DarkGrab grab = grab_dark(screen);
    if (grab.dark == grabs.back().dark && grab.width == grabs.back().width) continue;
    grabs.push_back(std::move(grab));
    // Until the moment to look from is known, the last few hundred changes are
    // kept; then none read before it but one.
    if (from_us < 0 && grabs.size() > 300) grabs.pop_front();
    while (from_us >= 0 && grabs.size() > 1 && grabs[1].read_us <= from_us) grabs.pop_front();
  }
  if (from_us >= 0)
    while (grabs.size() > 1 && grabs[1].read_us <= from_us) grabs.pop_front();
  const DarkGrab& before = grabs.front();
  // Shown: a third of the text the page ends with is there (a busy dialog over
  // the page's place is not the page).
  const int text = grabs.size() > 1 ? dark_changes(grabs.back(), before, region, true) : 0;
  size_t shown = 0;
  for (size_t i = 1; i < grabs.size() && !shown; ++i)
    if (dark_changes(grabs[i], before, region, true) > std::max(100, text / 3)) shown = i;
  if (!shown) return 1;
  size_t last = shown;
  int changes = 0;
  for (size_t i = shown + 1; i < grabs.size(); ++i)
    if (dark_changes(grabs[i], grabs[last], region, false) > 100) {
      last = i;
      ++changes;
    }
  std::printf("shown %lld\nsettled %lld\nchanges %d\n", static_cast<long long>(grabs[shown].read_us),
              static_cast<long long>(grabs[last].read_us), changes);
  std::fflush(stdout);
  return 0;
}

// The screen watched by a --watch-screen child while a program starts.
class ScreenWatch {
 public:
  // False (with an error line) when the screen cannot be read.
  bool start(const QProcessEnvironment& env, const QString& label) {
    child_.setProcessEnvironment(env);
    child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child_.start(QCoreApplication::applicationFilePath(), {"--watch-screen"});
    QByteArray said;
    QElapsedTimer limit;
    limit.start();
    while (!said.contains("ready") && limit.elapsed() < 20000 && child_.state() != QProcess::NotRunning) {
      child_.waitForReadyRead(50);
      said += child_.readAllStandardOutput();
    }
    if (said.contains("ready")) return true;
    end_process(child_);
    print_error(label, "the screen cannot be read on " + launch_display());
    return false;
  }
  void look_from(qint64 us) { say(QByteArray("from ") + QByteArray::number(us) + "\n"); }
  void look_in(const QRect& r) {
    say(QStringLiteral("region %1 %2 %3 %4\n")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toLatin1());
  }
  struct Seen {
    qint64 shown_us = -1;
    qint64 settled_us = -1;
    int changes = 0;
  };
  Seen finish() {
    child_.write("end\n");
    child_.closeWriteChannel();
    child_.waitForFinished(60000);
    const QString said = QString::fromLatin1(child_.readAllStandardOutput());
    end_process(child_);
    Seen seen;
    static const QRegularExpression shown(QStringLiteral("shown (\\d+)"));
    static const QRegularExpression settled(QStringLiteral("settled (\\d+)"));
    static const QRegularExpression changes(QStringLiteral("changes (\\d+)"));
    if (const auto m = shown.match(said); m.hasMatch()) seen.shown_us = m.captured(1).toLongLong();
    if (const auto m = settled.match(said); m.hasMatch()) seen.settled_us = m.captured(1).toLongLong();
    if (const auto m = changes.match(said); m.hasMatch()) seen.changes = m.captured(1).toInt();
    return seen;
  }

 private:
  // Written now: QProcess writes only while an event loop or a wait of its
  // own runs, and none does while a launch is watched, so a command would
  // reach the watcher only at the end, after its oldest grabs were dropped.
  void say(const QByteArray& line) {
    child_.write(line);
    while (child_.bytesToWrite() > 0 && child_.waitForBytesWritten(5000)) {
    }
  }

  QProcess child_;
};

// The screen's figures of one launch, from the moment it was started.
QString screen_figures(const QString& who, const ScreenWatch::Seen& seen, qint64 start_us, double timer_ms) {
  if (seen.shown_us < 0) return {};
  const double shown = (seen.shown_us - start_us) / 1000.0;
  const double settled = (seen.settled_us - start_us) / 1000.0;
  QString out;
  out += QStringLiteral("%1 launch to first page on the screen: %2 ms\n").arg(who).arg(shown, 0, 'f', 2);
  out += QStringLiteral("%1 launch to settled page: %2 ms\n").arg(who).arg(settled, 0, 'f', 2);
  if (timer_ms > 0)
    out += QStringLiteral("%1 launch to settled page minus the timer: %2 ms\n")
               .arg(who)
               .arg(settled - timer_ms, 0, 'f', 2);
  out += QStringLiteral("%1 launch page changes after it was shown: %2 times\n").arg(who).arg(seen.changes);
  return out;
}

// A peer viewer's launch to its first page and to its settled page, on the
// screen as ours, and its memory after the open, the same settling rule as
// ours. Needs an X display.
QString peer_launch(const QString& path, const QString& label, const QString& name) {
  const QString viewer_program = QStandardPaths::findExecutable(name);
  if (viewer_program.isEmpty() || launch_display().isEmpty()) return {};
  QTemporaryDir home;
  QStringList arguments;
  if (name == QLatin1String("zathura")) {
    const QString config = home.path() + "/.config/zathura";
    QDir().mkpath(config);
    QDir().mkpath(home.path() + "/.local/share/zathura");
    QDir().mkpath(home.path() + "/.cache/zathura");
    // Everything but the page in mid grey; the window the size of ours.
    QFile rc(config + "/zathurarc");
    if (!rc.open(QIODevice::WriteOnly)) return {};
    QByteArray text = "set render-loading false\nset window-width 1400\nset window-height 850\n";
    for (const char* part :
         {"default", "statusbar", "inputbar", "notification", "notification-error", "notification-warning",
          "completion", "completion-group", "completion-highlight", "index", "index-active"})
      text += QByteArray("set ") + part + "-bg \"#808080\"\nset " + part + "-fg \"#a0a0a0\"\n";
    rc.write(text);
    arguments = {"-c",          config,
                 "-d",          home.path() + "/.local/share/zathura",
                 "--cache-dir", home.path() + "/.cache/zathura"};
  }
  // MuPDF's viewer: its own grey around the page, at its default resolution.
  arguments << QFileInfo(path).absoluteFilePath();
  const QProcessEnvironment env = launch_environment(home.path());
  ScreenWatch watch;
  if (!watch.start(env, label + " " + name)) return {};
  QProcess viewer;
  viewer.setProcessEnvironment(env);
  const qint64 start_us = epoch_us();
  watch.look_from(start_us);
  viewer.start(viewer_program, arguments);
  viewer.waitForStarted(20000);
  // Its memory once its work went quiet (two seconds at least), then a second more of the screen.
  const double rss = settled_rss_mib(viewer.processId());
  const double pss = process_pss_mib(viewer.processId());
  QThread::msleep(1000);
  const ScreenWatch::Seen seen = watch.finish();
  end_process(viewer);
  if (seen.shown_us < 0) {
    print_error(label + " " + name, "no page seen on the screen");
    return {};
  }
  QString out = screen_figures(label + " " + name, seen, start_us, 0);
  out += QStringLiteral("%1 %2 memory: %3 MiB\n").arg(label, name).arg(rss, 0, 'f', 2);
  out += QStringLiteral("%1 %2 memory, PSS: %3 MiB\n").arg(label, name).arg(pss, 0, 'f', 2);
  return out;
}

// The page's place on the screen where the program last showed it (the
// trace's "first page at x,y wxh"), kept for a build that does not say it
// (an older one): its window is laid out the same.
QRect last_page_place;

// Launch to first page: the real program started with the file, its
// start-up steps traced (TOLVAN_STARTUP_TRACE) and lined up against the
// moment it was started. Offscreen unless BENCH_LAUNCH_DISPLAY names an X
// display. Each step is printed as the time from the start to its end; the
// open waits for a start-up timer (open_delay_ms), which the figure "minus
// the timer" leaves out. After the first page: the peak memory by then, and
// the memory once the work after the open went quiet (zathura's peer). On an
// X display the screen is watched as the peers' is, inside the page's place:
// from the open's start to the first page seen, and to the last change of it
// after (a page drawn again sharper counts). A later start runs the program
// once in its home before the measured run, as a user's everyday start finds
// the account's database and the first start's marks.
QString launch(const QString& path, const QString& label, const QString& other_program = {},
               bool later_start = false) {
  // BENCH_PROGRAM: another build of the program, to set beside this one's figures.
  const QString program = !other_program.isEmpty()
                              ? other_program
                              : qEnvironmentVariable("BENCH_PROGRAM", QStringLiteral(TOLVAN_DOCS_PROGRAM));
  if (!QFileInfo(program).isExecutable()) return {};
  QTemporaryDir home;
  QDir(home.path()).mkpath(".tolvan-docs");
  const auto write = [&](const QString& name, const QByteArray& text) {
    QFile f(home.path() + "/.tolvan-docs/" + name);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  };
  // Signed in, its first-start questions answered: straight to the document.
  write("settings.json", R"({"language": "he", "workspace_profile_completed": true})");
  write("session.json", R"({"sessionToken": "bench"})");
  QProcessEnvironment env = launch_environment(home.path());
  env.insert("TOLVAN_STARTUP_TRACE", "1");
  env.insert("TOLVAN_CORE_URL", "http://127.0.0.1:9");
  if (later_start) {
    QProcess first;
    start_to_first_page(first, program, path, env);
    end_process(first);
  }
  std::unique_ptr<ScreenWatch> watch;
  if (!launch_display().isEmpty()) {
    watch = std::make_unique<ScreenWatch>();
    if (!watch->start(launch_environment(home.path()), label + " launch")) watch.reset();
  }
  QProcess p;
  qint64 start_us = epoch_us();
  // Everything from the start is kept until the open's start is known.
  if (watch) watch->look_from(start_us);
  QByteArray trace = start_to_first_page(p, program, path, env, &start_us);
  static const QRegularExpression open_starts(QStringLiteral("\\[STARTUP\\] open starts (\\d+)"));
  if (watch) {
    // The screen as it was when the open began is what the page is looked for against.
    const auto m = open_starts.match(QString::fromUtf8(trace));
    watch->look_from(m.hasMatch() ? m.captured(1).toLongLong() : start_us);
  }
  QString out;
  if (trace.contains("] first page painted ")) {
    out += QStringLiteral("%1 launch peak memory: %2 MiB\n")
               .arg(label)
               .arg(process_memory(p.processId()).peak, 0, 'f', 2);
    out += QStringLiteral("%1 launch memory after open: %2 MiB\n")
               .arg(label)
               .arg(settled_rss_mib(p.processId()), 0, 'f', 2);
    out += QStringLiteral("%1 launch memory after open, PSS: %2 MiB\n")
               .arg(label)
               .arg(process_pss_mib(p.processId()), 0, 'f', 2);
    // The page's place as last painted (at least two seconds on): read from the
    // pipe while waiting, and the screen watched as long as the peers'.
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < 1000) p.waitForReadyRead(20);
    trace += p.readAllStandardError();
  }
  std::map<QString, double> at;
  static const QRegularExpression line(QStringLiteral("^\\[STARTUP\\] (.+) (\\d+)$"));
  static const QRegularExpression place(QStringLiteral("^first page at (-?\\d+),(-?\\d+) (\\d+)x(\\d+)$"));
  QRect page_place;
  for (const QString& text : QString::fromUtf8(trace).split('\n')) {
    const auto m = line.match(text.trimmed());
    if (!m.hasMatch()) continue;
    if (const auto r = place.match(m.captured(1)); r.hasMatch()) {
      page_place =
          QRect(r.captured(1).toInt(), r.captured(2).toInt(), r.captured(3).toInt(), r.captured(4).toInt());
      continue;
    }
    const double ms = (m.captured(2).toLongLong() - start_us) / 1000.0;
    at[m.captured(1)] = ms;
    out += QStringLiteral("%1 launch step %2: %3 ms\n").arg(label, m.captured(1)).arg(ms, 0, 'f', 2);
  }
  if (!page_place.isEmpty()) last_page_place = page_place;
  ScreenWatch::Seen seen;
  if (watch) {
    if (!last_page_place.isEmpty()) watch->look_in(last_page_place);
    seen = watch->finish();
  }
  end_process(p);
  if (!at.count("first page painted")) {
    print_error(label + " launch", "the program did not reach its first page");
    return out;
  }
  const double first = at["first page painted"];
  out += QStringLiteral("%1 launch to first page: %2 ms\n").arg(label).arg(first, 0, 'f', 2);
  if (at.count("open starts"))
    out += QStringLiteral("%1 launch open to first page: %2 ms\n")
               .arg(label)
               .arg(first - at["open starts"], 0, 'f', 2);
  // The open waits for the start-up timer, whatever else is done by then.
  out += QStringLiteral("%1 launch to first page minus the timer: %2 ms\n")
             .arg(label)
             .arg(first - TolvanApplication::STARTUP_OPEN_DELAY_MS, 0, 'f', 2);
  if (watch && seen.shown_us < 0) print_error(label + " launch", "no page seen on the screen");
  out += screen_figures(label, seen, start_us, TolvanApplication::STARTUP_OPEN_DELAY_MS);
  return out;
}

// Figures of all rounds by name, in the order first seen.
struct Figures {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::string> units;

  void take(const QString& output) {
    static const QRegularExpression line(QStringLiteral("^(.*): ([-0-9.]+) (\\S+)$"));
    for (const QString& text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      std::printf("%s\n", text.toUtf8().constData());
      const auto m = line.match(text);
      if (!m.hasMatch()) continue;
      const std::string name = m.captured(1).toStdString();
      if (!values.count(name)) order.push_back(name);
      values[name].push_back(m.captured(2).toDouble());
      units[name] = m.captured(3).toStdString();
    }
    std::fflush(stdout);
  }
  std::optional<double> median(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

// One round on one file: ours and the peers', alternating.
void measure_round(Figures& figures, const QString& path, const QString& label, bool text) {
  figures.take(launch(path, label));
  figures.take(launch(path, label + " later", {}, true));
  if (const QString old = qEnvironmentVariable("BENCH_OLD_PROGRAM"); !old.isEmpty()) {
    figures.take(launch(path, label + " old", old));
    figures.take(launch(path, label + " later old", old, true));
  }
  figures.take(peer_launch(path, label, QStringLiteral("zathura")));
  figures.take(peer_launch(path, label, QStringLiteral("mupdf")));
  // BENCH_LAUNCH_ONLY=1: the launches alone, ours and zathura's.
  if (qEnvironmentVariableIntValue("BENCH_LAUNCH_ONLY") > 0) return;
  figures.take(mutool_first_page(path, label));
  figures.take(run_child({"--one", path, label}, label));
  figures.take(run_child({"--engine", path, label}, label));
  if (!label.startsWith(QLatin1String("one-"))) figures.take(mutool_all_pages(path, label));
  if (text) {
    figures.take(pdftotext_grep(path, label));
    figures.take(run_child({"--find", path, label}, label));
  }
}

void print_ratio(const Figures& f, const QString& label, const char* ours, const char* peer,
                 const char* peer_name) {
  const auto a = f.median((label + " " + ours).toStdString());
  const auto b = f.median((label + " " + peer).toStdString());
  if (!a) return;
  if (!b) {
    std::printf("%s %s: %.2f (%s: skipped, not installed or not measured)\n", label.toUtf8().constData(),
                ours, *a, peer_name);
    return;
  }
  std::printf("%s %s: %.2f vs %s %.2f = %.2fx\n", label.toUtf8().constData(), ours, *a, peer_name, *b,
              *b > 0 ? *a / *b : 0.0);
}

// Ours beside zathura's and MuPDF's viewer's figure of the same name, as ratios.
void print_ratios(const Figures& f, const QString& label, const char* ours, const char* peers) {
  const auto a = f.median((label + " " + ours).toStdString());
  if (!a) return;
  std::string line = label.toStdString() + " " + ours + ": " + QString::number(*a, 'f', 2).toStdString();
  for (const char* peer : {"zathura", "mupdf"}) {
    const auto b = f.median((label + " " + peer + " " + peers).toStdString());
    line += std::string(" | ") + peer + " " +
            (b && *b > 0 ? QString::number(*b, 'f', 2).toStdString() + " = " +
                               QString::number(*a / *b, 'f', 2).toStdString() + "x"
                         : std::string("skipped, not installed or not seen"));
  }
  std::printf("%s\n", line.c_str());
}

void summarise(const Figures& f, const QString& label, bool text) {
  size_t measured = 0;
  for (const char* name : {" first page shown", " launch to first page"})
    if (f.values.count((label + name).toStdString()))
      measured = std::max(measured, f.values.at((label + name).toStdString()).size());
  std::printf("-- %s, medians of %d rounds\n", label.toUtf8().constData(), int(measured));
  for (const std::string& name : f.order)
    if (QString::fromStdString(name).startsWith(label + " "))
      std::printf("  %s: %.2f %s\n", name.c_str(), *f.median(name), f.units.at(name).c_str());
  // Launch to the settled page, each program on the screen: ours without the
  // start-up timer its open waits for, beside zathura and MuPDF's viewer.
  for (const char* who : {"", "later ", "old ", "later old "}) {
    const std::string ours = std::string(who) + "launch to settled page minus the timer";
    print_ratios(f, label, ours.c_str(), "launch to settled page");
  }
  print_ratio(f, label, "launch to settled page minus the timer",
              "old launch to settled page minus the timer", "the old program");
  print_ratio(f, label, "later launch to settled page minus the timer",
              "later old launch to settled page minus the timer", "the old program");
  print_ratio(f, label, "launch to first page minus the timer", "old launch to first page minus the timer",
              "the old program");
  print_ratio(f, label, "first page shown", "mutool draw page 1", "mutool");
  print_ratio(f, label, "engine open + render", "mutool draw page 1", "mutool");
  print_ratio(f, label, "memory after open", "zathura memory", "zathura");
  print_ratio(f, label, "launch memory after open", "mupdf memory", "MuPDF's viewer");
  print_ratio(f, label, "launch memory after open", "zathura memory", "zathura");
  print_ratio(f, label, "launch memory after open, PSS", "zathura memory, PSS", "zathura");
  print_ratio(f, label, "old launch memory after open", "zathura memory", "zathura");
  print_ratio(f, label, "old launch memory after open, PSS", "zathura memory, PSS", "zathura");
  if (const auto shown = f.median((label + " first page shown").toStdString()))
    std::printf(
        "%s first page shown %.2f ms (goal for 10,000 pages: 1,000 ms), peak at that time %.2f MiB "
        "(goal: 200 MiB)\n",
        label.toUtf8().constData(), *shown,
        f.median((label + " peak memory at first page").toStdString()).value_or(0));
  print_ratio(f, label, "scroll to last page", "zathura scroll", "zathura");
  print_ratio(f, label, "scroll to last page", "mutool draw every page", "mutool, every page");
  if (text) {
    print_ratio(f, label, "find first", "pdftotext | grep", "pdftotext | grep");
    print_ratio(f, label, "find again", "pdftotext | grep", "pdftotext | grep");
    if (const auto pause = f.median((label + " find in the window: longest pause").toStdString()))
      std::printf(
          "%s find in the window: longest pause %.2f ms (goal 100 ms), of it working %.2f ms\n",
          label.toUtf8().constData(), *pause,
          f.median((label + " find in the window: longest pause, working").toStdString()).value_or(0));
  }
  std::fflush(stdout);
}

int rounds() {
  const int n = qEnvironmentVariableIntValue("BENCH_ROUNDS");
  return n > 0 ? n : 3;
}

QByteArray scan_jpeg(quint32 seed) {
  // An A4 scan at 150 dpi: grey paper, lines of dark "text" strokes and noise,
  // different on every page.
  QImage img(1240, 1754, QImage::Format_Grayscale8);
  img.fill(235);
  QPainter painter(&img);
  QRandomGenerator rng(seed);
  for (int y = 150; y < 1650; y += 38)
    for (int x = 120; x < 1120; x += 14 + int(rng.bounded(10)))
      painter.fillRect(x, y, 8 + int(rng.bounded(6)), 20, QColor::fromRgb(30, 30, 30));
  painter.end();
  for (int i = 0; i < 40000; ++i)
    img.setPixel(int(rng.bounded(1240)), int(rng.bounded(1754)), qRgb(160, 160, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", 70);
  return bytes;
}

// A small file whose page tree lists one page object pages times (a producer's
// fault, or a hostile file): every reader meets a long document in 1.2 MB.
QString generate_one_page_listed(const QString& path, int pages) {
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  QByteArray kids;
  kids.reserve(pages * 6);
  for (int i = 0; i < pages; ++i) kids += i ? " 3 0 R" : "3 0 R";
  objects << "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
  objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
             "/Resources << /Font << /F1 5 0 R >> >> >>";
  const QByteArray text = "BT /F1 18 Tf 60 760 Td (Court bundle, one page listed many times) Tj ET";
  objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const QByteArray data = testpdf::raw_pdf(objects);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return {};
  return path;
}

QString generate(const QString& folder, const QString& kind, int pages) {
  const QString path = QStringLiteral("%1/%2-%3.pdf").arg(folder, kind).arg(pages);
  if (kind == QLatin1String("one")) return generate_one_page_listed(path, pages);
  if (kind == QLatin1String("text") && pages > 1000 && pages % 1000 == 0) {
    // Ten thousand laid-out pages take long to make: copies of the 1,000.
    const QString made = QStringLiteral("%1/%2-1000.pdf").arg(folder, kind);
    const pdf::Document part =
        pdf::Document::open_file(QFileInfo::exists(made) ? made : generate(folder, kind, 1000));
    pdf::Document d = pdf::Document::new_document();
    for (int i = 0; i < pages / 1000; ++i) d.insert_pages_from(part);
    d.save_to_path(path);
    return path;
  }
  pdf::Document d = pdf::Document::new_document();
  // Short and wide pages beside the A4 column: a landscape A4, a 200 x 50 pt strip.
  const QSizeF size = kind == QLatin1String("landscape") ? QSizeF(842, 595)
                      : kind == QLatin1String("strip")   ? QSizeF(200, 50)
                                                         : QSizeF(595, 842);
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, size);
    if (kind == QLatin1String("strip")) {
      d.insert_text(p, QPointF(10, 30), QStringLiteral("Exhibit %1").arg(i + 1), 12);
    } else if (kind == QLatin1String("landscape")) {
      d.insert_text(p, QPointF(60, 80), QStringLiteral("Schedule, page %1").arg(i + 1), 18);
      QString body;
      for (int line = 0; line < 25; ++line)
        body += QStringLiteral("Row %1 of the schedule of payments, with its date, sum and reference.\n")
                    .arg(line + 1);
      d.insert_textbox(p, QRectF(60, 110, 722, 450), body);
    } else if (kind == QLatin1String("scan")) {
      d.insert_image(p, QRectF(0, 0, 595, 842), scan_jpeg(quint32(7 + i)));
    } else {
      d.insert_text(p, QPointF(60, 80), QStringLiteral("Court bundle, page %1").arg(i + 1), 18);
      QString body;
      for (int line = 0; line < 40; ++line)
        body += QStringLiteral("Line %1 of the statement of claim, with enough words to fill the width.\n")
                    .arg(line + 1);
      d.insert_textbox(p, QRectF(60, 110, 475, 690), body);
    }
  }
  d.save_to_path(path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);

  if (args.value(0) == QLatin1String("--watch-screen")) return watch_screen();
  if (args.size() >= 3 && (args[0] == QLatin1String("--one") || args[0] == QLatin1String("--engine") ||
                           args[0] == QLatin1String("--find"))) {
    try {
      if (args[0] == QLatin1String("--find")) return measure_find(args[1], args[2]);
      return args[0] == QLatin1String("--one") ? measure_one(args[1], args[2])
                                               : measure_engine(args[1], args[2]);
    } catch (const std::exception& e) {
      print_error(args[2], QString::fromUtf8(e.what()));
      return 1;
    }
  }

  if (QStandardPaths::findExecutable("pdftotext").isEmpty())
    std::printf("pdftotext | grep: skipped: pdftotext (poppler-utils) not installed\n");
  if (QStandardPaths::findExecutable("mutool").isEmpty()) std::printf("mutool: skipped: not installed\n");
  if (QStandardPaths::findExecutable("zathura").isEmpty())
    std::printf("zathura: skipped: not installed\n");
  else if (launch_display().isEmpty())
    std::printf("zathura: skipped: its window needs an X display (BENCH_LAUNCH_DISPLAY, e.g. an Xvfb)\n");
  else
    std::printf("zathura: launch and memory on %s; its scrolling is not measured\n",
                launch_display().toUtf8().constData());
  if (QStandardPaths::findExecutable("mupdf").isEmpty())
    std::printf("MuPDF's viewer (mupdf): skipped: not installed\n");
  else if (launch_display().isEmpty())
    std::printf("MuPDF's viewer (mupdf): skipped: its window needs an X display (BENCH_LAUNCH_DISPLAY)\n");
  Figures figures;
  if (!args.isEmpty()) {
    for (int round = 0; round < rounds(); ++round)
      for (const QString& path : args) measure_round(figures, path, QFileInfo(path).fileName(), true);
    for (const QString& path : args) summarise(figures, QFileInfo(path).fileName(), true);
    return 0;
  }

  // BENCH_FOLDER keeps the generated files there (for profiling one of them).
  QTemporaryDir temporary(QDir::tempPath() + "/tolvan-bench-XXXXXX");
  const QString folder = qEnvironmentVariable("BENCH_FOLDER", temporary.path());
  const std::vector<std::pair<const char*, int>> documents = {
      {"text", 1},   {"text", 10},  {"text", 100},    {"text", 1000}, {"text", 10000}, {"scan", 10},
      {"scan", 100}, {"scan", 200}, {"landscape", 1}, {"strip", 1},   {"one", 200000}};
  const QStringList wanted = qEnvironmentVariable("BENCH_DOCS").split(QLatin1Char(','), Qt::SkipEmptyParts);
  std::vector<std::pair<QString, QString>> files;  // label, path
  for (const auto& [kind, pages] : documents) {
    const QString label = QStringLiteral("%1-%2").arg(QString::fromLatin1(kind)).arg(pages);
    if (!wanted.isEmpty() && !wanted.contains(label)) continue;
    const QString path = generate(folder, QString::fromLatin1(kind), pages);
    bench::figure((label + " file size").toStdString(), QFileInfo(path).size() / (1024.0 * 1024.0), "MiB");
    files.emplace_back(label, path);
  }
  for (int round = 0; round < rounds(); ++round)
    for (const auto& [label, path] : files)
      measure_round(figures, path, label, label.startsWith(QLatin1String("text")));
  for (const auto& [label, path] : files) summarise(figures, label, label.startsWith(QLatin1String("text")));
  // The long page tree beside the longest laid-out document.
  for (const char* name :
       {"first page shown", "longest window pause in the open", "longest window pause in the open, working",
        "peak memory at first page", "memory after open"}) {
    const auto one = figures.median("one-200000 " + std::string(name));
    const auto text = figures.median("text-10000 " + std::string(name));
    if (one && text) std::printf("one-200000 %s: %.2f beside text-10000's %.2f\n", name, *one, *text);
  }
  return 0;
}
