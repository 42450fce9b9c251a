// Placing, committing and removing the live signature, and importing one from
// a file, against a window stand-in over a real scene.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include "controllers/annotation_controller.h"
#include "controllers/signature/import_controller.h"
#include "controllers/signature/placement_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/signature/signature_window.h"
#include "platform/seam.h"
#include "signature_fixture.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"
#include "utils/signature_temp.h"
#include "views/vesk_signature_item.h"
#include "views/white_box_item.h"

namespace {

// FakeWindow plays both window roles for the signature controllers and records what they report:
// changes, status messages and the remembered path. An import goes from the chosen source to a
// file, then into the library and, when there is a page, onto the scene as the live signature.
// Committing or removing ends that live state, and both do nothing when there is none. The window
// must be built before the session controller that refers to it, and pages exist only after
// lay_out() is called.
class FakeWindow : public QWidget, public AnnotationWindow, public SignatureWindow {
 public:
  explicit FakeWindow(const QString& data_root) : library_(nullptr, nullptr, data_root) {
    // The window is the parent of both scene and view, so they are freed with it.
    scene = new QGraphicsScene(this);
    view = new QGraphicsView(scene, this);
    (new QVBoxLayout(this))->addWidget(view);
    resize(800, 600);
  }
  // AnnotationWindow
  QList<QRectF> annotation_page_rects() const override { return pages; }
  void mark_document_changed() override { ++changes; }
  QGraphicsScene* annotation_scene() const override { return scene; }
  QGraphicsView* annotation_view() const override { return view; }
  int current_page_index() const override { return current; }
  // Kept in order, so a test can read the latest message or count them to show that none was
  // added.
  void show_status_message(const QString& text, int) override { messages << text; }
  // SignatureWindow
  AnnotationWindow& annotations() override { return *this; }
  SignatureController* library() override { return &library_; }
  QWidget* dialog_parent() override { return this; }
  VeskSignatureItem* live_signature() const override { return live.data(); }
  void set_live_signature(VeskSignatureItem* item) override { live = item; }
  void remember_image_path(const QString& path) override { remembered = path; }
  // Falls back to the key itself, so a missing text shows up as its key in the recorded message.
  QString t(const QString& key) const override { return TranslationManager::table_for("en").value(key, key); }

  // Stacks pages from y = 20 with a gap of 25. Two default pages start at 20 and 20 + 800 + 25 =
  // 845, and the scene becomes 640 by 1690. An earlier layout is replaced.
  void lay_out(int count, double w = 600, double h = 800) {
    pages.clear();
    double y = 20;
    for (int i = 0; i < count; ++i) {
      pages.append(QRectF(20, y, w, h));
      y += h + 25;
    }
    scene->setSceneRect(0, 0, w + 40, y + 20);
  }

  QGraphicsScene* scene;
  QGraphicsView* view;
  QList<QRectF> pages;
  int current = 0;
  int changes = 0;
  QStringList messages;
  QString remembered;
  // Turns null by itself when the item is deleted, so live_signature() cannot return a dangling
  // pointer.
  QPointer<VeskSignatureItem> live;
  SignatureController library_;
};

// Fully opaque. A QPixmap needs a running GUI application, so this cannot be used for static data.
QPixmap pixmap_of_width(int w, int h = 40) {
  QPixmap p(w, h);
  p.fill(Qt::black);
  return p;
}

}  // namespace

