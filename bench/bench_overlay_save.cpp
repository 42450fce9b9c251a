// Saving with page annotations burned in: a 100- and a 1,000-page document
// with 20 overlays (covers, texts and signatures spread over the pages).
//
// Two figures per size: the file alone (burn in, write, rename, reopen), and
// the window's whole save, which also draws the pages in view again from the
// saved file (the others follow one per event-loop turn, not measured here). Page counts may be given as
// arguments, one run per count, so each peak stands alone.
#include <QApplication>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace {

void add_overlays(QGraphicsScene& scene, const QList<QRectF>& rects, const QImage& ink) {
  const int pages = rects.size();
  for (int k = 0; k < 20; ++k) {
    const QRectF page = rects[(k * pages) / 20];
    if (k % 3 == 0) {
      auto* cover = new WhiteBoxItem(320, 72);
      scene.addItem(cover);
      cover->setPos(page.topLeft() + QPointF(100, 200));
    } else if (k % 3 == 1) {
      auto* text = new VeskTextItem(QStringLiteral("טקסט לדוגמה %1").arg(k));
      scene.addItem(text);
      text->setPos(page.topLeft() + QPointF(120, 220));
    } else {
      auto* sig = new VeskSignatureItem(QPixmap::fromImage(ink));
      scene.addItem(sig);
      sig->setPos(page.topLeft() + QPointF(300, 900));
    }
  }
}

// The column the window lays out: rasters at their own size, 25 apart.
QList<QRectF> column(const PDFController& ctl, QList<QSize>& raster_sizes) {
  QList<QRectF> rects;
  double y = 20;
  for (int i = 0; i < ctl.page_count(); ++i) {
    const QSize r = ctl.raster_size(i);
    raster_sizes.append(r);
    rects.append(QRectF(20, y, r.width(), r.height()));
    y += r.height() + 25;
  }
  return rects;
}

// A document opened, laid out as one column, with the overlays on its pages.
struct OpenWithOverlays {
  PDFController ctl;
  QList<QSize> raster_sizes;
  QList<QRectF> rects;
  QGraphicsScene scene;
  OpenWithOverlays(const QString& path, const QImage& ink) {
    ctl.load_pdf(path);
    rects = column(ctl, raster_sizes);
    add_overlays(scene, rects, ink);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {100, 1000};
  QTemporaryDir tmp;
  QImage ink(300, 100, QImage::Format_ARGB32);
  ink.fill(Qt::transparent);
  for (int x = 10; x < 290; ++x) ink.setPixelColor(x, 50 + (x % 20) - 10, Qt::black);
  for (int pages : sizes) {
    const std::string tag = "overlay_save_" + std::to_string(pages) + "_pages";
    const QString in = tmp.filePath(QStringLiteral("in%1.pdf").arg(pages));
    testpdf::PdfBuilder().numbered_pages(pages).write(in);

    {
      OpenWithOverlays open(in, ink);
      auto& [ctl, raster_sizes, rects, scene] = open;
      bench::Stopwatch watch;
      ctl.save_with_overlays(&scene, rects, tmp.filePath(QStringLiteral("file%1.pdf").arg(pages)),
                             raster_sizes);
      bench::figure(tag + "_file_time", watch.ms(), "ms");
      bench::figure(tag + "_file_peak_rss", bench::peak_rss_mib(), "MiB");
    }
    {
      OpenWithOverlays open(in, ink);
      auto& [ctl, raster_sizes, rects, scene] = open;
      bench::Stopwatch watch;
      const QString out = tmp.filePath(QStringLiteral("window%1.pdf").arg(pages));
      ctl.set_file_paths(ctl.save_with_overlays(&scene, rects, out, raster_sizes));
      // As the window does: the pages in view now, the rest left to the progressive render.
      ctl.load_page_pixmaps(0);
      for (int i = 0; i < 2; ++i) ctl.ensure_page_rendered(i);
      bench::figure(tag + "_with_redraw_time", watch.ms(), "ms");
      int drawn = 0;
      for (bool rendered : ctl.pages_rendered()) drawn += rendered;
      bench::figure(tag + "_with_redraw_pages_drawn", drawn, "pages");
      bench::figure(tag + "_with_redraw_peak_rss", bench::peak_rss_mib(), "MiB");
    }
  }
  return 0;
}
