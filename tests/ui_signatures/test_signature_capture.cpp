// The source chooser, the camera gate and camera list, the drawing pad and the
// crop frame.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/seam.h"
#include "signature_fixture.h"
#include "support/scripted_prompter.h"
#include "utils/camera_permission.h"
#include "views/dialogs/camera_capture_dialog.h"
#include "views/dialogs/draw_signature_dialog.h"
#include "views/dialogs/signature_crop_dialog.h"
#include "views/dialogs/signature_source_dialog.h"

// These tests call the signature dialogs and their geometry helpers directly, without a real
// camera or system permission prompt. Functions such as status, ask_system and video_inputs are
// replaced by lambdas, and where a message box can appear a scripted prompter records it. The
// geometry is checked with tables of exact numbers, so a changed margin, ratio or minimum size
// fails here. Files that a dialog writes outlive it, and the tests delete them.
TEST(SignatureSource, LeftPressOnACardChoosesRightPressDoesNothing) {
  SignatureSourceDialog dialog;
  const QList<SourceOptionFrame*> cards = dialog.findChildren<SourceOptionFrame*>();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_EQ(cards[0]->source, "camera");
  QTest::mousePress(cards[1], Qt::RightButton);
  EXPECT_TRUE(dialog.selected_source.isEmpty());
  EXPECT_EQ(dialog.result(), 0);
  QTest::mousePress(cards[1], Qt::LeftButton);
  EXPECT_EQ(dialog.selected_source, "draw");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(CameraPermission, EachRequestEndsInOneCallback) {
  using S = CameraPermissionStatus;
  // Both counters run through the whole test, so each expected number is a running total.
  int granted = 0, denied = 0;
  const auto on_granted = [&] { ++granted; };
  const auto on_denied = [&] { ++denied; };
  CameraPermissionGate gate;

  // No permission type (this Qt): granted without asking.
  gate.request(on_granted, on_denied);
  EXPECT_EQ(granted, 1);

  S status = S::Granted;
  int asked = 0;
  // Reads the variable at each call, so assigning status later changes what the gate sees next.
  gate.status = [&] { return std::optional<S>(status); };
  gate.ask_system = [&](CameraPermissionGate*) { ++asked; };
  gate.request(on_granted, on_denied);
  EXPECT_EQ(granted, 2);
  status = S::Denied;
  gate.request(on_granted, on_denied);
  EXPECT_EQ(denied, 1);

  // Undetermined: nothing until the answer; a second request replaces the first.
  status = S::Undetermined;
  // Shared by both callbacks of the first request, so a call of either one would show.
  int first = 0;
  gate.request([&] { ++first; }, [&] { ++first; });
  gate.request(on_granted, on_denied);
  // Only the two undetermined requests asked the system; the granted and the denied one were
  // settled from the status alone.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(granted, 2);
  status = S::Granted;
  // The gate reads the status again here, so the new value has to be set before the answer is
  // announced.
  gate.on_answer();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(granted, 3);
  gate.on_answer();  // answered already: no second call
  EXPECT_EQ(granted, 3);

  // A request that fails to be made grants; an unreadable answer denies.
  status = S::Undetermined;
  gate.ask_system = [](CameraPermissionGate*) { throw std::runtime_error("no"); };
  gate.request(on_granted, on_denied);
  EXPECT_EQ(granted, 4);
  gate.ask_system = [](CameraPermissionGate*) {};
  gate.request(on_granted, on_denied);
  // Set after the request, so the request itself still finds an undetermined status and only the
  // reading of the answer throws.
  gate.status = []() -> std::optional<S> { throw std::runtime_error("unreadable"); };
  gate.on_answer();
  EXPECT_EQ(denied, 2);
}

TEST(CameraCapture, PhoneCamerasFirstFaceTimeLast) {
  // Names are alphabetical inside each group: "Built-in Webcam" comes before "USB Camera" although
  // it was passed in later.
  const QStringList sorted = sort_camera_descriptions(
      {"FaceTime HD Camera", "USB Camera", "Alice's iPhone Camera", "Built-in Webcam", "DroidCam Source"});
  EXPECT_EQ(sorted, (QStringList{"Alice's iPhone Camera", "DroidCam Source", "Built-in Webcam", "USB Camera",
                                 "FaceTime HD Camera"}));
  // For 500 by 300 the frame is 72% wide and 28% high, and centred: (500 - 360) / 2 = 70 and (300
  // - 84) / 2 = 108.
  EXPECT_EQ(SignatureGuideOverlay::frame_for(QSize(500, 300)), QRect(70, 108, 360, 84));
  // A view this narrow has no room for a frame and gets a null rectangle.
  EXPECT_TRUE(SignatureGuideOverlay::frame_for(QSize(39, 300)).isNull());
}

TEST(CameraCapture, WithoutACameraTheDialogStaysUsable) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  CameraCaptureDialog dialog;
  // Has to be replaced before request_permission(), which fills the camera list.
  dialog.video_inputs = [] { return QList<QCameraDevice>(); };
  dialog.request_permission();
  // The one row is the placeholder text, not a device.
  EXPECT_EQ(dialog.camera_list->count(), 1);
  EXPECT_EQ(dialog.camera_list->itemText(0), "No camera found");
  EXPECT_FALSE(dialog.capture_button->isEnabled());
  // Called directly, past the disabled button: without a camera it must only change the status
  // line.
  dialog.capture();
  EXPECT_EQ(dialog.status_label->text(), "Camera is not ready yet");
  // A camera error naming the permission shows the refusal box, not a warning.
  dialog.on_camera_error("Camera permission not granted");
  EXPECT_EQ(prompter.last_message().title, "Camera permission required");
  // Hands in a picture without any camera, so the steps after a capture can be tested alone.
  dialog.on_image_captured(1, signature_photo());
  EXPECT_TRUE(dialog.crop_button->isEnabled());
  dialog.retake();
  EXPECT_FALSE(dialog.crop_button->isEnabled());
  EXPECT_TRUE(dialog.pending_image.isNull());
}

