// Opening and scrolling documents in the page view (with the pages rail beside
// it), for generated documents of 10, 100, 1,000 and 10,000 text pages and
// 10 and 200 scanned pages (every page its
// own image, as in a real bundle), or for the PDF files named on the command
// line. Each measurement runs in a child process of its own, so the peak
// memory is that document's alone and a file that crashes the engine gives an
// error line. Figures, the first three side by side:
//   first page shown      load_pdf_file until the page view has painted the page
//                         (whatever the event loop runs before that paint counts)
//   peak memory at first page  the process's peak by then (goal for 10,000 pages:
//                         the first page within 1,000 ms and under 200 MiB)
//   engine open + render  the engine alone: open the file and draw page 1 at the
//                         same scale, in a fresh process
//   mutool draw page 1    `mutool draw` of page 1 at the same scale, the whole process
//   mutool draw every page  `mutool draw` of every page at the view's size: the
//                         scroll's peer where zathura cannot be measured
//   column layout         one display_all_pages of the opened document
//   memory after open     the process's resident memory once the background render
//                         after the open went quiet, before any scrolling
//   scroll to last page   every page made current in turn, then the background render finished
//   peak memory           the process's peak after that scroll
//   rail cards made       the rail's cards that exist after it (the others are places)
//   find first / again    a word found in the whole document, then the same find again
//   pdftotext | grep      the same word through poppler's pdftotext and grep
//   find in the window    the find dialog's Find next, searching on its worker:
//                         the first hit shown, every hit listed, and the longest
//                         pause of the window's thread meanwhile (goal: 100 ms)
//   launch to first page  the program started with the file until its first
//                         page is painted, with each start-up step's time, and
//                         the same minus the start-up timer the open waits for;
//                         from the open's start to that page, and the program's
//                         peak memory by then (GNU time, where installed)
// Every measurement runs BENCH_ROUNDS times (default 3), ours and the peers'
// alternating; the summary gives medians and each figure beside its peer as a
// ratio. A peer that is not installed is skipped with a note (zathura's
// figures need a display and are not taken here). BENCH_DOCS=text-10,scan-200
// picks documents.
#include <QApplication>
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "common.h"
#include "controllers/document/document_load_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_application.h"
#include "dialogs/pdf_find_dialog.h"
#include "pdf/document.h"
#include "utils/pdf_find_worker.h"
#include "utils/pdf_text_service.h"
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
    controller->app = this;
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
  void set_current_file(const QString&) override {}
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
  w.controller->render_observer = [&drawn](int, double) { ++drawn; };
  QElapsedTimer t;
  t.start();
  w.loader->load_pdf_file(path, true);
  if (!w.controller->doc) {
    print_error(label, "the file did not open");
    return false;
  }
  // Until the page view has painted the first page with its raster (a paint
  // of its placeholder does not count).
  qint64 shown_ns = -1;
  int drawn_when_shown = 0;
  w.view->painted = [&] {
    if (shown_ns < 0 && !w.page_items.isEmpty() && !w.page_items[0].item->is_placeholder()) {
      shown_ns = t.nsecsElapsed();
      drawn_when_shown = drawn;
    }
  };
  QElapsedTimer limit;
  limit.start();
  while (shown_ns < 0 && limit.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  w.view->painted = nullptr;
  bench::figure((label + " first page shown").toStdString(),
                (shown_ns < 0 ? t.nsecsElapsed() : shown_ns) / 1e6, "ms");
  bench::figure((label + " peak memory at first page").toStdString(), bench::peak_rss_mib(), "MiB");
  w.controller->render_observer = nullptr;
  bench::figure((label + " pages drawn before the first paint").toStdString(), drawn_when_shown, "pages");
  return true;
}

