#include "common.h"

#include <sys/resource.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench {

// The peak of this program's own memory (VmHWM). getrusage's maximum keeps,
// across exec, the peak of the process it was forked from: a measurement run
// as a child of a benchmark that had built a large input counted that input.
double peak_rss_mib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void figure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s: %.2f %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

void figure(const QString& name, double value, const char* unit) { figure(name.toStdString(), value, unit); }

namespace {

// CPU time the calling thread has used, in milliseconds.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

PauseMeter::PauseMeter() : timer_(std::make_unique<QTimer>()), busy_since_(thread_cpu_ms()) {
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
  timer_->start(1);
}

PauseMeter::~PauseMeter() = default;

void PauseMeter::tick() {
  if (!running_) return;
  const double busy = thread_cpu_ms();
  if (since_.ms() > longest_ms_) {
    longest_ms_ = since_.ms();
    longest_busy_ms_ = busy - busy_since_;
  }
  since_.restart();
  busy_since_ = busy;
}

void PauseMeter::stop() {
  tick();
  running_ = false;
  timer_->stop();
}

double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Stopwatch watch;
    fn();
    times.push_back(watch.ms());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

QProcessEnvironment launch_environment(const QString& home, const QString& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  env.insert("NO_AT_BRIDGE", "1");
  if (display.isEmpty()) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
  }
  return env;
}

}  // namespace bench
