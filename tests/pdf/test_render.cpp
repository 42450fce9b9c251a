// Rendering pages into images, and the time limit for slow pages.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_drawing.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PageSpec;
using testpdf::PdfBuilder;

// The cases cover plain scaling, fractional sizes, rotation and a tiny scale. Width and height are
// each multiplied by the scale and cut down, not rounded: 612 x 0.15 = 91.8 gives 91, and 100.7 x
// 1.5 = 151.05 gives 151. Rotation by 90 swaps the sides before scaling. At 0.01 a side of 10
// comes to 0.1, and the expected 1 x 1 shows that a side never drops to zero. A scale of zero is
// refused with ValueError.
TEST(PdfRender, ImageSizeIsTheTruncatedScaledPageSize) {
  struct Case {
    QSizeF page;
    int rotate;
    double scale;
    QSize expected;
  };
  const Case cases[] = {
      {{595, 842}, 0, 2.0, {1190, 1684}}, {{100.7, 50.3}, 0, 1.5, {151, 75}},
      {{612, 792}, 0, 0.15, {91, 118}},   {{300, 500}, 90, 1.0, {500, 300}},
      {{10, 10}, 0, 0.01, {1, 1}},
  };
  for (const Case& c : cases) {
    PageSpec spec;
    spec.size = c.page;
    spec.rotate = c.rotate;
    const Document doc = PdfBuilder().page(spec).document();
    const QImage image = doc.render(0, c.scale);
    EXPECT_EQ(image.size(), c.expected) << c.page.width() << "x" << c.page.height() << " @" << c.scale;
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_FALSE(image.hasAlphaChannel());
  }
  const Document doc = PdfBuilder().numbered_pages(1).document();
  EXPECT_THROW(doc.render(0, 0.0), ValueError);
}

TEST(PdfRender, TextLeavesInkWhereItIsAndPaperStaysWhite) {
  const Document doc = PdfBuilder().labelled_page("Hello ink").document();
  const double scale = 2.0;
  const QImage image = doc.render(0, scale);
  // The origin is in page points with the text rising above it, so the area starts 10 points
  // higher. At scale 2 it is 100 x 24 pixels.
  const QPointF origin = testpdf::line_origin(0);
  const QRect text_area(int(origin.x() * scale), int((origin.y() - 10) * scale), int(50 * scale),
                        int(12 * scale));
  EXPECT_GT(pdftest::dark_pixels(image, text_area), 50);
  // In pixels this starts at (600, 800) and is 200 x 200, which lies inside the 1190 x 1684 image
  // and far from the text line.
  const QRect empty_area(int(300 * scale), int(400 * scale), int(100 * scale), int(100 * scale));
  EXPECT_EQ(pdftest::dark_pixels(image, empty_area), 0);
  EXPECT_TRUE(pdftest::is_white(image.pixel(empty_area.center())));
}

TEST(PdfRender, SlowPageStopsAtItsTimeLimit) {
  PageSpec slow;
  slow.size = QSizeF(600, 600);
  // The path count makes the page cost far more than 20 ms in each of the three calls below. If
  // drawing gets much faster, this number must grow or the calls will finish in time.
  slow.tiny_paths = 300000;
  PdfBuilder builder;
  builder.page(slow).labelled_page("Normal page");
  const Document doc = Document::open_bytes(builder.bytes());
  const auto limit = std::chrono::milliseconds(20);

  // Returning normally is recorded as a failure, but a non-fatal one, so the remaining calls are
  // still tried. An exception of another type is not caught here and ends the test.
  auto expect_timeout = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "the call finished within its limit";
    } catch (const pdf::TimeoutError& e) {
      EXPECT_TRUE(e.message().contains("timeout")) << e.message().toStdString();
    }
  };
  expect_timeout([&] { doc.render(0, 1.0, limit); });
  expect_timeout([&] { doc.page_text(0, limit); });
  expect_timeout([&] { doc.filled_paths(0, limit); });
  // A time-out is a RuntimeError to callers that catch document errors.
  EXPECT_THROW(doc.render(0, 0.5, std::chrono::milliseconds(0)), RuntimeError);

  // The document stays usable, and a page that draws in time is not affected by a limit.
  EXPECT_EQ(doc.page_text(1, std::chrono::seconds(30)).trimmed(), "Normal page");
  // Page 1 is 595 x 842 points, so half scale gives 297.5 x 421, cut to 297 x 421.
  EXPECT_EQ(doc.render(1, 0.5, std::chrono::seconds(30)).size(), QSize(297, 421));
}

