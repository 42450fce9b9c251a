#include "idle_program.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "large_case.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace bench {

namespace {

// The processor time of the process so far, its ended threads' included, in seconds.
double cpu_seconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // After the name in parentheses: the state (field 3), ..., utime (14) and stime (15).
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each thread's context switches so far, voluntary and involuntary, by thread id.
std::map<QString, std::pair<qint64, qint64>> thread_switches(qint64 pid) {
  std::map<QString, std::pair<qint64, qint64>> switches;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) continue;
    std::pair<qint64, qint64> n{0, 0};
    for (const QByteArray& line : status.readAll().split('\n')) {
      const qint64 value = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
      if (line.startsWith("voluntary_ctxt_switches:")) n.first = value;
      if (line.startsWith("nonvoluntary_ctxt_switches:")) n.second = value;
    }
    switches[tid] = n;
  }
  return switches;
}

struct Idle {
  double cpu_percent = 0;
  double wakeups_per_s = 0;
  double preemptions_per_s = 0;
};

// The process left alone for `seconds`. Threads are looked at four times a second:
// one that begins meanwhile counts from nothing, one that ends counts to its last look.
// A wake-up is a voluntary switch (a thread that went to sleep and so woke again); the
// involuntary ones, a running thread put aside for another, count the machine's load
// as much as the program's, and are given apart.
Idle measure_idle(qint64 pid, int seconds) {
  using Counts = std::map<QString, std::pair<qint64, qint64>>;
  Counts first = thread_switches(pid);
  Counts last = first;
  const double cpu_before = cpu_seconds(pid);
  QElapsedTimer watch;
  watch.start();
  while (watch.elapsed() < seconds * 1000LL) {
    QThread::msleep(250);
    for (const auto& [tid, n] : thread_switches(pid)) {
      first.try_emplace(tid, std::pair<qint64, qint64>{0, 0});
      last[tid] = n;
    }
  }
  const double cpu_after = cpu_seconds(pid);
  const double wall = watch.elapsed() / 1000.0;
  qint64 voluntary = 0;
  qint64 involuntary = 0;
  for (const auto& [tid, n] : last) {
    voluntary += n.first - first[tid].first;
    involuntary += n.second - first[tid].second;
  }
  return {100.0 * (cpu_after - cpu_before) / wall, static_cast<double>(voluntary) / wall,
          static_cast<double>(involuntary) / wall};
}

// Waits until the process has used under 5 % of a processor over three seconds (its
// start, and the folder sync after it, are over), at least `at_least_s` after now and
// at most two minutes.
void wait_until_quiet(qint64 pid, int at_least_s) {
  QThread::sleep(at_least_s);
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 120000) {
    const double before = cpu_seconds(pid);
    QThread::sleep(3);
    if ((cpu_seconds(pid) - before) / 3.0 < 0.05) return;
  }
}

void end_process(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
}

class Display {
 public:
  ~Display() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      server_.waitForFinished(5000);
    }
  }
  // BENCH_LAUNCH_DISPLAY, or an Xvfb of its own on a free display.
  bool start() {
    name_ = qEnvironmentVariable("BENCH_LAUNCH_DISPLAY");
    if (!name_.isEmpty()) return true;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return false;
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"});
    if (!server_.waitForStarted(5000)) return false;
    QByteArray number;
    QElapsedTimer limit;
    limit.start();
    while (!number.contains('\n') && limit.elapsed() < 10000 && server_.state() == QProcess::Running) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput();
    }
    if (!number.contains('\n')) return false;
    name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
  }
  const QString& name() const { return name_; }

  // The first visible window whose name matches, or empty.
  QString find_window(const QString& name_pattern) const {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", name_pattern});
    if (!run.waitForFinished(5000)) return {};
    return QString::fromUtf8(run.readAllStandardOutput()).split('\n').first().trimmed();
  }
  void xdotool(const QStringList& args) const {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xdotool"), args);
    run.waitForFinished(5000);
  }

 private:
  QString name_;
  QProcess server_;
};

// What the program is started with: the home, the display, no session bus, no
// service beyond one that refuses at once.
QProcessEnvironment idle_environment(const QString& home, const QString& display) {
  QProcessEnvironment env = bench::launch_environment(home, display);
  env.insert("TZ", "Asia/Jerusalem");
  env.insert("TOLVAN_CORE_URL", "http://127.0.0.1:9");
  env.insert("TOLVAN_STARTUP_TRACE", "1");
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_SCALE_FACTOR", "QT_FONT_DPI",
                           "QT_STYLE_OVERRIDE", "WAYLAND_DISPLAY"})
    env.remove(name);
  return env;
}

// The program left alone once it has been quiet for quiet_s, measured over seconds,
// then ended; nothing when it did not live through the measure.
std::optional<Idle> measured_then_ended(QProcess& p, int quiet_s, int seconds) {
  wait_until_quiet(p.processId(), quiet_s);
  const Idle idle = measure_idle(p.processId(), seconds);
  const bool alive = p.state() == QProcess::Running;
  end_process(p);
  if (!alive) return std::nullopt;
  return idle;
}

