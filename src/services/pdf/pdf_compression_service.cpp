#include "services/pdf/pdf_compression_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "pdf/document.h"
#include "pdf/errors.h"
#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/private_temp_dir.h"
#include "services/pdf/compression_errors.h"
#include "services/pdf/output_check.h"

namespace {

void check(const PDFCompressionService::CancelTest& is_cancelled) {
  if (is_cancelled && is_cancelled()) throw CompressionCancelledError();
}

qint64 file_size(const QString& path) { return QFileInfo(path).size(); }

void replace_file(const QString& from, const QString& to) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    throw PermissionError(
        QStringLiteral("Cannot write %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno))));
}

// Removes a file of ours when the run leaves the scope, however it leaves.
struct RemoveLater {
  QString path;
  ~RemoveLater() {
    if (!path.isEmpty()) QFile::remove(path);
  }
};

bool same_file(const QString& a, const QString& b) {
  const QFileInfo x(a), y(b);
  return x.absoluteFilePath() == y.absoluteFilePath() ||
         (x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath());
}

// Puts a finished temporary file in place of the output (readable by all, as a
// saved PDF is), on the disk before it replaces anything (some file systems
// tell a full disk only then); the temporary never outlives a failure.
void place_over(const QString& temp, const QString& output) {
  QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
  try {
    platform::fsync_file(temp);
    replace_file(temp, output);
  } catch (...) {
    QFile::remove(temp);
    throw;
  }
}

// The input, byte for byte, at the output path (written beside it as temp and
// renamed over it; a full file system is told as such).
void copy_original(const QString& input, const QString& output, const QString& temp) {
  QFile from(input);
  if (!from.open(QIODevice::ReadOnly)) throw PermissionError(QStringLiteral("Cannot read %1").arg(input));
  const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw PermissionError(QStringLiteral("Cannot write %1").arg(output));
  int failed = 0;
  while (!failed && !from.atEnd()) {
    const QByteArray chunk = from.read(1 << 20);
    if (chunk.isEmpty() && from.error() != QFileDevice::NoError) failed = EIO;
    for (qsizetype done = 0; !failed && done < chunk.size();) {
      const ssize_t n = platform::write_bytes(fd, chunk.constData() + done, size_t(chunk.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        failed = errno;
      else
        done += n;
    }
  }
  if (::close(fd) != 0 && !failed && errno != EINTR) failed = errno;
  if (failed) {
    QFile::remove(temp);
    if (platform::is_disk_full(failed)) throw platform::disk_full_error(output, from.size());
    throw PermissionError(QStringLiteral("Cannot write %1").arg(output));
  }
  if (file_size(temp) != from.size()) {
    QFile::remove(temp);
    throw CompressedOutputError(QStringLiteral("The copy of %1 is not whole.").arg(input));
  }
  place_over(temp, output);
}

}  // namespace

int PDFCompressionService::count_reencoded_images(const QString& before, const QString& after) {
  try {
    const pdf::Document a = pdf::Document::open_file(before);
    const pdf::Document b = pdf::Document::open_file(after);
    std::set<int> seen;
    std::set<int> reencoded;
    const int pages = std::min(a.page_count(), b.page_count());
    for (int p = 0; p < pages; ++p) {
      const std::vector<pdf::ImageInfo> was = a.page_images(p);
      const std::vector<pdf::ImageInfo> now = b.page_images(p);
      for (size_t i = 0; i < now.size(); ++i) {
        if (!seen.insert(now[i].xref).second) continue;
        bool changed = i >= was.size() || was[i].width != now[i].width || was[i].height != now[i].height ||
                       was[i].bpc != now[i].bpc || was[i].filter != now[i].filter ||
                       was[i].colorspace != now[i].colorspace;
        // A JPEG of the same size may still be a new encoding.
        if (!changed && now[i].filter == QLatin1String("DCTDecode")) {
          try {
            changed = a.extract_image(was[i].xref).data != b.extract_image(now[i].xref).data;
          } catch (const std::exception&) {
          }
        }
        if (changed) reencoded.insert(now[i].xref);
      }
    }
    return int(reencoded.size());
  } catch (const std::exception& e) {
    platform::log("COMPRESS", "images not compared: " + error_text(e));
    return 0;
  }
}

PDFCompressionService::PDFCompressionService(std::shared_ptr<ImageOptimizer> image_optimizer,
                                             std::shared_ptr<TargetSizeOptimizer> target_size_optimizer,
                                             std::shared_ptr<GhostscriptCompressionService> ghostscript)
    : image_optimizer_(image_optimizer ? std::move(image_optimizer) : std::make_shared<ImageOptimizer>()),
      target_size_optimizer_(target_size_optimizer ? std::move(target_size_optimizer)
                                                   : std::make_shared<TargetSizeOptimizer>()),
      ghostscript_(ghostscript ? std::move(ghostscript) : std::make_shared<GhostscriptCompressionService>()) {
}

namespace {

// One image of the image step: read from the document on its thread,
// re-encoded on a worker, put back on the document's thread in page order.
struct ImageJob {
  pdf::ImageInfo info;
  QByteArray stored;
  QString format;
  qint64 cost = 0;      // the memory its re-encoding may hold
  bool skip = false;    // decided before any re-encoding
  bool failed = false;  // re-encoding failed
  bool done = false;
  OptimizedImage result;
};

// Memory the re-encoding of one image may hold: the stored bytes, the decoded
// picture (straight at the smaller size for JPEG) and its encoding.
qint64 reencoding_cost(const pdf::ImageInfo& info, qint64 stored, const QString& format,
                       const CompressionOptions& options) {
  double scale = 1.0;
  if (options.downsample_images && options.image_dpi < 300 &&
      (format == QLatin1String("jpeg") || format == QLatin1String("jpg")))
    scale = std::max(0.125, options.image_dpi / 300.0);
  const double pixels = double(std::max(1, info.width)) * std::max(1, info.height) * scale * scale;
  return 2 * stored + qint64(pixels * 4 * 2);
}

}  // namespace

PDFCompressionService::ImageCounts PDFCompressionService::optimize_images(
    pdf::Document& doc, const CompressionOptions& options, const CancelTest& is_cancelled,
    const IntReporter& on_progress) const {
  std::vector<pdf::ImageInfo> infos;
  std::set<int> seen;
  for (int p = 0; p < doc.page_count(); ++p)
    for (const pdf::ImageInfo& info : doc.page_images(p))
      if (seen.insert(info.xref).second) infos.push_back(info);

  ImageCounts counts;
  const int n = int(infos.size());
  if (n == 0) return counts;

  // The document stays on this thread; the re-encodings run on the other
  // cores, as many at a time as the memory allowance lets (one always).
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> stop{false};
  };
  const auto shared = std::make_shared<Shared>();
  const std::shared_ptr<ImageOptimizer> optimizer = image_optimizer_;
  // No more threads than the allowance lets work at once on the largest image:
  // each thread's heap keeps what its largest picture took, and a new job
  // often finds every thread still busy returning from the last one.
  qint64 largest = 1;
  for (const pdf::ImageInfo& info : infos) {
    const QString format = info.filter == QLatin1String("DCTDecode") ? QStringLiteral("jpeg") : QString();
    largest = std::max(largest, reencoding_cost(info, 0, format, options));
  }
  const int fit = int(std::clamp<qint64>(image_memory_allowance / largest, 1, MAX_IMAGE_WORKERS));
  QThreadPool pool;
  pool.setMaxThreadCount(std::max(1, std::min({MAX_IMAGE_WORKERS, QThread::idealThreadCount(), fit})));
  // Whatever way the step ends, no worker outlives it.
  struct StopWorkers {
    Shared& shared;
    QThreadPool& pool;
    ~StopWorkers() {
      shared.stop = true;
      pool.waitForDone();
    }
  } stop_workers{*shared, pool};

  std::deque<std::shared_ptr<ImageJob>> in_flight;
  qint64 cost_in_flight = 0;
  int applied = 0;
  const auto apply_oldest = [&] {
    const std::shared_ptr<ImageJob> job = in_flight.front();
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return job->done; });
    }
    in_flight.pop_front();
    cost_in_flight -= job->cost;
    ++applied;
    if (on_progress) on_progress(30 + int(double(applied) / n * 50.0));
    if (job->skip) {
      ++counts.skipped;
    } else if (job->failed) {
      platform::log("COMPRESS", QStringLiteral("Failed to recompress image xref=%1").arg(job->info.xref));
      ++counts.skipped;
    } else if (double(job->result.image_bytes.size()) >= REPLACE_RATIO * double(job->stored.size())) {
      ++counts.skipped;
    } else {
      try {
        doc.replace_image(job->info.xref, job->result.image_bytes);
        ++counts.optimized;
      } catch (const std::exception&) {
        platform::log("COMPRESS", QStringLiteral("Failed to recompress image xref=%1").arg(job->info.xref));
        ++counts.skipped;
      }
    }
  };

  for (const pdf::ImageInfo& info : infos) {
    check(is_cancelled);
    auto job = std::make_shared<ImageJob>();
    job->info = info;
    job->done = true;
    job->skip = true;
    pdf::ExtractedImage extracted;
    bool extracted_ok = true;
    try {
      extracted = doc.extract_image(info.xref);
    } catch (const std::exception&) {
      extracted_ok = false;
    }
    if (extracted_ok) {
      const int w = extracted.width ? extracted.width : info.width;
      const int h = extracted.height ? extracted.height : info.height;
      job->format = extracted.ext.isEmpty() ? QStringLiteral("jpeg") : extracted.ext.toLower();
      const qint64 pixels = qint64(w) * h;
      job->skip = extracted.data.isEmpty() || info.smask_xref || extracted.smask_xref ||
                  (pixels > 0 && pixels < MIN_IMAGE_PIXELS) || job->format == QLatin1String("jb2") ||
                  job->format == QLatin1String("jp2") || job->format == QLatin1String("jpx");
    }
    if (!job->skip) {
      job->stored = std::move(extracted.data);
      job->info.width = extracted.width ? extracted.width : info.width;
      job->info.height = extracted.height ? extracted.height : info.height;
      job->cost = reencoding_cost(job->info, job->stored.size(), job->format, options);
      job->done = false;
      while (!in_flight.empty() && (int(in_flight.size()) >= pool.maxThreadCount() ||
                                    cost_in_flight + job->cost > image_memory_allowance)) {
        apply_oldest();
      }
      cost_in_flight += job->cost;
      pool.start([job, shared, optimizer, options] {
        OptimizedImage result;
        bool failed = false;
        if (!shared->stop) {
          try {
            result = optimizer->optimize(job->stored, job->format, options);
          } catch (...) {
            failed = true;
          }
        } else {
          failed = true;
        }
        std::lock_guard lock(shared->mutex);
        job->result = std::move(result);
        job->failed = failed;
        job->done = true;
        shared->changed.notify_all();
      });
    }
    in_flight.push_back(std::move(job));
  }
  while (!in_flight.empty()) apply_oldest();
  return counts;
}