// Measures one document inside this process.
int measure_one(const QString& path, const QString& label) {
  BenchWindow w;
  // The window is up and painted before the user opens a file.
  QCoreApplication::processEvents();
  w.widget.repaint();
  if (!open_and_paint(w, path, label)) return 1;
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
    bench::figure((label + " memory after open").toStdString(), current_rss_mib(), "MiB");
  }

  t.start();
  w.pages->display_all_pages();
  bench::figure((label + " column layout").toStdString(), t.nsecsElapsed() / 1e6, "ms");
  QCoreApplication::processEvents();

  t.restart();
  const int count = w.page_items.size();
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
  dialog._start_search_fn = [&](quint64 id, const QString& query) {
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

// Launch to first page: the real program started with the file, its
// start-up steps traced (TOLVAN_STARTUP_TRACE) and lined up against the
// moment it was started; it ends once the first page is painted. Offscreen
// unless BENCH_LAUNCH_DISPLAY names an X display. Each step is printed as
// the time from the start to its end; the open waits for a start-up timer
// (open_delay_ms), which the figure "minus the timer" leaves out.
QString launch(const QString& path, const QString& label) {
  const QString program = QStringLiteral(TOLVAN_DOCS_PROGRAM);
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
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("TOLVAN_STARTUP_TRACE", "exit");
  env.insert("TOLVAN_CORE_URL", "http://127.0.0.1:9");
  const QString display = qEnvironmentVariable("BENCH_LAUNCH_DISPLAY");
  if (display.isEmpty()) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QFileInfo(path).absolutePath());
  // GNU time, where installed, tells the program's peak memory at its first page.
  const QString time_program = QStringLiteral("/usr/bin/time");
  const bool timed = QFileInfo(time_program).isExecutable();
  const auto started = std::chrono::system_clock::now();
  if (timed)
    p.start(time_program, {"-f", "TOLVAN_PEAK_KB %M", program, QFileInfo(path).absoluteFilePath()});
  else
    p.start(program, {QFileInfo(path).absoluteFilePath()});
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    print_error(label + " launch", "the program did not reach its first page");
    return {};
  }
  const qint64 start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch()).count();
  QString out;
  std::map<QString, double> at;
  static const QRegularExpression line(QStringLiteral("^\\[STARTUP\\] (.+) (\\d+)$"));
  for (const QString& text : QString::fromUtf8(p.readAllStandardError()).split('\n')) {
    if (text.startsWith(QLatin1String("TOLVAN_PEAK_KB ")))
      out += QStringLiteral("%1 launch peak memory: %2 MiB\n")
                 .arg(label)
                 .arg(text.mid(15).toDouble() / 1024.0, 0, 'f', 2);
    const auto m = line.match(text.trimmed());
    if (!m.hasMatch()) continue;
    const double ms = (m.captured(2).toLongLong() - start_us) / 1000.0;
    at[m.captured(1)] = ms;
    out += QStringLiteral("%1 launch step %2: %3 ms\n").arg(label, m.captured(1)).arg(ms, 0, 'f', 2);
  }
  if (!at.count("first page painted")) {
    print_error(label + " launch", "no first page in the trace");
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
  figures.take(mutool_first_page(path, label));
  figures.take(run_child({"--one", path, label}, label));
  figures.take(run_child({"--engine", path, label}, label));
  figures.take(mutool_all_pages(path, label));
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

void summarise(const Figures& f, const QString& label, bool text) {
  std::printf("-- %s, medians of %d rounds\n", label.toUtf8().constData(),
              int(f.values.count((label + " first page shown").toStdString())
                      ? f.values.at((label + " first page shown").toStdString()).size()
                      : 0));
  for (const std::string& name : f.order)
    if (QString::fromStdString(name).startsWith(label + " "))
      std::printf("  %s: %.2f %s\n", name.c_str(), *f.median(name), f.units.at(name).c_str());
  print_ratio(f, label, "launch to first page minus the timer", "zathura launch to first page", "zathura");
  print_ratio(f, label, "first page shown", "mutool draw page 1", "mutool");
  print_ratio(f, label, "engine open + render", "mutool draw page 1", "mutool");
  print_ratio(f, label, "memory after open", "zathura memory", "zathura");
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
      std::printf("%s find in the window: longest pause %.2f ms (goal 100 ms)\n", label.toUtf8().constData(),
                  *pause);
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

QString generate(const QString& folder, const QString& kind, int pages) {
  const QString path = QStringLiteral("%1/%2-%3.pdf").arg(folder, kind).arg(pages);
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
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    if (kind == QLatin1String("scan")) {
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
  std::printf("zathura: skipped: %s\n", QStandardPaths::findExecutable("zathura").isEmpty()
                                            ? "not installed"
                                            : "its memory and scrolling need a display; not measured here");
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
  const std::vector<std::pair<const char*, int>> documents = {{"text", 10},    {"text", 100}, {"text", 1000},
                                                              {"text", 10000}, {"scan", 10},  {"scan", 200}};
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
  return 0;
}
