// Hidden temporaries a killed run left (a compression's folder beside the
// document, the folders of drawn signatures and converted images under the
// temporary folder) go with the next start or the next document opened from
// their folder; what a live run holds there stays, and so does a folder of the
// user's whose name only looks alike.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <functional>
#include <optional>

#include "core/app/tolvan_application.h"
#include "platform/private_temp_dir.h"
#include "services/pdf/pdf_compression_service.h"
#include "utils/image_pdf.h"
#include "utils/signature_temp.h"
#include "window_fixture.h"

namespace {

// Points the temporary folder at a test's own folder while it lives.
class TempPathAt {
 public:
  explicit TempPathAt(const QString& path) : was_(qgetenv("TMPDIR")) { qputenv("TMPDIR", path.toUtf8()); }
  ~TempPathAt() { qputenv("TMPDIR", was_); }

 private:
  QByteArray was_;
};

class LeftoverTemporaries : public wintest::WindowTest {};

}  // namespace

TEST_F(LeftoverTemporaries, KilledRunsFoldersGoAndLiveOnesStay) {
  testsupport::TempFolder temp_root;
  const TempPathAt temp_path(temp_root.path());
  const QString documents = tmp.mkdir("documents");
  std::optional<platform::PrivateTempDir> compressing;

  struct Row {
    const char* what;
    QString prefix;
    QString parent;
    // Makes the folder a live run writes into and returns a file in it.
    std::function<QString()> live;
    // The sweep that runs next: a start, or a document opened from the folder.
    std::function<void()> sweep;
  };
  const auto start = [&] { TolvanApplication::remove_stale_temp_folders(QDir::tempPath()); };
  const std::vector<Row> rows = {
      {"a drawn signature on its way to the library", QString::fromLatin1(SIGNATURE_TEMP_PREFIX),
       temp_root.path(),
       [] {
         QImage ink(40, 20, QImage::Format_ARGB32);
         ink.fill(Qt::black);
         return write_signature_temp_png(ink, QStringLiteral("sig_draw_"));
       },
       start},
      {"a photo converted for a page", QString::fromLatin1(utils::IMAGE_TEMP_PREFIX), temp_root.path(),
       [&] {
         QImage photo(30, 30, QImage::Format_RGB888);
         photo.fill(Qt::darkGreen);
         const QString ppm = tmp.file("photo.ppm");
         photo.save(ppm, "PPM");
         return utils::normalize_image_for_pdf(ppm);
       },
       start},
      {"a compression beside the document", QString::fromLatin1(PDFCompressionService::TEMP_PREFIX),
       documents,
       [&] {
         compressing.emplace(QString::fromLatin1(PDFCompressionService::TEMP_PREFIX), documents);
         return compressing->path() + QStringLiteral("/.pass-1.pdf");
       },
       [&] {
         const QString doc = make_pdf("documents/claim.pdf");
         TolvanDocsApp* w = new_window();
         w->load_pdf_file(doc);
         wintest::drain();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The live folder first: its start sweeps what is there.
    const QString held = row.live();
    ASSERT_FALSE(held.isEmpty());
    if (!QFileInfo::exists(held)) {
      QFile f(held);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("in use");
    }
    const QString killed = row.parent + QLatin1Char('/') + row.prefix + QStringLiteral("-K1lled");
    const QString mine = row.parent + QLatin1Char('/') + row.prefix + QStringLiteral("-mine");
    for (const QString& folder : {killed, mine}) {
      ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
      QFile f(folder + QStringLiteral("/sub/page.pdf"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("left");
    }
    // Its own folder, not the shared temporary folder itself.
    EXPECT_EQ(QFileInfo(QFileInfo(held).absolutePath()).absolutePath(),
              QFileInfo(row.parent).absoluteFilePath());

    row.sweep();
    EXPECT_FALSE(QFileInfo::exists(killed)) << "a killed run's folder stayed";
    EXPECT_TRUE(QFileInfo::exists(held)) << "a live run's file was removed";
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/sub/page.pdf"))) << "a look-alike was removed";
  }
  compressing.reset();
}
