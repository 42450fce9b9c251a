// The case's tag badges in a real window: drawn on the laid-out pages, dropped
// whenever the window clears its page scene, and redrawn after a layout.
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <algorithm>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/tag_overlay_host.h"
#include "pdf_fixtures.h"
#include "platform/data_paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"

namespace {

// A base of the fixture, so that the settings are written before the window member is built.
struct EnglishSettings {
  EnglishSettings() { testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}}); }
};

class PageTagBadgesTest : public ::testing::Test, private EnglishSettings {
 protected:
  void SetUp() override {
    context = std::make_shared<sw::SmartWorkspaceContext>(
        sw::create_smart_workspace_context(QStringLiteral("u_tags")));
    const QString case_id =
        context->workspace_service->create_workspace(QStringLiteral("Case")).workspace.workspace_id();
    // Pages are counted from 1 here and from 0 in page_items, so these tags belong to items 0 and
    // 3. The last two numbers are fractions of the page's width and height.
    tags = {context->workspace_service->add_tag(case_id, QStringLiteral("First"), 1, 0.5, 0.45),
            context->workspace_service->add_tag(case_id, QStringLiteral("Fourth"), 4, 0.25, 0.75)};
    overlay = make_window_tag_overlay(*w.document_pane(), context->workspace_service, &w);
    // Connected before the file is loaded, so that the first layout already draws the badges.
    // Every later layout runs through here as well, which is what brings the badges back after the
    // scene was cleared.
    QObject::connect(w.events(), &DocumentEvents::pages_laid_out, &w, [this] {
      ++redraws;
      overlay->sync_tags(tags);
    });
    fixtures::write_pdf(tmp.file("abcd.pdf"), 4);
    w.resize(1000, 700);
    w.load_pdf_file(tmp.file("abcd.pdf"));
  }
  DocumentPane& pane() { return *w.document_pane(); }
  QPointF centre_of(const QString& tag_id) {
    TagMarkerItem* item = overlay->marker(tag_id);
    // A tag without a badge gives a point off the expected places, so the comparison fails instead
    // of a null marker being used.
    return item ? item->mapToScene(item->rect()).boundingRect().center() : QPointF(-1, -1);
  }

  // The order counts: the data folder and the prompter are replaced before the context and the
  // window come to life, and stay so until both are gone.
  testsupport::TempFolder tmp;
  platform::FixedDataPaths paths{tmp.file("data")};
  platform::ScopedSeam<platform::DataPaths> paths_seam{paths};
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  std::shared_ptr<sw::SmartWorkspaceContext> context;
  QList<sw::Tag> tags;
  TolvanDocsApp w;
  TagOverlayController* overlay = nullptr;
  int redraws = 0;
};

TEST_F(PageTagBadgesTest, BadgesSitOnTheirPagesAndFollowEveryLayout) {
  ASSERT_EQ(pane().page_items.size(), 4);
  EXPECT_GE(redraws, 1);
  EXPECT_EQ(pane().tag_overlay(), overlay);
  const QRectF first = pane().page_items[0].rect;
  const QRectF fourth = pane().page_items[3].rect;
  // The badge's centre, not its corner, sits on the tag's point: halfway across the first page and
  // 0.45 of its height down.
  EXPECT_EQ(centre_of(tags[0].tag_id),
            QPointF(first.left() + 0.5 * first.width(), first.top() + 0.45 * first.height()));
  EXPECT_EQ(centre_of(tags[1].tag_id),
            QPointF(fourth.left() + 0.25 * fourth.width(), fourth.top() + 0.75 * fourth.height()));
  // Sized for the window's render scale, 2 on a screen of ratio 1: the smallest handle.
  EXPECT_DOUBLE_EQ(overlay->marker(tags[0].tag_id)->handle_size(), 12.0);

  // Laying the pages out again draws the badges anew on the new scene.
  const int before = redraws;
  pane().display_all_pages();
  EXPECT_EQ(redraws, before + 1);
  EXPECT_EQ(overlay->marker_ids().size(), 2);
  const QList<QGraphicsItem*> items = pane().scene()->items();
  // Counted in the scene itself, as the overlay's own list would not show a badge of the former
  // layout left behind.
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](QGraphicsItem* item) { return dynamic_cast<TagMarkerItem*>(item) != nullptr; }),
            2);
}

// With all pages gone the badges went with the cleared scene, so the overlay must have forgotten
// them too: a marker still listed would point to a deleted item. Syncing afterwards draws nothing,
// as neither tag finds its page.
TEST_F(PageTagBadgesTest, DeletingEveryPageLeavesNoBadgeBehind) {
  prompter.answer(platform::StdButton::Yes);
  pane().delete_pages({0, 1, 2, 3});
  EXPECT_TRUE(overlay->marker_ids().isEmpty());
  overlay->clear();  // nothing left to remove, nothing touched twice
  overlay->sync_tags(tags);
  EXPECT_TRUE(overlay->marker_ids().isEmpty());  // no page is shown
}

}  // namespace