namespace {

// The clock advances while the calling thread runs and stands still while it waits for a
// processor. Two readings can be subtracted only if both were taken on the same thread.
std::chrono::microseconds thread_cpu_time() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::microseconds(ts.tv_nsec / 1000);
}

// Puts the calling thread on one processor for its lifetime, then back.
class PinnedToOneCpu {
 public:
  explicit PinnedToOneCpu(int cpu) {
    pthread_getaffinity_np(pthread_self(), sizeof(old_), &old_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
  }
  ~PinnedToOneCpu() { pthread_setaffinity_np(pthread_self(), sizeof(old_), &old_); }
  // False when the system refused the new mask; the thread then still runs under its former one.
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t old_{};
  bool pinned_ = false;
};

// Picks the lowest processor in the thread's own mask, because a restricted process may not be
// allowed on processor 0. The set is cleared first, so a failed query finds nothing and falls
// through to 0.
int first_allowed_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

}  // namespace

// Busy threads sharing the processor stretch a render's wall time several
// times over; the limit counts only what the rendering thread itself spends,
// so an ordinary page is not refused on a busy machine.
TEST(PdfRender, RenderUnderBusySiblingThreadsIsNotRefused) {
  PageSpec page;
  page.size = QSizeF(600, 600);
  page.tiny_paths = 60000;
  PdfBuilder builder;
  builder.page(page);
  const Document doc = Document::open_bytes(builder.bytes());
  const int cpu = first_allowed_cpu();
  const PinnedToOneCpu pin(cpu);
  if (!pin.pinned()) GTEST_SKIP() << "cannot pin the test thread to one processor";
  // This result is thrown away, so first-time costs fall here and not into the measured render
  // that follows.
  doc.render(0, 1.0);
  const auto before = thread_cpu_time();
  doc.render(0, 1.0);
  const auto own = thread_cpu_time() - before;
  // Three times the thread's own cost, but at least 40 ms: 20 ms gives 60, 10 ms gives 40. With
  // nine threads on one processor, a 20 ms render takes roughly 180 ms of wall time, so a
  // wall-clock limit would fail here.
  const auto limit = std::max(std::chrono::milliseconds(40),
                              std::chrono::duration_cast<std::chrono::milliseconds>(own * 3));

  std::atomic<bool> stop{false};
  std::vector<std::thread> siblings;
  for (int i = 0; i < 8; ++i) {
    // Every sibling pins itself, as a mask must be set for the thread that is to compete. The flag
    // is captured by reference and outlives the threads because they are joined below.
    siblings.emplace_back([&stop, cpu] {
      const PinnedToOneCpu sibling(cpu);
      volatile unsigned spin = 0;
      while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  QImage image;
  // A throw is caught here, so control still reaches the stop and the joins. Leaving with joinable
  // threads would terminate the program.
  EXPECT_NO_THROW(image = doc.render(0, 1.0, limit)) << "own CPU time " << own.count() << " us";
  stop = true;
  for (auto& t : siblings) t.join();
  EXPECT_EQ(image.size(), QSize(600, 600));
}

TEST(PdfRender, DecompressionBombFailsAtItsMemoryCeiling) {
  // 40000 x 40000 one-bit pixels: 200 MB at once for the decoder.
  const Document doc = Document::open_bytes(testpdf::jbig2_bomb_pdf(40000, 40000));
  // 64 MiB is 67,108,864 bytes, about a third of what the decoder asks for.
  const size_t ceiling = size_t(64) << 20;
  try {
    doc.render(0, 0.5, std::nullopt, ceiling);
    ADD_FAILURE() << "the bomb was drawn within its ceiling";
  } catch (const pdf::MemoryLimitError& e) {
    EXPECT_TRUE(e.message().contains("memory")) << e.message().toStdString();
  }
  // The ceiling is the render's own: the next render on the thread has none,
  // and an ordinary page draws under a ceiling.
  const Document normal = PdfBuilder().labelled_page("Normal page").document();
  EXPECT_EQ(normal.render(0, 1.0, std::nullopt, ceiling).size(), QSize(595, 842));
  EXPECT_EQ(normal.render(0, 0.5).size(), QSize(297, 421));
}

// Threads 1 and 3 open the bomb, 0 and 2 the normal file. Two threads times three rounds gives six
// refusals and six drawn pages. A ceiling leaking between threads would upset these counts.
TEST(PdfRender, RendersOnSeveralThreadsKeepTheirOwnCeilings) {
  const QByteArray bomb = testpdf::jbig2_bomb_pdf(40000, 40000);
  const QByteArray normal = PdfBuilder().numbered_pages(3).bytes();
  std::atomic<int> bombs_refused{0};
  std::atomic<int> pages_drawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Document doc = Document::open_bytes(t % 2 ? bomb : normal);
      for (int round = 0; round < 3; ++round) {
        try {
          // The remainder keeps the index valid for either file; the three-page one draws pages 0,
          // 1 and 2.
          doc.render(round % doc.page_count(), 0.5, std::nullopt, size_t(64) << 20);
          ++pages_drawn;
        } catch (const pdf::MemoryLimitError&) {
          ++bombs_refused;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bombs_refused.load(), 6);
  EXPECT_EQ(pages_drawn.load(), 6);
}

TEST(PdfRender, Rgb32RenderIsTheSamePageAsRgb888) {
  const Document doc = PdfBuilder().labelled_page("Same ink").document();
  const QImage rgb = doc.render(0, 1.0);
  const QImage rgb32 = doc.render(0, 1.0, std::nullopt, std::nullopt, QImage::Format_RGB32);
  ASSERT_EQ(rgb32.format(), QImage::Format_RGB32);
  ASSERT_EQ(rgb32.size(), rgb.size());
  int different = 0;
  // Neither format has alpha, so pixel() reports both as opaque and the values compare directly.
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) different += rgb.pixel(x, y) != rgb32.pixel(x, y) ? 1 : 0;
  EXPECT_EQ(different, 0);
  // Two blank images would also be equal, so ink is required as well.
  EXPECT_GT(pdftest::dark_pixels(rgb32, rgb32.rect()), 50);
  EXPECT_THROW(doc.render(0, 1.0, std::nullopt, std::nullopt, QImage::Format_ARGB32), ValueError);
}

// A page recorded where its document lives draws on another thread as the
// document itself draws it; a cancel from the asking thread stops a slow page
// (whether it comes before the drawing starts or during it) and gives no image.
TEST(PdfRender, PageDrawingRendersOnAnotherThreadAndStopsWhenCancelled) {
  PageSpec slow;
  slow.size = QSizeF(600, 600);
  slow.tiny_paths = 300000;
  PdfBuilder builder;
  builder.labelled_page("Drawn elsewhere").page(slow);
  const Document doc = Document::open_bytes(builder.bytes());
  const pdf::PageDrawing ordinary = pdf::PageDrawing::record(doc, 0);
  const pdf::PageDrawing heavy = pdf::PageDrawing::record(doc, 1);
  ASSERT_FALSE(ordinary.is_null());

  QImage elsewhere;
  // Joining in the same statement ensures the image is fully written before it is compared.
  std::thread([&] { elsewhere = ordinary.render(1.5); }).join();
  // RGB32 is requested because the default is RGB888, and images of different formats do not
  // compare equal.
  EXPECT_EQ(elsewhere, doc.render(0, 1.5, std::nullopt, std::nullopt, QImage::Format_RGB32));

  struct Case {
    const char* name;
    bool cancel_first;
  };
  for (const Case c : {Case{"cancelled before", true}, Case{"cancelled while drawing", false}}) {
    SCOPED_TRACE(c.name);
    pdf::RenderCancel cancel;
    if (c.cancel_first) cancel.cancel();
    // Starts as a real 1 x 1 image, so a null image afterwards must have come from the render.
    QImage image(1, 1, QImage::Format_RGB32);
    // Scale 4 makes a 2400 x 2400 image, which keeps the drawing going long enough for the cancel
    // to arrive. The thread holds a pointer to the cancel object, so it must be joined before this
    // loop pass ends.
    std::thread drawing([&] { image = heavy.render(4.0, &cancel); });
    cancel.cancel();
    drawing.join();
    EXPECT_TRUE(image.isNull());
  }
  // A time-out throws, whereas a cancel returns a null image; callers can tell the two apart.
  EXPECT_THROW(heavy.render(1.0, nullptr, std::chrono::milliseconds(0)), pdf::TimeoutError);
}
