#pragma once
// Small helpers shared by the benchmark programs: wall time and peak memory.
#include <QString>
#include <chrono>
#include <functional>
#include <string>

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

// The median wall time of several runs, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn);

}  // namespace bench