TEST(DrawnSignature, BoundsAndTransparentImage) {
  // The bounds reach 16 beyond the outermost points. The stroke from (100, 100) to (300, 150)
  // gives 84 to 316 across and 84 to 166 down, which is 232 by 82.
  const QSizeF pad(560, 220);
  const struct {
    QList<QList<QPointF>> strokes;
    QRectF bounds;
  } cases[] = {
      {{{{100, 100}, {300, 150}}}, {84, 84, 232, 82}},
      {{{{5, 4}, {30, 10}}}, {0, 0, 46, 26}},  // cut at the pad's edge
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SignatureCanvas::ink_bounds(c.strokes, pad), c.bounds);

  SignatureCanvas canvas;
  canvas.resize(560, 220);
  EXPECT_FALSE(canvas.has_ink());
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(50, 50));  // a tap leaves no ink
  EXPECT_FALSE(canvas.has_ink());
  // Set directly instead of drawn with the mouse, so the coordinates are exact.
  canvas.strokes = {{{100, 100}, {300, 150}}};
  canvas.set_pen_width(8);
  const QImage image = canvas.to_transparent_image();
  // Same size as the first row of the table: the image is cut to the ink bounds, not to the pad.
  EXPECT_EQ(image.size(), QSize(232, 82));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(231, 0)), 0);
  EXPECT_GT(qAlpha(image.pixel(16, 16)), 200);  // the stroke starts 16 in
  canvas.clear();
  EXPECT_TRUE(canvas.to_transparent_image().isNull());
}

TEST(DrawnSignature, UseSignatureNeedsInk) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  DrawSignatureDialog dialog;
  dialog.use_signature();
  EXPECT_EQ(prompter.last_message().text, "Please draw a signature first");
  EXPECT_TRUE(dialog.captured_path.isEmpty());
  dialog.canvas->strokes = {{{100, 100}, {300, 150}}};
  dialog.use_signature();
  ASSERT_FALSE(dialog.captured_path.isEmpty());
  EXPECT_TRUE(QFileInfo(dialog.captured_path).fileName().startsWith("sig_draw_"));
  // The saved file holds the cropped ink, not the whole pad.
  EXPECT_EQ(QImage(dialog.captured_path).size(), QSize(232, 82));
  QFile::remove(dialog.captured_path);
}

