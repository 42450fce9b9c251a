/*
 * Runs page renders one after another on a single thread. post queues a job under the worker's
 * mutex and wakes run, which has draw fill in the job's pictures or stores an error text, marks it
 * done, makes its finished call and then marks it settled. The pictures are written without a
 * lock, so other threads read them only after done() or wait() has returned true. The document is
 * opened, replaced and closed only in run and draw, and so on that one thread.
 */
#include "controllers/pdf/page_raster_worker.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "controllers/pdf_controller.h"
#include "platform/errors.h"

bool PageRasterWorker::Job::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool PageRasterWorker::Job::wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms <= 0) return settled_;
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return settled_; });
}

// thread_ is declared last in the class, so the mutex, queue and flags are built before run starts
// using them.
PageRasterWorker::PageRasterWorker() : thread_([this] { run(); }) {}

PageRasterWorker::~PageRasterWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // The job in hand has already left the queue, so it is not cancelled here and the join waits
    // for it.
    for (auto& [job, finished] : queue_) job->cancel.cancel();
  }
  cv_.notify_all();
  thread_.join();
}

void PageRasterWorker::post(std::shared_ptr<Job> job,
                            std::function<void(const std::shared_ptr<Job>&)> finished) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(std::move(job), std::move(finished));
  }
  cv_.notify_one();
}

void PageRasterWorker::forget_document() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_ = true;
  }
  cv_.notify_one();
}

void PageRasterWorker::run() {
  for (;;) {
    std::shared_ptr<Job> job;
    std::function<void(const std::shared_ptr<Job>&)> finished;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || forget_ || !queue_.empty(); });
      if (stopping_) break;
      if (std::exchange(forget_, false) && queue_.empty()) {
        // The window's document went: so do its bytes (on this thread, which opened them).
        lock.unlock();
        // Closed with the lock released, so a post meanwhile does not wait for it.
        doc_.reset();
        doc_source_ = nullptr;
        continue;
      }
      job = std::move(queue_.front().first);
      finished = std::move(queue_.front().second);
      queue_.pop_front();
    }
    try {
      if (!job->cancel.cancelled()) draw(*job);
    } catch (const std::exception& e) {
      job->image = QImage();
      job->error = error_text(e);
      if (job->error.isEmpty()) job->error = QStringLiteral("page render failed");
    } catch (...) {
      job->image = QImage();
      job->error = QStringLiteral("page render failed");
    }
    {
      std::lock_guard<std::mutex> lock(job->mutex_);
      // Set before the finished call, so the callback already finds done() true.
      job->done_ = true;
    }
    try {
      if (finished) finished(job);
    } catch (...) {
    }
    // Whoever waited sees the finished call already made (its queued result posted).
    {
      std::lock_guard<std::mutex> lock(job->mutex_);
      job->settled_ = true;
    }
    job->cv_.notify_all();
  }
  // Jobs never drawn end without an image, so no one waits for them.
  std::deque<std::pair<std::shared_ptr<Job>, std::function<void(const std::shared_ptr<Job>&)>>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  for (auto& [job, finished] : left) {
    {
      std::lock_guard<std::mutex> lock(job->mutex_);
      // These jobs get no finished call; only the flags are set, which ends a wait.
      job->done_ = job->settled_ = true;
    }
    job->cv_.notify_all();
  }
  // The document goes on the thread that opened it.
  doc_.reset();
}

void PageRasterWorker::draw(Job& job) {
  std::unique_ptr<pdf::Document> quick;
  if (!job.drawing.is_null()) {
    // Recorded on the document's thread.
  } else if (job.unwalked) {
    quick = std::make_unique<pdf::Document>(pdf::Document::open_source(job.source, false));
  } else if (!doc_ || doc_source_ != job.source.get()) {
    // The old document goes before the new one opens, so two are not held at once. If opening
    // throws, doc_ stays empty and the next job that needs it opens again.
    doc_.reset();
    doc_source_ = nullptr;
    doc_ = std::make_unique<pdf::Document>(pdf::Document::open_source(job.source));
    doc_source_ = job.source.get();
  }
  const pdf::PageDrawing drawing =
      !job.drawing.is_null()
          ? job.drawing
          : pdf::PageDrawing::record(quick ? *quick : *doc_, job.page, job.limit, job.memory);
  quick.reset();
  double scale = job.scale;
  if (!(scale > 0)) {
    // With fit_width 1200, a page 600 wide gets scale 2.0; one 300 wide would get 4.0 and is held
    // to max_scale. The floor of 1.0 keeps an empty page from dividing by zero.
    const double width = std::max(1.0, drawing.bounds().width());
    scale = std::clamp(job.fit_width / width, 0.05, job.max_scale);
  }
  if (job.observer) job.observer(job.page, scale);
  QImage image = drawing.render(scale, &job.cancel, job.limit, job.memory, QImage::Format_RGB32);
  if (!image.isNull()) {
    PDFController::apply_ink_lut(image);
    image.setDevicePixelRatio(1.0);
  }
  // Made after the ink table is applied, so the small pictures carry it too, and before the image
  // is moved away.
  if (job.preview_width > 0 && !image.isNull())
    job.preview = PDFController::preview_of(image, job.preview_width);
  if (job.card_size.isValid() && !image.isNull()) job.card = PDFController::shrunk(image, job.card_size);
  job.image = std::move(image);
  job.drawn_scale = scale;
}
