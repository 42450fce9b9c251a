#pragma once
// Draws pages of a file on a thread of its own, so a page that takes seconds
// the first time it is drawn never holds the window. The thread opens the
// file's bytes (the Source the window's document reads) itself and keeps
// them while the same Source is asked for: a
// MuPDF document is used only on the thread that opened it, so the window's
// document is never touched here. Only a document that is still what its file
// holds can be drawn this way (the caller's choice); the pages of any other
// come as drawings recorded on the document's thread.
#include <QImage>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pdf/document.h"
#include "pdf/page_drawing.h"

class PageRasterWorker {
 public:
  struct Job {
    // The bytes of the document's file as it was read; another Source opens anew.
    std::shared_ptr<const pdf::Source> source;
    int page = 0;
    // Pixels per point; when 0, the page's width is drawn across fit_width
    // pixels, at most max_scale.
    double scale = 0;
    int fit_width = 0;
    double max_scale = 2.0;
    // Drawn instead of the file's page when not null.
    pdf::PageDrawing drawing;
    // When > 0, the worker also makes the page's preview this wide (preview).
    int preview_width = 0;
    // When valid, the worker also makes the rail's card picture this size (card).
    QSize card_size;
    // Opens the file without walking its page tree (the open's first page,
    // while the window's thread walks it); the document is not kept.
    bool unwalked = false;
    pdf::TimeLimit limit;
    pdf::MemoryLimit memory;
    // Hears the render on the worker's thread (page, pixels per point).
    std::function<void(int, double)> observer;
    pdf::RenderCancel cancel;

    // Set once by the worker.
    bool done() const;
    // Waits until the job is done and its finished call made, at most ms (0
    // looks without waiting).
    bool wait(int ms);
    QImage image;  // read once done(); null on failure or cancel
    QImage preview;
    QImage card;
    QString error;
    double drawn_scale = 0;

   private:
    friend class PageRasterWorker;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool settled_ = false;
  };

  PageRasterWorker();
  // Stops the thread after the job in hand (the others are dropped).
  ~PageRasterWorker();
  PageRasterWorker(const PageRasterWorker&) = delete;
  PageRasterWorker& operator=(const PageRasterWorker&) = delete;

  // Queues job; finished(job) runs on the worker's thread once it is done
  // (also when it failed or was cancelled).
  void post(std::shared_ptr<Job> job, std::function<void(const std::shared_ptr<Job>&)> finished);
  // Lets go of the document it keeps (and the bytes it holds) once it is idle.
  void forget_document();

 private:
  void run();
  void draw(Job& job);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::shared_ptr<Job>, std::function<void(const std::shared_ptr<Job>&)>>> queue_;
  bool stopping_ = false;
  bool forget_ = false;
  // Owned by the worker's thread.
  std::unique_ptr<pdf::Document> doc_;
  const pdf::Source* doc_source_ = nullptr;
  std::thread thread_;
};
