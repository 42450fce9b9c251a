// Re-encoding one image (size, colour, alpha) and the target-size step between passes.
#include <gtest/gtest.h>

#include <QImage>

#include "compression_fixtures.h"
#include "platform/errors.h"
#include "services/pdf/image_optimizer.h"

using compression_fixtures::encoded;
using compression_fixtures::photo;

// Checks how one embedded image is re-encoded and how the settings are lowered between passes.
// Images go in as encoded bytes with a format name, and the returned bytes are decoded again to
// check size, colour and alpha. TargetSizeOptimizer works on numbers alone: it takes the current
// byte count, a target in megabytes and the options, and returns new options. The last test fixes
// the defaults that the other tests build on when they set only some fields.
TEST(ImageOptimizer, DownsamplesFrom300DotsPerInch) {
  const QByteArray png = encoded(photo(3000, 2000), "png");
  struct Case {
    int dpi;
    bool downsample;
    QSize size;
  };
  // The source counts as 300 dots per inch, so each side is scaled by dpi / 300: 3000 x 120 / 300
  // = 1200 and 2000 x 120 / 300 = 800.
  const std::vector<Case> cases = {{120, true, {1200, 800}},
                                   {96, true, {960, 640}},
                                   {300, true, {3000, 2000}},
                                   {120, false, {3000, 2000}}};
  for (const auto& c : cases) {
    CompressionOptions o;
    o.image_dpi = c.dpi;
    o.downsample_images = c.downsample;
    // Decoding with an explicit "JPEG" gives a null image for other data, so the size check also
    // proves the output format.
    const QImage out = QImage::fromData(ImageOptimizer().optimize(png, "png", o).image_bytes, "JPEG");
    EXPECT_EQ(out.size(), c.size) << c.dpi << " " << c.downsample;
  }
  // A one-pixel-wide image keeps at least one pixel.
  CompressionOptions tiny;
  tiny.image_dpi = 72;
  const QImage line =
      QImage::fromData(ImageOptimizer().optimize(encoded(photo(1, 50), "png"), "png", tiny).image_bytes);
  // 50 x 72 / 300 = 12, while the width would come to 0.24 and must be held at 1.
  EXPECT_EQ(line.size(), QSize(1, 12));
}

TEST(ImageOptimizer, ColourAlphaAndFormats) {
  CompressionOptions o;
  const ImageOptimizer optimizer;

  // Transparency stays PNG at its own size, whatever the options.
  QImage rgba = photo(400, 300).convertToFormat(QImage::Format_RGBA8888);
  // One clear pixel gives the image real transparency; the conversion alone leaves every pixel
  // opaque.
  rgba.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  const QByteArray alpha_out = optimizer.optimize(encoded(rgba, "png"), "png", o).image_bytes;
  EXPECT_TRUE(alpha_out.startsWith("\x89PNG"));
  EXPECT_EQ(QImage::fromData(alpha_out).size(), QSize(400, 300));
  EXPECT_TRUE(QImage::fromData(alpha_out).hasAlphaChannel());

  const QImage grey = photo(300, 200).convertToFormat(QImage::Format_Grayscale8);
  struct Case {
    QString format;  // the stored format the engine reports
    bool stays_grey;
  };
  // The bytes passed in are PNG in each case; only the reported format name varies, and it alone
  // decides whether grey survives.
  const std::vector<Case> cases = {
      {"jpeg", false}, {"JPG", false}, {"png", false}, {"tiff", true}, {"bmp", true}};
  for (const auto& c : cases) {
    const QByteArray out = optimizer.optimize(encoded(grey, "png"), c.format, o).image_bytes;
    EXPECT_TRUE(out.startsWith("\xff\xd8")) << "always JPEG: " << c.format.toStdString();
    EXPECT_EQ(QImage::fromData(out, "JPEG").format() == QImage::Format_Grayscale8, c.stays_grey)
        << c.format.toStdString();
  }

  // Lower quality gives fewer bytes; progressive encoding is a different stream.
  o.image_dpi = 300;
  o.image_quality = 90;
  // At 300 dpi the photo is not scaled, so the two sizes below differ through quality only.
  const QByteArray photo_png = encoded(photo(600, 400), "png");
  const qsizetype q90 = optimizer.optimize(photo_png, "png", o).image_bytes.size();
  o.image_quality = 40;
  const QByteArray q40 = optimizer.optimize(photo_png, "png", o).image_bytes;
  EXPECT_LT(q40.size(), q90);
  o.jpeg_progressive = false;
  EXPECT_NE(optimizer.optimize(photo_png, "png", o).image_bytes, q40);

  EXPECT_THROW(optimizer.optimize("not an image", "jpeg", o), ValueError);
}

