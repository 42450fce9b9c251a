/*
 * Checks the toolbar icons by painting them and reading pixels back. Two helpers turn an icon into
 * an image that can be compared and measure where a paint routine leaves ink; a third type
 * redirects the resource directory through the environment for one scope. The tests walk the
 * shared table of builders, then look closely at the icons with rules of their own: open_file,
 * find and signatures. Row positions in that table matter, because some tests pick a routine by
 * index.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "core/ui/toolbar_icons.h"

using namespace toolbar_icons;

namespace {

// Asks for the icon at pixel ratio 2, so size 24 gives an image of 48 by 48 pixels. Both sides of
// a comparison get the same format, as QImage holds images of different formats to be unequal.
QImage icon_image(const QIcon& icon, int size) {
  return icon.pixmap(QSize(size, size), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Paints the routine at 48 px into a larger canvas offset by 48 px on each side, so ink that
// leaves the icon's own square is caught instead of clipped.
QRect ink_bounds(PaintRoutine paint, const QColor& color) {
  QImage canvas(144, 144, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the pixels are read.
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The icon's square now covers pixels 48 to 95 on both axes.
    p.translate(48, 48);
    paint(p, 48.0, color);
  }
  // Starts as a null rectangle and grows by each pixel with any alpha, so it is still null when
  // nothing was painted.
  QRect bounds;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (qAlpha(canvas.pixel(x, y)) > 0) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

// Points the process-wide variable at another directory for the life of the object and puts the
// former value back at the end.
class ScopedResourceDir {
 public:
  explicit ScopedResourceDir(const QString& dir) : old_(qgetenv("TOLVAN_RESOURCE_DIR")) {
    qputenv("TOLVAN_RESOURCE_DIR", dir.toUtf8());
  }
  ~ScopedResourceDir() {
    // qgetenv gives an empty array for an unset variable and for an empty one, so both end up
    // unset.
    if (old_.isEmpty())
      qunsetenv("TOLVAN_RESOURCE_DIR");
    else
      qputenv("TOLVAN_RESOURCE_DIR", old_);
  }

 private:
  QByteArray old_;
};

}  // namespace

TEST(ToolbarIcons, TableHoldsTheSeventeenKeysInOrder) {
  const QStringList expected = {"open_case", "client_id",  "signatures",  "ink_color", "text",      "view",
                                "numbering", "appendices", "pages_panel", "workspace", "open_file", "save",
                                "print",     "find",       "zoom_in",     "zoom_out",  "fit_page"};
  QStringList keys;
  for (const auto& entry : TOOLBAR_ICON_BUILDERS) keys << entry.key;
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(make_toolbar_icon("no_such_icon", 24, "#2c3e50").isNull());
  EXPECT_EQ(find_toolbar_icon_builder("no_such_icon"), nullptr);
}

TEST(ToolbarIcons, EveryDrawingStaysInsideItsSquareAndHasInk) {
  for (const auto& entry : TOOLBAR_ICON_BUILDERS) {
    SCOPED_TRACE(entry.key.toStdString());
    const QRect bounds = ink_bounds(entry.paint, QColor("#2c3e50"));
    ASSERT_FALSE(bounds.isNull());
    // QRect counts whole pixels: ink at 47 or 96 on either axis is already outside.
    EXPECT_TRUE(QRect(48, 48, 48, 48).contains(bounds))
        << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
  }
}

TEST(ToolbarIcons, PixmapIsTwiceTheSizeAtRatioTwo) {
  const QPixmap pixmap = _pixmap(48, TOOLBAR_ICON_BUILDERS.front().paint, QColor("#2c3e50"));
  EXPECT_EQ(pixmap.size(), QSize(96, 96));
  EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
  // The builder shows the same drawing.
  const QImage from_builder = icon_image(icon_open_case(48, "#2c3e50"), 48);
  EXPECT_EQ(from_builder, pixmap.toImage().convertToFormat(QImage::Format_ARGB32));
}

TEST(ToolbarIcons, OpenFileIgnoresTheColourOthersFollowIt) {
  EXPECT_EQ(icon_image(icon_open_file(24, "#ff0000"), 24), icon_image(icon_open_file(24, "#00aa00"), 24));
  for (const auto& entry : TOOLBAR_ICON_BUILDERS) {
    // These two do not follow the colour: open_file is compared just above, signatures in its own
    // test.
    if (entry.key == "open_file" || entry.key == "signatures") continue;
    SCOPED_TRACE(entry.key.toStdString());
    EXPECT_NE(icon_image(entry.build(24, "#ff0000"), 24), icon_image(entry.build(24, "#00aa00"), 24));
  }
}

TEST(ToolbarIcons, FindInDarkTextColourHasSoftLensAndOpaqueOutline) {
  const QImage img = icon_image(icon_find(24, "#eef2f6"), 24);
  ASSERT_EQ(img.size(), QSize(48, 48));
  const QColor centre = img.pixelColor(20, 20);  // lens centre (10.2, 10.2) at two pixels per unit
  // At alpha 28 a premultiplied channel has few steps: 0xee (238) is stored as 26 and read back as
  // about 237. Hence the tolerance of 6 on the colours.
  EXPECT_NEAR(centre.alpha(), 28, 1);
  EXPECT_NEAR(centre.red(), 0xee, 6);
  EXPECT_NEAR(centre.blue(), 0xf6, 6);
  // 10.2 + 6 = 16.2 units across is pixel 32, and 10.2 units down is pixel 20.
  const QColor outline = img.pixelColor(32, 20);  // on the lens ring (radius 6 units)
  EXPECT_EQ(outline.alpha(), 255);
  EXPECT_EQ(outline.name(), QString("#eef2f6"));
}

TEST(ToolbarIcons, SignaturesUsesTheImageWhenPresentElseThePaintedHand) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Declared after the directory, so the variable is restored before the directory is removed.
  ScopedResourceDir resources(dir.path());
  // No file: the painted hand, whatever the colour.
  const QImage painted = icon_image(icon_signatures(24, "#123456"), 24);
  EXPECT_EQ(painted, icon_image(icon_signatures(24, "#abcdef"), 24));
  // Index 2 is the signatures row in the order checked by the first test.
  const QPixmap expected = _pixmap(24, TOOLBAR_ICON_BUILDERS[2].paint, QColor("#000000"));
  EXPECT_EQ(painted, expected.toImage().convertToFormat(QImage::Format_ARGB32));

  // Saving an image does not create missing directories.
  ASSERT_TRUE(QDir(dir.path()).mkpath("assets/icons"));
  // Twice as wide as high: fitted to a width of 24, the height becomes 24 * 20 / 40 = 12.
  QImage wide(40, 20, QImage::Format_ARGB32);
  wide.fill(QColor("#00ff00"));
  ASSERT_TRUE(wide.save(dir.filePath(kSignatureIconResource)));
  const QIcon icon = icon_signatures(24, "#123456");
  const QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(sizes.front(), QSize(24, 12));  // aspect kept, not stretched to a square

  // A file that does not decode falls back to the painted hand.
  QFile broken(dir.filePath(kSignatureIconResource));
  // Truncating replaces the good image at the same path, so the painted hand must return even
  // after an icon was loaded from there.
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not a png");
  broken.close();
  EXPECT_EQ(icon_image(icon_signatures(24, "#123456"), 24), painted);
}