CompressionResult PDFCompressionService::compress(const QString& input_file, const QString& output_file,
                                                  const CompressionOptions& given,
                                                  const CancelTest& is_cancelled,
                                                  const IntReporter& on_progress,
                                                  const TextReporter& on_status,
                                                  const TextReporter& on_eta) const {
  auto progress = [&](int v) {
    if (on_progress) on_progress(v);
  };
  auto status = [&](const QString& s) {
    if (on_status) on_status(s);
  };
  auto eta = [&](const QString& s) {
    if (on_eta) on_eta(s);
  };

  if (!QFileInfo(input_file).isFile())
    throw FileNotFoundError(QStringLiteral("File not found: %1").arg(input_file));
  const QString out_folder = QFileInfo(output_file).absolutePath();
  if (!QDir().mkpath(out_folder))
    throw PermissionError(QStringLiteral("The output folder cannot be written: %1").arg(out_folder));
  // What the run writes stays beside the output, so each rename over it stays on
  // one file system and never leaves a half-written output. It goes into a
  // hidden folder held locked while the run lives: what a killed run left there
  // goes with the next compression into that folder or the next document opened from it.
  platform::PrivateTempDir scratch(QString::fromLatin1(TEMP_PREFIX), out_folder);
  if (!scratch.isValid())
    throw PermissionError(QStringLiteral("The output folder cannot be written: %1").arg(out_folder));
  int temps = 0;
  // Hidden names, so a case's listing passes them by.
  const auto new_temp = [&] { return scratch.path() + QStringLiteral("/.pass-%1.pdf").arg(++temps); };
  CompressionResult result;
  result.output_path = output_file;
  result.original_size = file_size(input_file);

  const bool wants_ghostscript = given.compression_level == CompressionLevel::BALANCED ||
                                 given.compression_level == CompressionLevel::MAXIMUM;
  const bool has_ghostscript = wants_ghostscript && ghostscript_->is_available();
  platform::log("COMPRESS", QStringLiteral("ghostscript available: %1 level: %2")
                                .arg(has_ghostscript ? "true" : "false")
                                .arg(compression_level_value(given.compression_level)));
  if (wants_ghostscript && !has_ghostscript) result.notices << compression_notice::GHOSTSCRIPT_MISSING;

  QString pass_input = input_file;
  // Ghostscript writes beside the output, which it replaces only when its copy
  // is kept; a copy that did not shrink enough only feeds the passes.
  RemoveLater gs_copy;
  if (has_ghostscript) {
    status(QStringLiteral("Compressing with Ghostscript..."));
    progress(50);
    check(is_cancelled);
    try {
      const QString settings = given.compression_level == CompressionLevel::MAXIMUM
                                   ? QStringLiteral("/screen")
                                   : QStringLiteral("/ebook");
      gs_copy.path = new_temp();
      const GhostscriptResult gs = ghostscript_->compress(input_file, gs_copy.path, given.image_quality,
                                                          given.image_dpi, settings, is_cancelled);
      if (double(gs.compressed_size) < GHOSTSCRIPT_KEEP_RATIO * double(result.original_size)) {
        // Ghostscript writes every image anew: what it changed is counted.
        result.optimized_images = count_reencoded_images(input_file, gs_copy.path);
        replace_file(gs_copy.path, output_file);
        gs_copy.path.clear();
        eta(QString());
        status(QStringLiteral("Completed"));
        progress(100);
        result.compressed_size = file_size(output_file);
        return result;
      }
      pass_input = QFileInfo::exists(gs_copy.path) ? gs_copy.path : input_file;
    } catch (const CompressionCancelledError&) {
      throw;
    } catch (const std::exception& e) {
      platform::log("GHOSTSCRIPT", "FAILED: " + error_text(e));
      if (dynamic_cast<const TimeoutError*>(&e))
        result.notices << compression_notice::GHOSTSCRIPT_TIMEOUT;
      else if (dynamic_cast<const FileNotFoundError*>(&e) && !QFileInfo(input_file).isFile())
        throw;
      else if (dynamic_cast<const FileNotFoundError*>(&e))
        result.notices << compression_notice::GHOSTSCRIPT_MISSING;
      else
        result.notices << compression_notice::GHOSTSCRIPT_FAILED;
      pass_input = input_file;
    }
  }

  CompressionOptions options = given;
  const bool has_target = options.target_size_mb && *options.target_size_mb > 0;
  bool target_missed = false;
  bool shrank = false;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    check(is_cancelled);
    status(QStringLiteral("Opening PDF..."));
    progress(5);
    const QString temp = new_temp();
    ImageCounts counts;
    {
      pdf::Document doc = pdf::Document::open_file(pass_input);
      doc.scrub();
      // Lossless keeps every image as it is: re-encoding to JPEG is never lossless.
      if (options.optimize_images && options.compression_level != CompressionLevel::LOSSLESS) {
        status(QStringLiteral("Optimizing images..."));
        progress(30);
        counts = optimize_images(doc, options, is_cancelled, on_progress);
      }
      check(is_cancelled);
      status(QStringLiteral("Saving PDF..."));
      progress(80);
      pdf::SaveOptions save;
      save.garbage = 4;
      save.deflate = true;
      save.clean = true;
      try {
        doc.save_to_path(temp, save);
      } catch (const pdf::NoSpaceError& e) {
        QFile::remove(temp);
        // About what the pass writes: what it had written, or the size it started from.
        throw platform::disk_full_error(output_file, std::max(e.written(), file_size(pass_input)));
      } catch (...) {
        QFile::remove(temp);
        throw;
      }
      progress(90);
    }
    // Read back before it may replace anything (the input itself, when it is
    // the output): it keeps the pages of its input (the original, Ghostscript's
    // copy of it or the last pass's, each checked the same way).
    try {
      check_compressed_output(temp, pass_input, PageTurns::Kept);
    } catch (...) {
      QFile::remove(temp);
      throw;
    }
    // A pass that did not shrink the file is dropped, so the output is the
    // smallest result reached; when none did, the output is the original.
    if (file_size(temp) >= (pass > 0 ? file_size(output_file) : result.original_size)) {
      QFile::remove(temp);
      target_missed = has_target && pass > 0;
      break;
    }
    shrank = true;
    place_over(temp, output_file);
    result.optimized_images = counts.optimized;
    result.skipped_images = counts.skipped;
    check(is_cancelled);
    if (!has_target) break;

    const qint64 target = qint64(*options.target_size_mb * 1024.0 * 1024.0);
    const qint64 size = file_size(output_file);
    pass_input = output_file;
    if (size <= target) break;
    const CompressionOptions next = target_size_optimizer_->optimize(size, *options.target_size_mb, options);
    if (next == options || pass == MAX_PASSES - 1) {
      target_missed = true;
      break;
    }
    options = next;
  }
  if (!shrank) {
    // Nothing came out smaller than the input: the output is the input as it
    // was (the input itself untouched when it is the output), and the user is told.
    if (!same_file(input_file, output_file)) copy_original(input_file, output_file, new_temp());
    result.optimized_images = 0;
    result.skipped_images = 0;
    result.notices << compression_notice::ORIGINAL_KEPT;
  } else if (target_missed) {
    result.notices << compression_notice::TARGET_NOT_REACHED;
  }

  eta(QString());
  status(QStringLiteral("Finalizing..."));
  progress(95);
  result.compressed_size = file_size(output_file);
  status(QStringLiteral("Completed"));
  progress(100);
  return result;
}

PDFAnalysisResult PDFAnalyzer::analyze(const QString& pdf_path) const {
  const pdf::Document doc = pdf::Document::open_file(pdf_path);
  PDFAnalysisResult result;
  result.page_count = doc.page_count();
  QSet<QString> fonts;
  for (int p = 0; p < result.page_count; ++p) {
    result.image_count += int(doc.page_images(p).size());
    for (const pdf::FontInfo& f : doc.page_fonts(p)) fonts.insert(f.base_font);
  }
  result.font_count = int(fonts.size());
  result.estimated_reduction_percent = std::min(80.0, result.image_count * 2.5);
  return result;
}