TEST(TargetSizeOptimizer, StepsByRatio) {
  const double mb = 1024.0 * 1024.0;
  struct Case {
    double ratio;
    int quality, dpi;            // given
    int next_quality, next_dpi;  // expected
  };
  // The ratio is current size over target. From 85/150, a ratio of 3 or more here gives -15/-50,
  // 2.0 gives -10/-30, 1.5 gives -7/-20 and 1.2 gives -5/-10. Results are held at 40 and 72 or
  // above, so 45/100 ends at 40/72 and a given quality of 30 rises to 40. At or below 1.0 nothing
  // changes.
  const std::vector<Case> cases = {
      {4.0, 85, 150, 70, 100}, {3.0, 85, 150, 70, 100}, {2.0, 85, 150, 75, 120},
      {1.5, 85, 150, 78, 130}, {1.2, 85, 150, 80, 140}, {4.0, 45, 100, 40, 72},
      {1.2, 30, 72, 40, 72},   {1.0, 85, 150, 85, 150}, {0.5, 85, 150, 85, 150},
  };
  for (const auto& c : cases) {
    CompressionOptions o;
    o.image_quality = c.quality;
    o.image_dpi = c.dpi;
    // The cast drops the fraction, so the 1.2 rows pass 2516582 bytes, a ratio just under 1.2.
    const CompressionOptions next = TargetSizeOptimizer().optimize(qint64(c.ratio * 2 * mb), 2.0, o);
    EXPECT_EQ(next.image_quality, c.next_quality) << c.ratio;
    EXPECT_EQ(next.image_dpi, c.next_dpi) << c.ratio;
    EXPECT_EQ(o.image_quality, c.quality) << "the given options are not changed";
  }
  CompressionOptions floor;
  floor.image_quality = 40;
  floor.image_dpi = 72;
  // With both values at their floor, even a ratio of 10 returns equal options.
  EXPECT_EQ(TargetSizeOptimizer().optimize(qint64(10 * mb), 1.0, floor), floor);
  CompressionOptions any;
  // A target of zero gives no usable ratio, so the options come back as given.
  EXPECT_EQ(TargetSizeOptimizer().optimize(qint64(10 * mb), 0.0, any), any);
}

TEST(CompressionOptions, Defaults) {
  const CompressionOptions o;
  EXPECT_EQ(o.compression_level, CompressionLevel::BALANCED);
  EXPECT_FALSE(o.target_size_mb.has_value());
  EXPECT_EQ(o.image_quality, 85);
  EXPECT_EQ(o.image_dpi, 150);
  EXPECT_TRUE(o.optimize_images && o.remove_unused_objects && o.compress_streams && o.downsample_images &&
              o.jpeg_progressive && o.preserve_bookmarks && o.preserve_links && o.preserve_annotations);
  EXPECT_FALSE(o.remove_metadata || o.linearize_pdf);
  CompressionResult larger;
  larger.original_size = 1000;
  larger.compressed_size = 1200;
  // Growth is reported as a negative saving, not cut to zero: 1000 - 1200 = -200, or -20 percent.
  EXPECT_EQ(larger.saved_bytes(), -200);
  EXPECT_DOUBLE_EQ(larger.reduction_percent(), -20.0);
  // The percentage must be a real 0.0 here; a NaN from dividing zero by zero would fail this
  // comparison.
  EXPECT_DOUBLE_EQ(CompressionResult().reduction_percent(), 0.0);
}
