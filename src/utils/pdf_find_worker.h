#pragma once
// Finds a query in a PDF on a thread of its own, so a search of a long
// document never holds the window. The thread opens the document itself (a
// MuPDF document is used only on the thread that opened it) and keeps it, with
// the text it read, while later searches name the same source. Starting a
// search stops the one in progress.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "utils/pdf_text_service.h"

namespace pdf {
class Document;
class Source;
}  // namespace pdf

namespace pdf_text {

class PdfFindWorker {
 public:
  // What to search: the bytes the document was read from (document), else
  // the file at path while it still holds the document (the version changes
  // when it does not), else a copy of the document's bytes.
  struct Source {
    std::shared_ptr<const pdf::Source> document;
    QString path;
    quint64 version = 0;
    QByteArray bytes;
  };
  // Called on the worker's thread, in this order for one search: match and
  // unreadable as pages are read, progress now and then (pages read, page
  // count), finished once (cancelled: stopped before its last page). A
  // stopped search may still be heard from briefly: callers tell searches apart.
  struct Events {
    std::function<void(const PdfTextMatch&)> match;
    std::function<void(int)> unreadable;
    std::function<void(int, int)> progress;
    std::function<void(bool)> finished;
  };

  PdfFindWorker();
  // Stops the search in hand and joins the thread.
  ~PdfFindWorker();
  PdfFindWorker(const PdfFindWorker&) = delete;
  PdfFindWorker& operator=(const PdfFindWorker&) = delete;

  // Starts searching source for query (stripped; an empty one finishes at once).
  void start(Source source, const QString& query, Events events);
  // Stops the search in progress; it finishes as cancelled.
  void cancel();
  // How many times the thread opened a document (tests: a repeated search reuses it).
  int opens() const { return opens_.load(); }

 private:
  struct Request {
    Source source;
    QString query;
    Events events;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  void run();
  void search(Request& request);
  bool same_source(const Source& source) const;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Request> pending_;
  std::shared_ptr<std::atomic<bool>> current_cancel_;
  bool stopping_ = false;
  std::atomic<int> opens_{0};
  // Owned by the worker's thread.
  std::unique_ptr<pdf::Document> doc_;
  QString doc_path_;
  quint64 doc_version_ = 0;
  bool doc_from_bytes_ = false;
  QByteArray doc_bytes_;
  std::thread thread_;
};

}  // namespace pdf_text