TEST(SignaturePlacement, InitialScaleTable) {
  // The signature aims at a fifth of the page width: 600 / 5 = 120, so 1000 pixels give 0.12 and
  // 400 give 0.3. The result is held between 0.05 and 1.5; 50 pixels would need 2.4 and 5000 only
  // 0.024. A width of 0 gives the upper limit instead of a division by zero.
  const struct {
    double page_width;
    int pixmap_width;
    double scale;
  } cases[] = {{600, 1000, 0.12}, {600, 50, 1.5}, {600, 5000, 0.05}, {600, 0, 1.5}, {600, 400, 0.3}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(SignaturePlacementController::initial_scale(c.page_width, c.pixmap_width), c.scale)
        << c.pixmap_width;
}

TEST(SignaturePlacement, KeptInsideThePage) {
  const QRectF page(20, 20, 600, 800);
  // The top left is the centre minus half the size, then pushed inside. In the second row 815 - 20
  // = 795 would pass the bottom, so it becomes 820 - 40 = 780. For an oversized item the left and
  // top limits win.
  const struct {
    QPointF centre;
    QSizeF size;
    QPointF top_left;
  } cases[] = {
      {{320, 420}, {100, 40}, {270, 400}},  // centred, inside
      {{320, 815}, {100, 40}, {270, 780}},  // near the bottom: bottom edge on the page's
      {{25, 30}, {100, 40}, {20, 20}},      // top left corner
      {{615, 420}, {100, 40}, {520, 400}},  // right edge
      {{320, 420}, {700, 900}, {20, 20}},   // larger than the page: left and top edges on its own
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignaturePlacementController::place_inside(c.centre, c.size, page), c.top_left) << c.centre.y();
}

TEST(SignatureSession, PlaceCommitAndRemove) {
  testsupport::TempFolder root;
  FakeWindow w(root.path());
  SignatureSessionController session(w);
  session.add_signature_to_current_page(pixmap_of_width(1000));
  EXPECT_EQ(w.live, nullptr) << "no pages, nothing placed";

  w.lay_out(2);
  // A cover already on the page: the new signature is drawn above it.
  auto* cover = new WhiteBoxItem;
  // Takes the next free height in the scene, the value a new annotation would get, so the
  // signature placed afterwards has to land higher.
  cover->setZValue(annotations::next_annotation_z(w.scene));
  w.scene->addItem(cover);
  session.add_signature_to_current_page(pixmap_of_width(1000));
  // A guarded pointer, so the checks further down notice if the item is deleted when the second
  // one takes over.
  QPointer<VeskSignatureItem> first = w.live;
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->scale(), 0.12);
  EXPECT_EQ(first->page_index, 0);
  EXPECT_GT(first->zValue(), cover->zValue());
  EXPECT_TRUE(w.pages[0].contains(first->sceneBoundingRect().topLeft()));
  // Only the placement that succeeded marks the document as changed; the attempt without pages did
  // not.
  EXPECT_EQ(w.changes, 1);

  // A second one takes over the live state; Delete removes only it.
  session.add_signature_to_current_page(pixmap_of_width(200));
  QPointer<VeskSignatureItem> second = w.live;
  ASSERT_NE(first, second);
  session.remove_current_signature();
  EXPECT_EQ(w.live, nullptr);
  // The removed item is taken off the scene but must still exist right after the call, since it is
  // read through the pointer here.
  EXPECT_EQ(second->scene(), nullptr);
  EXPECT_EQ(first->scene(), w.scene);
  EXPECT_EQ(w.messages.last(), "✓ Signature removed");
  session.remove_current_signature();  // nothing live: nothing happens
  EXPECT_EQ(first->scene(), w.scene);

  // Commit ends the live state and names the page.
  w.current = 1;
  // Placed on the page with index 1, which the message below names as page 2.
  session.add_signature_to_current_page(pixmap_of_width(300));
  session.commit_current_signature();
  EXPECT_EQ(w.live, nullptr);
  // Fixed, not saved: nothing is written until the document is saved.
  EXPECT_EQ(w.messages.last(), "✓ Signature fixed on page 2. It is written into the file when you save.");
  // Counted before the second commit, which must not add a message.
  const int before = w.messages.size();
  session.commit_current_signature();  // nothing live
  EXPECT_EQ(w.messages.size(), before);
}