// Starts the program with its start-up trace going to a file (a pipe nobody reads
// while the program idles would hold it up once full) and waits until the trace
// holds `marker`; false, the program ended, when it never does.
bool start_until_traced(QProcess& p, const QString& program, const QStringList& args, const QString& home,
                        const Display& display, const char* marker) {
  const QString trace_path = home + QStringLiteral("/idle-trace.log");
  QFile::remove(trace_path);
  p.setProcessEnvironment(idle_environment(home, display.name()));
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(trace_path);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  auto traced = [&] {
    QFile trace(trace_path);
    return trace.open(QIODevice::ReadOnly) && trace.readAll().contains(marker);
  };
  QElapsedTimer limit;
  limit.start();
  while (!traced() && limit.elapsed() < 120000 && p.state() != QProcess::NotRunning) p.waitForFinished(100);
  if (traced()) return true;
  end_process(p);
  return false;
}

// Our program with the document, left alone once its start and the work it starts
// are over; the case question a document of no case brings is answered "no case" (Escape).
std::optional<Idle> idle_program(const Display& display, const QString& program, const QString& home,
                                 const QString& document, int seconds) {
  QProcess p;
  p.setWorkingDirectory(QFileInfo(document).absolutePath());
  if (!start_until_traced(p, program, {document}, home, display, "] first page painted "))
    return std::nullopt;
  QElapsedTimer asking;
  asking.start();
  while (asking.elapsed() < 5000) {
    const QString question = display.find_window(QStringLiteral("Which case"));
    if (!question.isEmpty()) {
      display.xdotool({"windowfocus", question});
      display.xdotool({"key", "--clearmodifiers", "Escape"});
      break;
    }
    QThread::msleep(200);
  }
  return measured_then_ended(p, 15, seconds);
}

// The program with no session: the sign-in card, its e-mail field waiting with its
// cursor blinking, left alone once the window is up and its start is over.
std::optional<Idle> idle_sign_in_card(const QString& program, const Display& display, const QString& home,
                                      int seconds) {
  QProcess p;
  if (!start_until_traced(p, program, {}, home, display, "] first event loop turn ")) return std::nullopt;
  return measured_then_ended(p, 5, seconds);
}

std::optional<Idle> idle_zathura(const Display& display, const QString& home, const QString& document,
                                 int seconds) {
  const QString zathura = QStandardPaths::findExecutable(QStringLiteral("zathura"));
  if (zathura.isEmpty()) return std::nullopt;
  QProcess p;
  p.setProcessEnvironment(idle_environment(home, display.name()));
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(zathura, {document});
  if (!p.waitForStarted(10000)) return std::nullopt;
  return measured_then_ended(p, 5, seconds);
}

void write_file(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text);
}

}  // namespace

void print_idle_program_figures(int files, int deadlines) {
  const QString program = QStringLiteral(TOLVAN_DOCS_PROGRAM);
  if (!QFileInfo(program).isExecutable()) {
    std::printf("idle program: skipped: %s is not built\n", qPrintable(program));
    return;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    std::printf("idle program: skipped: xdotool is not installed\n");
    return;
  }
  Display display;
  if (!display.start()) {
    std::printf("idle program: skipped: no X display (Xvfb is not installed; or set BENCH_LAUNCH_DISPLAY)\n");
    return;
  }
  const int seconds = qEnvironmentVariableIsSet("BENCH_IDLE_SECONDS")
                          ? std::max(5, qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS"))
                          : 60;

  // Signed in with a session of no account: the guest database, which holds the large case.
  QTemporaryDir home;
  write_file(home.filePath(".tolvan-docs/settings.json"), R"({"language": "en", "workspace_profile_completed": true})");
  write_file(home.filePath(".tolvan-docs/session.json"), R"({"sessionToken": "bench"})");
  const QByteArray own_home = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  const QString database = sw::resolve_database_path(std::nullopt);
  qputenv("HOME", own_home);
  LargeCase large_case(files, deadlines, database);
  // A document of no case: other bytes than any of the case's, or its digest would find the case.
  const QString outside = home.filePath("documents/outside.pdf");
  QFile case_document(large_case.document);
  if (case_document.open(QIODevice::ReadOnly)) write_file(outside, case_document.readAll() + "% outside\n");

  const std::string size = std::to_string(files) + "-file case";
  const std::string interval = std::to_string(seconds) + " s";
  auto print = [&](const std::string& what, const std::optional<Idle>& idle) {
    if (!idle) {
      std::printf("idle %s: did not run\n", what.c_str());
      return;
    }
    figure("idle " + interval + ", " + what + ": processor", idle->cpu_percent, "%");
    figure("idle " + interval + ", " + what + ": wake-ups", idle->wakeups_per_s, "per s");
    figure("idle " + interval + ", " + what + ":   and preempted while awake", idle->preemptions_per_s, "per s");
  };
  print(size + " shown", idle_program(display, program, home.path(), large_case.document, seconds));
  const QString old_program = qEnvironmentVariable("BENCH_OLD_PROGRAM");
  if (!old_program.isEmpty())
    print("old program, " + size + " shown",
          idle_program(display, old_program, home.path(), large_case.document, seconds));
  print("the same window, no case", idle_program(display, program, home.path(), outside, seconds));

  QTemporaryDir signed_out;
  write_file(signed_out.filePath(".tolvan-docs/settings.json"),
             R"({"language": "en", "workspace_profile_completed": true})");
  print("the sign-in card, no session", idle_sign_in_card(program, display, signed_out.path(), seconds));
  if (!old_program.isEmpty())
    print("old program, the sign-in card",
          idle_sign_in_card(old_program, display, signed_out.path(), seconds));
  if (QStandardPaths::findExecutable(QStringLiteral("zathura")).isEmpty())
    std::printf("idle zathura: skipped: not installed\n");
  else
    print("zathura with the PDF", idle_zathura(display, home.path(), outside, seconds));
}

}  // namespace bench
