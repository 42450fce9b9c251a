// Document digest throughput: FingerprintCalculator::compute on a 500 MB file against
// the system's sha256sum on the same file (both with the file in the page cache).
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>
#include <vector>

#include "common.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"

// Fills a temporary file with pseudo-random bytes, digests it in this process and then, if
// sha256sum is found, with that tool. Both sides keep their fastest run, and the two digests are
// compared at the end to show that the same work was timed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr qint64 kSize = 500LL * 1024 * 1024;
  QTemporaryDir dir(QStringLiteral("/tmp/tolvan-digest-bench-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("large.bin"));
  {
    // The inner block closes the file, which flushes Qt's buffer before anything reads it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    // The fixed seed gives the same content on every run.
    std::mt19937_64 rng(11);
    std::vector<uint64_t> block(1 << 20);  // 8 MiB
    for (qint64 written = 0; written < kSize;) {
      for (auto& v : block) v = rng();
      // Trims the last write: 62 full blocks make 496 MiB, leaving 4 MiB.
      const qint64 n =
          std::min<qint64>(kSize - written, static_cast<qint64>(block.size() * sizeof(uint64_t)));
      file.write(reinterpret_cast<const char*>(block.data()), n);
      written += n;
    }
  }
  // Divides by 1024 * 1024, so this is 500 and a 250 ms run reports 2000 MB/s.
  const double mb = kSize / (1024.0 * 1024.0);

  const sw::FingerprintCalculator calculator;
  QString ours;
  double ours_ms = 0;
  for (int run = 0; run < 3; ++run) {  // the first run warms the cache
    bench::Stopwatch watch;
    ours = calculator.compute(path).value();
    ours_ms = run == 0 ? watch.ms() : std::min(ours_ms, watch.ms());
  }
  bench::figure("FingerprintCalculator.compute 500 MB", ours_ms, "ms");
  bench::figure("FingerprintCalculator.compute throughput", mb / (ours_ms / 1000.0), "MB/s");

  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
  if (!tool.isEmpty()) {
    double tool_ms = 0;
    QString theirs;
    for (int run = 0; run < 2; ++run) {
      QProcess process;
      // Started before the launch, so the tool's time includes process startup.
      bench::Stopwatch watch;
      process.start(tool, {path});
      process.waitForFinished(-1);
      tool_ms = run == 0 ? watch.ms() : std::min(tool_ms, watch.ms());
      // The digest is the first space-separated field; the file name follows it.
      theirs = QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    }
    bench::figure("sha256sum 500 MB", tool_ms, "ms");
    bench::figure("sha256sum throughput", mb / (tool_ms / 1000.0), "MB/s");
    bench::figure("digests agree", theirs == ours ? 1 : 0, "(1 = yes)");
  } else {
    std::printf("sha256sum not installed: no comparison\n");
  }
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  QFile::remove(path);
  return 0;
}
