// Cleaning of signature images: which images skip removal, the contrast each
// gets, the reduced working copy, and ink against paper under uneven light.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

#include "support/temp_folder.h"
#include "utils/image_processor.h"

namespace {

// Paper lit from the left (bright) to the right (dim), with dark pen strokes.
QImage strokes_on_gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int v = 235 - 80 * x / std::max(1, w - 1);  // 235 down to 155
      line[x] = qRgb(v, v, v - 5);
    }
  }
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(30, 30, 60), std::max(3, w / 200)));
  p.drawLine(w / 10, h / 2, w * 9 / 10, h / 2);  // across the whole gradient
  p.drawLine(w / 5, h / 3, w / 3, h * 2 / 3);
  p.drawLine(w * 7 / 10, h / 3, w * 4 / 5, h * 2 / 3);
  p.end();
  return image;
}

int alpha_at(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

}  // namespace

TEST(ImageProcessor, StrokesOnALightingGradientGetOpaqueInkAndClearPaper) {
  const QImage photo = strokes_on_gradient(800, 400);
  const QImage out = ImageProcessor::remove_background_arrays(photo);
  ASSERT_EQ(out.size(), photo.size());
  // Ink on the bright and on the dim side of the paper.
  for (int x : {120, 400, 700}) EXPECT_GE(alpha_at(out, x, 200), 180) << "ink at x=" << x;
  // Paper on both sides, also where the dim paper is darker than nothing else.
  for (auto [x, y] : {std::pair{40, 40}, {760, 40}, {400, 360}, {760, 360}, {600, 100}})
    EXPECT_EQ(alpha_at(out, x, y), 0) << "paper at " << x << "," << y;
  // Colours pass through unchanged.
  EXPECT_EQ(out.pixel(40, 40) & 0xffffff, photo.pixel(40, 40) & 0xffffff);
}

TEST(ImageProcessor, UniformWhiteKeepsEveryPixelThroughTheLumaRule) {
  QImage white(60, 40, QImage::Format_RGB32);
  white.fill(Qt::white);
  const QImage out = ImageProcessor::remove_background_arrays(white);
  for (auto [x, y] : {std::pair{0, 0}, {30, 20}, {59, 39}}) EXPECT_EQ(alpha_at(out, x, y), 180);
  EXPECT_EQ(ImageProcessor::auto_crop(out).size(), white.size());
}

TEST(ImageProcessor, TransparencyDecidesRemovalAndContrast) {
  // A drawing: transparent ground, mid-grey ink (so contrast shows).
  QImage drawing(200, 100, QImage::Format_ARGB32);
  drawing.fill(Qt::transparent);
  {
    QPainter p(&drawing);
    p.fillRect(QRect(20, 40, 160, 20), QColor(100, 100, 100));
  }
  EXPECT_TRUE(ImageProcessor::is_already_transparent(drawing));
  bool removed = true;
  QImage out = ImageProcessor::process_image(drawing, 300, true, true, true, &removed);
  EXPECT_FALSE(removed);
  EXPECT_EQ(out.size(), QSize(160 + 8, 20 + 8));  // cropped with a 4-pixel margin
  // Mean grey counts the transparent pixels (black): m is low, ink 100 rises by 1.5.
  const QImage expected = ImageProcessor::enhance_contrast(ImageProcessor::auto_crop(drawing, 4), 1.5);
  EXPECT_EQ(out.pixel(80, 14), expected.pixel(80, 14));

  // An almost opaque alpha band counts as a photo: removal, then 1.1.
  QImage photo = strokes_on_gradient(300, 150).convertToFormat(QImage::Format_ARGB32);
  EXPECT_FALSE(ImageProcessor::is_already_transparent(photo));
  removed = false;
  out = ImageProcessor::process_image(photo, 300, true, true, true, &removed);
  EXPECT_TRUE(removed);
  // A palette image with a transparent entry is not "already transparent".
  QImage palette = drawing.convertToFormat(QImage::Format_Indexed8);
  EXPECT_FALSE(ImageProcessor::is_already_transparent(palette));
}

TEST(ImageProcessor, ContrastFollowsTheMeanGrey) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(100, 100, 100, 255));
  image.setPixel(1, 0, qRgba(200, 200, 200, 10));
  const QImage out = ImageProcessor::enhance_contrast(image, 1.5);
  // m = 150: 150 + 1.5 * (100 - 150) = 75; 150 + 1.5 * 50 = 225; alpha kept.
  EXPECT_EQ(out.pixel(0, 0), qRgba(75, 75, 75, 255));
  EXPECT_EQ(out.pixel(1, 0), qRgba(225, 225, 225, 10));
}

TEST(ImageProcessor, CropAndFit) {
  QImage clear(50, 50, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_EQ(ImageProcessor::auto_crop(clear, 4).size(), clear.size());  // nothing visible: unchanged
  QImage dot = clear.copy();
  dot.setPixel(2, 48, qRgba(0, 0, 0, 255));
  EXPECT_EQ(ImageProcessor::auto_crop(dot, 4).size(), QSize(7, 6));  // margin cut at the edges

  const struct {
    QSize in;
    QSize out;
  } fits[] = {{{1200, 400}, {300, 100}}, {{200, 80}, {200, 80}}, {{301, 1000}, {90, 300}}};
  for (const auto& c : fits) {
    QImage image(c.in, QImage::Format_ARGB32);
    image.fill(Qt::black);
    EXPECT_EQ(ImageProcessor::resize_with_aspect(image, 300).size(), c.out) << c.in.width();
  }
}

TEST(ImageProcessor, LargePhotoIsCleanedOnAReducedCopyAndReturnsAtFullSize) {
  const QImage photo = strokes_on_gradient(4000, 3000);
  const QImage out = ImageProcessor::remove_background(photo);
  ASSERT_EQ(out.size(), QSize(4000, 3000));
  EXPECT_GE(alpha_at(out, 2000, 1500), 180);
  EXPECT_EQ(alpha_at(out, 100, 100), 0);
  EXPECT_EQ(alpha_at(out, 3900, 2900), 0);
  // Full-resolution colours are kept, not the reduced copy's.
  EXPECT_EQ(out.pixel(100, 100) & 0xffffff, photo.pixel(100, 100) & 0xffffff);
}

TEST(ImageProcessor, FilesThatCannotBeUsedGiveNothing) {
  testsupport::TempFolder dir;
  const QString broken = dir.write("broken.png", QByteArray("\x89PNG\r\n\x1a\nnot really"));
  EXPECT_TRUE(ImageProcessor::process_signature_image(broken).first.isNull());
  EXPECT_TRUE(ImageProcessor::process_signature_image(dir.file("missing.png")).first.isNull());
  EXPECT_TRUE(ImageProcessor::remove_background_neural(QImage(4, 4, QImage::Format_ARGB32)).isNull());
}

TEST(ImageProcessor, FileThroughThePipelineAtPreviewAndUseSizes) {
  testsupport::TempFolder dir;
  const QString path = dir.file("photo.jpg");
  ASSERT_TRUE(strokes_on_gradient(1200, 600).save(path, "JPG", 95));
  const auto [pixmap, image] = ImageProcessor::process_signature_image(path, 300);
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_LE(std::max(image.width(), image.height()), 300);
  EXPECT_EQ(pixmap.size(), image.size());
  const auto preview = ImageProcessor::process_signature_image(path, 60, true, true, false);
  EXPECT_LE(std::max(preview.second.width(), preview.second.height()), 60);
}