TEST(SignatureSession, ImportFromFilePlacesAndStoresOrWarns) {
  testsupport::TempFolder root, sources;
  FakeWindow w(root.path());
  w.lay_out(1);
  SignatureSessionController session(w);
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};

  // Through the chooser and the file picker.
  const QString upper = write_signature(sources, "Scan.PNG", 5);
  // Replaces the source dialog, so no window opens. The file picker that follows takes its path
  // from the prompter, which is why that answer is queued before select_image().
  session.import_controller->choose_source = [] { return QStringLiteral("file"); };
  prompter.answer_path(upper);
  session.select_image();
  ASSERT_TRUE(w.live);
  EXPECT_EQ(w.remembered, upper);
  EXPECT_EQ(w.messages.last(), "✓ Signature added to current page");
  const QStringList stored = w.library_.get_all_signatures();
  ASSERT_EQ(stored.size(), 1);
  // The library keeps the extension as it was written, capitals included.
  EXPECT_TRUE(stored.first().endsWith(".PNG"));
  // The name shown to the user is the original file name without its extension.
  EXPECT_EQ(w.library_.get_signature_display_name(stored.first()), "Scan");

  // A stored file used again: named as the user knows it, not by its stored file.
  session.add_signature_from_file(stored.first());
  EXPECT_EQ(w.messages.last(), "✓ Signature added: Scan");

  // Cancelled chooser or picker: nothing.
  const int items = w.scene->items().size();
  session.import_controller->choose_source = [] { return QString(); };
  session.select_image();
  session.import_controller->choose_source = [] { return QStringLiteral("file"); };
  prompter.answer_path({});
  session.select_image();
  EXPECT_EQ(w.scene->items().size(), items);

  // Missing and undecodable files.
  session.add_signature_from_file(sources.file("gone.png"));
  EXPECT_EQ(prompter.last_message().text, "Signature file not found");
  // The extension looks right but the content is no image, so it fails at decoding and gets a
  // different message from the missing file.
  session.add_signature_from_file(sources.write("bad.jpg", "garbage"));
  EXPECT_EQ(prompter.last_message().text, "Failed to process signature image");
  // The failed imports stored nothing, so the library still holds the one file from the start.
  EXPECT_EQ(w.library_.get_all_signatures().size(), 1);
  EXPECT_EQ(w.scene->items().size(), items);

  // A file of the user's own keeps its own name.
  session.add_signature_from_file(write_signature(sources, "Mine.png", 4));
  EXPECT_EQ(w.messages.last(), "✓ Signature added: Mine.png");
}

// lay_out() is never called, so there is no page to place on. Storing must not depend on placing.
TEST(SignatureSession, ImportWithoutADocumentStillStores) {
  testsupport::TempFolder root, sources;
  FakeWindow w(root.path());
  SignatureSessionController session(w);
  session.add_signature_from_file(write_signature(sources, "x.png", 9));
  EXPECT_EQ(w.live, nullptr);
  EXPECT_EQ(w.library_.get_all_signatures().size(), 1);
}

TEST(SignatureSession, CapturedTemporaryFilesAreRemovedOnceStored) {
  testsupport::TempFolder root;
  FakeWindow w(root.path());
  w.lay_out(1);
  SignatureSessionController session(w);
  const QString drawn = write_signature_temp_png(signature_photo(3), "sig_draw_");
  ASSERT_FALSE(drawn.isEmpty());
  // Tests the folder that holds the file. In Qt's permission flags 0x0070 covers the group and
  // 0x0007 everyone else, so other users can neither list nor open what is inside.
  EXPECT_EQ(QFileInfo(QFileInfo(drawn).absolutePath()).permissions() & 0x0077, 0);  // no group/other bits
  session.import_controller->choose_source = [] { return QStringLiteral("draw"); };
  // Hands back the file written above as if it had just been drawn, so the import runs without the
  // drawing dialog.
  session.import_controller->capture_from_drawing = [&] { return ObtainedSignature{drawn, {}, false, true}; };
  session.select_image();
  EXPECT_TRUE(w.live);
  // The temporary file goes away only because the library now has its own copy, which the last
  // check of this part confirms.
  EXPECT_FALSE(QFileInfo::exists(drawn));
  ASSERT_EQ(w.library_.get_all_signatures().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(w.library_.get_all_signatures().first()));

  // For the library: the newest stored path; a failed processing raises.
  const QString cropped = write_signature_temp_png(signature_photo(4), "sig_crop_");
  session.import_controller->choose_source = [] { return QStringLiteral("camera"); };
  session.import_controller->capture_from_camera = [&] {
    return ObtainedSignature{cropped, "Desk", false, true};
  };
  const QString path = session.import_controller->select_image_for_library();
  // The newest signature comes first in the list, ahead of the drawn one stored earlier.
  EXPECT_EQ(path, w.library_.get_all_signatures().first());
  // The name that came with the capture is used, not the name of the temporary file.
  EXPECT_EQ(w.library_.get_signature_display_name(path), "Desk");
  EXPECT_FALSE(QFileInfo::exists(cropped));
  // Lies in the same temporary folder as the real captures, but holds text that cannot be decoded.
  const QString broken = QFileInfo(cropped).absolutePath() + "/broken.png";
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("nope");
  f.close();
  session.import_controller->capture_from_camera = [&] { return ObtainedSignature{broken, {}, false, true}; };
  // This path reports failure to its caller by an exception, unlike the placing import, which
  // shows a warning.
  EXPECT_THROW(session.import_controller->select_image_for_library(), std::exception);
  // The temporary file is removed on failure too, so a capture that could not be processed does
  // not stay on disk.
  EXPECT_FALSE(QFileInfo::exists(broken));
}
