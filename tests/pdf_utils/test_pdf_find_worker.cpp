// Finding text on the find worker's own thread: the same matches as a search
// on the caller's document, as they are found, a search stopped by Cancel or
// by the next query, and the document kept while its source stays.
#include <gtest/gtest.h>

#include <QFile>
#include <condition_variable>
#include <mutex>

#include "pdf/document.h"
#include "pdf/source.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"
#include "utils/pdf_find_worker.h"

namespace {

using pdf_text::PdfFindWorker;
using pdf_text::PdfTextMatch;

QByteArray pages_with_word_every(int pages, int every) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_text(p, QPointF(72, 100), QStringLiteral("page %1 %2").arg(i + 1).arg(i % every ? "" : "Lease"),
                  12);
  }
  return d.save_to_bytes();
}

// What one search told, read once it finished.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  QList<int> pages;
  QList<int> unreadable;
  std::optional<bool> cancelled;
  // Called on the worker's thread after each match is noted.
  std::function<void()> after_match;

  PdfFindWorker::Events events() {
    PdfFindWorker::Events e;
    e.match = [this](const PdfTextMatch& m) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        pages.append(m.page_index);
      }
      if (after_match) after_match();
    };
    e.unreadable = [this](int page) {
      std::lock_guard<std::mutex> lock(mutex);
      unreadable.append(page);
    };
    e.finished = [this](bool stopped) {
      std::lock_guard<std::mutex> lock(mutex);
      cancelled = stopped;
      cv.notify_all();
    };
    return e;
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [this] { return cancelled.has_value(); });
  }
};

TEST(PdfFindWorker, FindsWhatTheDocumentSearchFindsAndKeepsItsDocument) {
  testsupport::TempFolder tmp;
  const QByteArray bytes = pages_with_word_every(30, 7);
  QFile f(tmp.file("a.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  const pdf::Document here = pdf::Document::open_bytes(bytes);
  QList<int> expected;
  for (const PdfTextMatch& m : pdf_text::search_pdf_document(&here, "lease")) expected.append(m.page_index);
  ASSERT_EQ(expected, QList<int>({0, 7, 14, 21, 28}));

  // The open document's kept bytes, read before another program rewrote its file.
  QFile kept_file(tmp.file("kept.pdf"));
  ASSERT_TRUE(kept_file.open(QIODevice::WriteOnly));
  kept_file.write(bytes);
  kept_file.close();
  const auto kept = pdf::Source::read_file(kept_file.fileName());
  const auto kept_again = pdf::Source::read_file(kept_file.fileName());
  ASSERT_TRUE(kept_file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  kept_file.write(testpdf::PdfBuilder().labelled_page("Other program").bytes());
  kept_file.close();

  PdfFindWorker worker;
  const struct {
    PdfFindWorker::Source source;
    int opens;
  } runs[] = {
      {{{}, tmp.file("a.pdf"), 1, {}}, 1},
      {{{}, tmp.file("a.pdf"), 1, {}}, 1},  // the same file and version: no new open
      {{{}, tmp.file("a.pdf"), 2, {}}, 2},  // the file changed
      {{{}, {}, 0, bytes}, 3},              // a copy of a changed document
      {{{}, {}, 0, bytes}, 3},
      {{kept, {}, 0, {}}, 4},  // the document's kept bytes, not what its file holds now
      {{kept, {}, 0, {}}, 4},
      {{kept_again, {}, 0, {}}, 5},  // another read of the file
  };
  for (const auto& run : runs) {
    Heard heard;
    worker.start(run.source, "  LEASE ", heard.events());
    ASSERT_TRUE(heard.wait());
    EXPECT_EQ(heard.pages, expected);
    EXPECT_FALSE(*heard.cancelled);
    EXPECT_EQ(worker.opens(), run.opens);
  }
}

TEST(PdfFindWorker, AnUnreadablePageIsNamedAndTheOthersSearched) {
  PdfFindWorker worker;
  Heard heard;
  worker.start({{}, {}, 0, testpdf::page_tree_cycle_pdf(4)}, "Page", heard.events());
  ASSERT_TRUE(heard.wait());
  EXPECT_EQ(heard.pages.size(), 3);
  EXPECT_EQ(heard.unreadable, QList<int>({3}));
}

// The first search is held at its first match until the test has stopped it.
TEST(PdfFindWorker, CancelAndANewQueryStopTheSearchInHand) {
  const QByteArray bytes = pages_with_word_every(40, 1);
  for (const bool by_new_query : {false, true}) {
    SCOPED_TRACE(by_new_query ? "new query" : "cancel");
    PdfFindWorker worker;
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool first_match = false;
    bool released = false;
    Heard first;
    first.after_match = [&] {
      std::unique_lock<std::mutex> lock(gate_mutex);
      first_match = true;
      gate.notify_all();
      gate.wait(lock, [&] { return released; });
    };
    worker.start({{}, {}, 0, bytes}, "Lease", first.events());
    {
      std::unique_lock<std::mutex> lock(gate_mutex);
      ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(60), [&] { return first_match; }));
    }
    Heard second;
    if (by_new_query)
      worker.start({{}, {}, 0, bytes}, "page 33", second.events());
    else
      worker.cancel();
    {
      std::lock_guard<std::mutex> lock(gate_mutex);
      released = true;
    }
    gate.notify_all();
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(*first.cancelled);
    EXPECT_EQ(first.pages, QList<int>({0})) << "no match after the stop";
    if (by_new_query) {
      ASSERT_TRUE(second.wait());
      EXPECT_EQ(second.pages, QList<int>({32}));
      EXPECT_FALSE(*second.cancelled);
    }
  }
}

}  // namespace
