#include "utils/pdf_find_worker.h"

#include <chrono>

#include "pdf/document.h"

namespace pdf_text {

namespace {

// Progress is told this often at most: a page is read in well under a millisecond.
constexpr auto kProgressStep = std::chrono::milliseconds(50);
constexpr auto kIdleLook = std::chrono::milliseconds(500);

}  // namespace

PdfFindWorker::PdfFindWorker() : thread_([this] { run(); }) {}

PdfFindWorker::~PdfFindWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (current_cancel_) current_cancel_->store(true);
  }
  cv_.notify_all();
  thread_.join();
}

void PdfFindWorker::start(Source source, const QString& query, Events events) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_cancel_) current_cancel_->store(true);
    current_cancel_ = std::make_shared<std::atomic<bool>>(false);
    pending_ = Request{std::move(source), query, std::move(events), current_cancel_};
  }
  cv_.notify_one();
}

void PdfFindWorker::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_cancel_) current_cancel_->store(true);
}

void PdfFindWorker::run() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // While idle, the document kept for the next search is let go once it
      // is the last holder of the bytes it reads (the window closed it), so
      // those bytes, or their private copy, go with the window's document.
      while (!cv_.wait_for(lock, kIdleLook, [this] { return stopping_ || pending_.has_value(); })) {
        if (doc_ && doc_->source() && doc_->source().use_count() == 1) {
          lock.unlock();
          doc_.reset();
          lock.lock();
        }
      }
      if (stopping_) break;
      request = std::move(*pending_);
      pending_.reset();
    }
    try {
      search(request);
    } catch (...) {
      // A document that cannot be opened has no matches.
      doc_.reset();
    }
    if (request.events.finished) request.events.finished(request.cancelled->load());
  }
  doc_.reset();
}

bool PdfFindWorker::same_source(const Source& source) const {
  if (!doc_) return false;
  // The open document keeps its Source alive, so its address names it.
  if (source.document) return doc_->source() == source.document;
  if (doc_->source()) return false;
  if (!source.path.isEmpty())
    return !doc_from_bytes_ && doc_path_ == source.path && doc_version_ == source.version;
  return doc_from_bytes_ && doc_bytes_ == source.bytes;
}

void PdfFindWorker::search(Request& request) {
  const QString typed = request.query.trimmed();
  const QString needle = normalize_search_text(typed);
  if (typed.isEmpty() || needle.isEmpty()) return;
  if (!same_source(request.source)) {
    doc_.reset();
    const Source& source = request.source;
    auto doc =
        std::make_unique<pdf::Document>(source.document         ? pdf::Document::open_source(source.document)
                                        : source.path.isEmpty() ? pdf::Document::open_bytes(source.bytes)
                                                                : pdf::Document::open_file(source.path));
    ++opens_;
    doc_ = std::move(doc);
    doc_path_ = source.path;
    doc_version_ = source.version;
    doc_from_bytes_ = source.path.isEmpty();
    doc_bytes_ = source.bytes;
  }
  const int count = doc_->page_count();
  auto told = std::chrono::steady_clock::now();
  for (int page = 0; page < count; ++page) {
    if (request.cancelled->load()) return;
    PdfTextMatch match;
    const PageSearch found = search_pdf_page(*doc_, page, typed, needle, match);
    if (request.cancelled->load()) return;
    if (found == PageSearch::Match && request.events.match) request.events.match(match);
    if (found == PageSearch::Unreadable && request.events.unreadable) request.events.unreadable(page);
    const auto now = std::chrono::steady_clock::now();
    if (request.events.progress && (now - told >= kProgressStep || page + 1 == count)) {
      told = now;
      request.events.progress(page + 1, count);
    }
  }
}

}  // namespace pdf_text
