// Image normalisation: which images are embedded as they are, which become a
// temporary JPEG, and how undecodable and HEIC images fail.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "platform/errors.h"
#include "platform/process_runner.h"
#include "support/temp_folder.h"
#include "utils/image_pdf.h"

using testsupport::TempFolder;

namespace {

QString write_image(const TempFolder& tmp, const QString& name, const char* format, QImage::Format fmt) {
  QImage img(40, 30, fmt);
  img.fill(QColor(200, 30, 30, 128));
  const QString path = tmp.file(name);
  EXPECT_TRUE(img.save(path, format)) << name.toStdString();
  return path;
}

}  // namespace

TEST(ImagePdf, SupportedExtensions) {
  for (const char* yes : {"a.PNG", "b.heic", "c.HEIF", "d.webp", "e.tiff", "f.jpeg"})
    EXPECT_TRUE(utils::is_image_path(yes)) << yes;
  for (const char* no : {"a.pdf", "b", "c.svg", "png"}) EXPECT_FALSE(utils::is_image_path(no)) << no;
}

TEST(ImagePdf, EmbeddableFormatsComeBackUnchanged) {
  TempFolder tmp;
  for (const char* name : {"a.png", "b.JPG", "c.gif"}) {
    const QString path = tmp.write(name, "not even decoded");
    EXPECT_EQ(utils::normalize_image_for_pdf(path), path);
  }
}

TEST(ImagePdf, OtherFormatsBecomeJpeg) {
  TempFolder tmp;
  const QString webp = write_image(tmp, "photo.webp", "WEBP", QImage::Format_ARGB32);
  const QString out = utils::normalize_image_for_pdf(webp);
  EXPECT_TRUE(out.endsWith(".jpg"));
  EXPECT_NE(out, webp);
  EXPECT_TRUE(utils::temp_image_paths().contains(out));
  QImageReader reader(out);
  EXPECT_EQ(reader.format(), "jpeg");
  EXPECT_EQ(utils::image_size(webp), QSize(40, 30));

  const QString ppm = write_image(tmp, "pic.ppm", "PPM", QImage::Format_RGB32);
  EXPECT_TRUE(utils::normalize_image_for_pdf(ppm).endsWith(".jpg"));
}

namespace {

// A JPEG whose header says width × height: a small real image with its frame size
// rewritten, so a phone photo's size costs nothing to make (the rest decodes grey).
QString jpeg_of_size(const TempFolder& tmp, const QString& name, int width, int height, bool turned = false) {
  QImage img(64, 48, QImage::Format_RGB888);
  img.fill(QColor(90, 120, 150));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buffer, "JPEG", 90));
  const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc0", 2));
  EXPECT_GT(sof, 0);
  bytes[sof + 5] = char(height >> 8);
  bytes[sof + 6] = char(height & 0xff);
  bytes[sof + 7] = char(width >> 8);
  bytes[sof + 8] = char(width & 0xff);
  if (turned) {
    // An EXIF orientation of 6: the camera was held upright, the pixels lie on their side.
    const QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1 += char((exif.size() + 2) >> 8);
    app1 += char((exif.size() + 2) & 0xff);
    bytes.insert(2, app1 + exif);
  }
  return tmp.write(name, bytes);
}

}  // namespace

// Phone photos: 12 megapixels go in as they are; 48 and 200 are decoded reduced to
// what a page needs (Qt's allocation limit refused them whole); beyond the stated
// limit an image is refused, before decoding, with that limit in the message. The
// size of what normalisation makes is read without making it.
TEST(ImagePdf, LargePhotosAreReducedWhileDecodedAndOnlyHugeOnesRefused) {
  TempFolder tmp;
  struct Case {
    const char* name;
    int width, height;
    bool as_is;
    bool refused;
    bool turned = false;  // stored on its side, with an orientation tag
  };
  const Case cases[] = {
      {"12mp.jpg", 4000, 3000, true, false},   {"12mp-turned.jpg", 4000, 3000, true, false, true},
      {"24mp.jpg", 6000, 4000, false, false},  {"24mp-turned.jpg", 6000, 4000, false, false, true},
      {"48mp.jpg", 8000, 6000, false, false},  {"200mp.jpeg", 16320, 12240, false, false},
      {"bomb.jpg", 60000, 60000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = jpeg_of_size(tmp, c.name, c.width, c.height, c.turned);
    ASSERT_EQ(QImageReader(path).size(), QSize(c.width, c.height));
    const qsizetype made = utils::temp_image_paths().size();
    const QSize sized = c.refused ? QSize() : utils::image_size(path);
    EXPECT_EQ(utils::temp_image_paths().size(), made) << "converted to learn its size";
    if (c.refused) {
      try {
        utils::normalize_image_for_pdf(path);
        ADD_FAILURE() << "not refused";
      } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.message().contains("250 megapixels")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(c.name)) << e.message().toStdString();
      }
      continue;
    }
    const QString out = utils::normalize_image_for_pdf(path);
    if (c.as_is) {
      EXPECT_EQ(out, path);
      EXPECT_EQ(sized, QSize(c.width, c.height));
      continue;
    }
    EXPECT_TRUE(utils::temp_image_paths().contains(out));
    QImageReader reader(out);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(sized, image.size());
    EXPECT_LE(qint64(image.width()) * image.height(), utils::MAX_PAGE_IMAGE_PIXELS);
    EXPECT_GT(qint64(image.width()) * image.height(), utils::MAX_PAGE_IMAGE_PIXELS * 9 / 10);
    const double aspect = double(c.width) / c.height;
    EXPECT_NEAR(double(image.width()) / image.height(), c.turned ? 1 / aspect : aspect, 0.01);
  }
}

TEST(ImagePdf, FailuresNameTheImage) {
  TempFolder tmp;
  try {
    utils::normalize_image_for_pdf(tmp.file("gone.png"));
    ADD_FAILURE();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Image not found: " + tmp.file("gone.png"));
  }
  const QString broken = tmp.write("broken.webp", "garbage bytes");
  EXPECT_THROW(utils::normalize_image_for_pdf(broken), RuntimeError);

  // HEIC without heif-convert: a message that says what is missing.
  platform::RecordingProcessRunner none;
  platform::ScopedSeam<platform::ProcessRunner> seam(none);
  const QString heic = tmp.write("img.HEIC", "ftypheic");
  try {
    utils::normalize_image_for_pdf(heic);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_TRUE(e.message().contains("heif-convert")) << e.message().toStdString();
  }
}

TEST(ImagePdf, HeicGoesThroughHeifConvert) {
  TempFolder tmp;
  const QString heic = tmp.write("img.heic", "ftypheic");
  platform::RecordingProcessRunner runner;
  runner.add_program("heif-convert", "/usr/bin/heif-convert");
  runner.on_run("/usr/bin/heif-convert", [](const platform::ProcessRequest& r) {
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::blue);
    img.save(r.arguments.last(), "JPEG");
    return platform::RecordingProcessRunner::exited(0);
  });
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);
  const QString out = utils::normalize_image_for_pdf(heic);
  ASSERT_EQ(runner.runs().size(), 1u);
  EXPECT_EQ(runner.runs()[0].arguments.mid(2, 1), QStringList{heic});
  EXPECT_EQ(runner.runs()[0].arguments.last(), out);
  EXPECT_EQ(QImage(out).size(), QSize(8, 6));
}