TEST(SignatureCrop, PresetAndLayoutTables) {
  // The preset takes 78% of the width and 42% of the height, centred, with fractions cut off: 1920
  // gives 1497 and (1920 - 1497) / 2 = 211. A tiny image gets the minimum of 40 by 30, which
  // reaches past its edges: (20 - 40) / 2 = -10.
  const struct {
    QSize image;
    QRect preset;
  } presets[] = {
      {{4000, 3000}, {440, 870, 3120, 1260}},
      {{1920, 1080}, {211, 313, 1497, 453}},
      {{20, 10}, {-10, -10, 40, 30}},
  };
  for (const auto& c : presets) EXPECT_EQ(crop_geometry::preset_crop(c.image), c.preset) << c.image.width();

  // A margin of 16 leaves 328 of the 360 in height, the tighter side. The width becomes 328 * 4 /
  // 3 = 437, and (640 - 437) / 2 = 101 is the left offset.
  const crop_geometry::Layout l = crop_geometry::layout_for(QSize(4000, 3000), QSize(640, 360));
  EXPECT_EQ(l.offset, QPoint(101, 16));
  EXPECT_EQ(crop_geometry::image_to_widget(QRect(0, 0, 4000, 3000), l).size(), QSize(437, 328));
  // A widget narrower than its margins would give a negative scale, so 1.0 is used instead.
  EXPECT_EQ(crop_geometry::layout_for(QSize(4000, 3000), QSize(1, 360)).scale, 1.0);
}

TEST(SignatureCrop, HitTestAndDragTables) {
  const QRect f(100, 100, 200, 100);  // right 299, bottom 199
  // Corners win over the edges they touch, and a point 4 outside still counts, as (303, 203) does
  // for the bottom right. Inside is a move, and far outside is nothing.
  const struct {
    QPoint p;
    const char* part;
  } hits[] = {{{100, 100}, "tl"},   {{299, 100}, "tr"}, {{100, 199}, "bl"}, {{303, 203}, "br"},
              {{98, 150}, "l"},     {{300, 150}, "r"},  {{200, 96}, "t"},   {{200, 202}, "b"},
              {{200, 150}, "move"}, {{50, 50}, ""}};
  for (const auto& h : hits)
    EXPECT_EQ(crop_geometry::hit_test(h.p, f), QString(h.part)) << h.p.x() << "," << h.p.y();

  const QSize image(1000, 800);
  const QRect start(100, 100, 200, 100);
  // Only the dragged sides change. The top stops 16 above the bottom, 199 - 16 = 183, a smaller
  // limit than the 20 kept in width. Outward drags end at the last pixel, 999 and 799, or at 0.
  const struct {
    const char* part;
    int dx, dy;
    QRect out;
  } drags[] = {
      {"l", 5000, 0, QRect(QPoint(279, 100), QPoint(299, 199))},  // stops 20 before the right edge
      {"move", 5000, -5000, QRect(800, 0, 200, 100)},             // stops at the image's edges, size kept
      {"br", 10000, 10000, QRect(QPoint(100, 100), QPoint(999, 799))},
      {"t", 0, 5000, QRect(QPoint(100, 183), QPoint(299, 199))},
      {"tl", -500, -500, QRect(QPoint(0, 0), QPoint(299, 199))},
  };
  for (const auto& d : drags)
    EXPECT_EQ(crop_geometry::dragged(d.part, start, d.dx, d.dy, image), d.out) << d.part;
}

TEST(SignatureCrop, PortraitIsTurnedAndTurnsResetTheFrame) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  QImage portrait(300, 400, QImage::Format_RGB32);
  portrait.fill(Qt::white);
  SignatureCropDialog dialog(portrait, nullptr, "  Mine  ");
  EXPECT_EQ(dialog.canvas->image().size(), QSize(400, 300));
  // Slightly taller than wide, at a ratio of 1.1, and not turned. Only its size is read, so it
  // needs no fill.
  QImage squareish(1000, 1100, QImage::Format_RGB32);
  EXPECT_EQ(SignatureCropDialog(squareish).canvas->image().size(), QSize(1000, 1100));

  // A frame unlike the preset, so the reset is visible. The two opposite turns bring the size back
  // to 400 by 300, for which the preset is then compared.
  dialog.canvas->crop_rect = QRect(10, 10, 50, 50);
  dialog.canvas->rotate_90(true);
  dialog.canvas->rotate_90(false);
  EXPECT_EQ(dialog.canvas->crop_rect, crop_geometry::preset_crop(QSize(400, 300)));
  EXPECT_EQ(portrait.size(), QSize(300, 400));  // the caller's image is untouched

  dialog.apply_crop();
  ASSERT_FALSE(dialog.cropped_path.isEmpty());
  EXPECT_EQ(dialog.signature_name, "Mine");
  EXPECT_EQ(QImage(dialog.cropped_path).size(), crop_geometry::preset_crop(QSize(400, 300)).size());
  QFile::remove(dialog.cropped_path);

  // A null image leaves nothing to crop, so applying only shows the message.
  SignatureCropDialog empty{QImage()};
  empty.apply_crop();
  EXPECT_EQ(prompter.last_message().text, "Please select a crop area");
}
