#include "common.h"

#include <sys/resource.h>

#include <cstdio>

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

}  // namespace bench
