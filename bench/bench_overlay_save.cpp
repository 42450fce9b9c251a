// Saving with page annotations burned in: a 100- and a 1,000-page document
// with 20 overlays (covers, texts and signatures spread over the pages).
#include <QApplication>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "common.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir tmp;
  QImage ink(300, 100, QImage::Format_ARGB32);
  ink.fill(Qt::transparent);
  for (int x = 10; x < 290; ++x) ink.setPixelColor(x, 50 + (x % 20) - 10, Qt::black);
  for (int pages : {100, 1000}) {
    const QString in = tmp.filePath(QStringLiteral("in%1.pdf").arg(pages));
    testpdf::PdfBuilder().numbered_pages(pages).write(in);
    auto doc = std::make_unique<pdf::Document>(pdf::Document::open_file(in));
    QList<QRectF> rects;
    double y = 20;
    for (int i = 0; i < pages; ++i) {
      const QSizeF s = doc->page_size(i);
      rects.append(QRectF(20, y, s.width() * 2, s.height() * 2));
      y += s.height() * 2 + 25;
    }
    QGraphicsScene scene;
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
    bench::Stopwatch watch;
    save_document_with_overlays(doc, &scene, rects, tmp.filePath(QStringLiteral("out%1.pdf").arg(pages)));
    bench::figure("overlay_save_" + std::to_string(pages) + "_pages_time", watch.ms(), "ms");
    bench::figure("overlay_save_" + std::to_string(pages) + "_pages_peak_rss", bench::peak_rss_mib(), "MiB");
  }
  return 0;
}
