// Cost of queueing one usage event on the caller's thread, by how many events
// already wait (the queue file is rewritten whole on every event; at most 200).
#include <QCoreApplication>
#include <QTemporaryDir>

#include "common.h"
#include "core/account/usage_events.h"
#include "platform/data_paths.h"
#include "platform/device_identity.h"
#include "platform/seam.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir home(QStringLiteral("/tmp/tolvan-usage-bench-XXXXXX"));
  platform::FixedDataPaths paths(home.path());
  platform::ScopedSeam<platform::DataPaths> paths_seam(paths);
  platform::FixedDeviceIdentity identity;
  platform::ScopedSeam<platform::DeviceIdentity> identity_seam(identity);
  usage_events::set_background_sending(false);  // never reaches the network

  // Each size is measured over 20 events, so "with N waiting" means N to N + 20
  // (the cap keeps 200 at 200).
  constexpr int kRuns = 20;
  for (int waiting : {0, 50, 100, 200}) {
    usage_events::reset_for_tests();
    for (int i = 0; i < waiting; ++i) usage_events::track(QStringLiteral("warm_up"), {{"count", i}});
    bench::Stopwatch watch;
    for (int i = 0; i < kRuns; ++i)
      usage_events::track(QStringLiteral("document_linked"), {{"feature", "document"}, {"count", 1}});
    bench::figure("track_with_" + std::to_string(waiting) + "_waiting", watch.ms() / kRuns, "ms");
  }
  bench::figure("peak_rss", bench::peak_rss_mib(), "MiB");
  usage_events::shutdown();
  return 0;
}
