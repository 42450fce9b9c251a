#include "common.h"

#include <sys/resource.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void figure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s: %.2f %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

void figure(const QString& name, double value, const char* unit) { figure(name.toStdString(), value, unit); }

PauseMeter::PauseMeter() : timer_(std::make_unique<QTimer>()) {
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
  timer_->start(1);
}

PauseMeter::~PauseMeter() = default;

void PauseMeter::tick() {
  if (!running_) return;
  longest_ms_ = std::max(longest_ms_, since_.ms());
  since_.restart();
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

}  // namespace bench
