#pragma once
// Small helpers shared by the benchmark programs: wall time and peak memory.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class QProcessEnvironment;

namespace bench {

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }
  void restart() { start_ = std::chrono::steady_clock::now(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Peak resident set size of this process so far, in MiB.
double peak_rss_mib();

// Prints one figure as "name: value unit".
void figure(const std::string& name, double value, const std::string& unit);
void figure(const QString& name, double value, const char* unit);

// The longest the calling thread's event loop went without a turn while the
// meter ran: a timer ticks every millisecond, and the longest gap between two
// ticks (from the start to the first, from the last to stop) is the pause a
// user would feel in the window. Made on the thread it measures.
class PauseMeter {
 public:
  PauseMeter();
  ~PauseMeter();
  void stop();
  double longest_ms() const { return longest_ms_; }
  // Of the longest pause, the time the thread itself was working (the rest it
  // waited for a processor: a loaded machine's share, not the program's).
  double longest_busy_ms() const { return longest_busy_ms_; }

 private:
  void tick();
  std::unique_ptr<QTimer> timer_;
  Stopwatch since_;
  double busy_since_ = 0;
  double longest_ms_ = 0;
  double longest_busy_ms_ = 0;
  bool running_ = true;
};

// What a launched program (ours or a peer) is started with: a fresh home and its
// own settings folders, no session bus to wait for or start (neither would find one
// under Xvfb), on the X display given or offscreen when none is.
QProcessEnvironment launch_environment(const QString& home, const QString& display);

// The median wall time of several runs, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn);

}  // namespace bench
