// Image normalisation: which images are embedded as they are, which become a
// temporary JPEG, and how undecodable and HEIC images fail.
#include <gtest/gtest.h>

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
