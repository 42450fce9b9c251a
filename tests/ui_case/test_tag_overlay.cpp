// Tag badges on the pages: placement, drag and resize limits, the write-back to
// the case database, and a scene the window clears under the badges.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <memory>
#include <vector>

#include "platform/data_paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "support/fake_shown_document.h"
#include "support/temp_folder.h"

namespace {

class FakePages : public TagOverlayHost {
 public:
  QList<QRectF> pages;
  QGraphicsScene scene;
  QColor primary;
  double scale = 2.0;
  std::vector<int> scrolled_to;  // page indexes
  std::vector<QRectF> made_visible;
  QList<QRectF> page_rects() const override { return pages; }
  QGraphicsScene* page_scene() const override { return const_cast<QGraphicsScene*>(&scene); }
  QColor primary_color() const override { return primary; }
  double render_scale() const override { return scale; }
  void scroll_to_page(int index, bool) override { scrolled_to.push_back(index); }
  void ensure_visible(const QRectF& rect, int, int) override { made_visible.push_back(rect); }
};

// Three pages of 600 x 800 in a column, 25 apart.
QList<QRectF> three_pages() {
  return {QRectF(20, 0, 600, 800), QRectF(20, 825, 600, 800), QRectF(20, 1650, 600, 800)};
}

void send_mouse(QGraphicsScene& scene, QEvent::Type type, const QPointF& at, const QPointF& down,
                Qt::MouseButtons buttons) {
  QGraphicsSceneMouseEvent event(type);
  event.setScenePos(at);
  event.setScreenPos(at.toPoint());
  event.setLastScenePos(at);
  event.setLastScreenPos(at.toPoint());
  event.setButtonDownScenePos(Qt::LeftButton, down);
  event.setButtonDownScreenPos(Qt::LeftButton, down.toPoint());
  event.setButton(Qt::LeftButton);
  event.setButtons(buttons);
  QCoreApplication::sendEvent(&scene, &event);
}

// Press at `from`, move by `by` in two steps, release.
void drag(QGraphicsScene& scene, const QPointF& from, const QPointF& by) {
  send_mouse(scene, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
  send_mouse(scene, QEvent::GraphicsSceneMouseMove, from + by / 2, from, Qt::LeftButton);
  send_mouse(scene, QEvent::GraphicsSceneMouseMove, from + by, from, Qt::LeftButton);
  send_mouse(scene, QEvent::GraphicsSceneMouseRelease, from + by, from, Qt::NoButton);
}

QPointF centre_of(const TagMarkerItem* item) {
  return item->mapToScene(item->rect()).boundingRect().center();
}

class TagOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = std::make_shared<sw::SmartWorkspaceContext>(
        sw::create_smart_workspace_context(QStringLiteral("u_main")));
    case_id = service().create_workspace(QStringLiteral("Tags case")).workspace.workspace_id();
    host.pages = three_pages();
    overlay = std::make_unique<TagOverlayController>(host, context->workspace_service);
    overlay->set_shown_document(&shown);
  }
  sw::WorkspaceService& service() { return *context->workspace_service; }
  sw::Tag add(const QString& name, int page, double x, double y) {
    return service().add_tag(case_id, name, page, x, y);
  }

  // Each test has a database of its own.
  testsupport::TempFolder data;
  platform::FixedDataPaths paths{data.path()};
  platform::ScopedSeam<platform::DataPaths> paths_seam{paths};
  std::shared_ptr<sw::SmartWorkspaceContext> context;
  QString case_id;
  FakePages host;
  // Where the saved file's pages are shown now (unsaved page changes).
  testsupport::FakeShownDocument shown;
  std::unique_ptr<TagOverlayController> overlay;
};

TEST(TagPlacement, RelativePointsMapToTheSceneAndBack) {
  struct Case {
    QRectF page;
    double x, y;
    QPointF scene;
  };
  const Case cases[] = {
      {QRectF(20, 0, 600, 800), 0.5, 0.45, QPointF(320, 360)},
      {QRectF(20, 825, 600, 800), 0.0, 0.0, QPointF(20, 825)},
      {QRectF(20, 825, 600, 800), 1.0, 1.0, QPointF(620, 1625)},
      {QRectF(-10, 50, 200, 100), 0.25, 0.75, QPointF(40, 125)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TagOverlayController::relative_to_scene(c.page, c.x, c.y), c.scene);
    EXPECT_EQ(TagOverlayController::scene_to_relative(c.page, c.scene), QPointF(c.x, c.y));
  }
  // Points off the page come back clamped to its edges.
  EXPECT_EQ(TagOverlayController::scene_to_relative(QRectF(0, 0, 100, 100), QPointF(-50, 250)),
            QPointF(0, 1));
}

TEST_F(TagOverlayTest, EachTagOfAShownPageGetsABadgeCentredOnItsPoint) {
  const sw::Tag first = add(QStringLiteral("Exhibit"), 1, 0.5, 0.45);
  const sw::Tag third = add(QStringLiteral("Signature"), 3, 0.2, 0.9);
  const sw::Tag beyond = add(QStringLiteral("Gone"), 5, 0.5, 0.5);
  overlay->sync_tags({first, third, beyond});

  QStringList shown{first.tag_id, third.tag_id};
  shown.sort();
  EXPECT_EQ(overlay->marker_ids(), shown);
  EXPECT_EQ(host.scene.items().size(), 2);
  EXPECT_EQ(centre_of(overlay->marker(first.tag_id)), QPointF(320, 360));
  EXPECT_EQ(centre_of(overlay->marker(third.tag_id)), QPointF(20 + 0.2 * 600, 1650 + 0.9 * 800));
  EXPECT_EQ(overlay->marker(third.tag_id)->page_rect(), host.pages[2]);

  // Drawing again replaces the badges instead of adding to them.
  overlay->sync_tags({first});
  EXPECT_EQ(host.scene.items().size(), 1);
}

// "Go to tag": the tag's page (counted from 0), then its point brought into view.
TEST_F(TagOverlayTest, GoingToATagScrollsToItsPageAndShowsItsPoint) {
  overlay->reveal_tag(add(QStringLiteral("Signature"), 3, 0.2, 0.9));
  EXPECT_EQ(host.scrolled_to, std::vector<int>{2});
  // The point (140, 2370) on the third page, with room around it.
  EXPECT_EQ(host.made_visible, std::vector<QRectF>{QRectF(60, 2330, 160, 80)});
}

TEST(TagBadge, SizeFollowsTheRenderScale) {
  struct Case {
    double render_scale;
    double handle;
    double min_width;
    double min_height;
  };
  const Case cases[] = {{2.0, 12, 56, 22}, {4.0, 18, 112, 44}, {0.0, 12, 56, 22}, {1.0, 12, 28, 11}};
  for (const Case& c : cases) {
    const TagMarkerItem badge(QStringLiteral("tag"), QStringLiteral("A"), QColor(), 1.0, c.render_scale);
    EXPECT_EQ(badge.handle_size(), c.handle) << c.render_scale;
    EXPECT_EQ(badge.base_width(), c.min_width) << c.render_scale;
    EXPECT_GE(badge.base_height(), c.min_height) << c.render_scale;
  }
  const QString long_name = QStringLiteral("A rather long tag name for the badge");
  const TagMarkerItem wide(QStringLiteral("tag"), long_name, QColor(), 1.0, 2.0);
  EXPECT_DOUBLE_EQ(wide.base_width(), QFontMetricsF(wide.current_font()).horizontalAdvance(long_name) + 16);
}

TEST(TagBadge, ScaleIsClampedAndKeepsTheCorner) {
  TagMarkerItem badge(QStringLiteral("tag"), QStringLiteral("A"), QColor(), 1.0, 2.0);
  badge.setPos(100, 200);
  for (const auto& [asked, kept] : {std::pair{0.1, 0.4}, {3.0, 2.5}, {1.5, 1.5}}) {
    badge.apply_scale(asked);
    EXPECT_DOUBLE_EQ(badge.scale_value(), kept);
    EXPECT_DOUBLE_EQ(badge.rect().width(), 56 * kept);
    EXPECT_EQ(badge.pos(), QPointF(100, 200));
  }
}

TEST_F(TagOverlayTest, DraggingStaysOnThePageAndIsStored) {
  struct Case {
    const char* what;
    QPointF by;
    // Expected relative centre, from the badge's relative half size (hw, hh).
    std::function<QPointF(double hw, double hh)> expected;
  };
  const Case cases[] = {
      {"past the right edge", QPointF(5000, 0), [](double hw, double) { return QPointF(1 - hw, 0.45); }},
      {"past the top-left corner", QPointF(-5000, -5000),
       [](double hw, double hh) { return QPointF(hw, hh); }},
      {"a click", QPointF(0, 0), [](double, double) { return QPointF(0.5, 0.45); }},
      {"within the page", QPointF(60, 80), [](double, double) { return QPointF(0.6, 0.55); }},
  };
  for (const Case& c : cases) {
    const sw::Tag tag = add(QString::fromLatin1(c.what), 1, 0.5, 0.45);
    overlay->sync_tags({tag});
    TagMarkerItem* badge = overlay->marker(tag.tag_id);
    ASSERT_NE(badge, nullptr);
    drag(host.scene, centre_of(badge), c.by);

    const double hw = badge->rect().width() / 2 / 600;
    const double hh = badge->rect().height() / 2 / 800;
    const QPointF want = c.expected(hw, hh);
    const std::optional<sw::Tag> stored = service().get_tag(tag.tag_id);
    ASSERT_TRUE(stored) << c.what;
    EXPECT_NEAR(stored->pos_x, want.x(), 1e-9) << c.what;
    EXPECT_NEAR(stored->pos_y, want.y(), 1e-9) << c.what;
    // The badge sits on the stored point.
    EXPECT_NEAR(centre_of(badge).x(), 20 + stored->pos_x * 600, 1e-6) << c.what;
    EXPECT_NEAR(centre_of(badge).y(), stored->pos_y * 800, 1e-6) << c.what;
    EXPECT_FALSE(badge->is_dragging());
  }
}

TEST_F(TagOverlayTest, ResizingStopsAtTheLimitsAndKeepsTheCentre) {
  struct Case {
    double by_base_widths;  // pointer travel on both axes
    double scale;
    // Where the saved file's pages are shown (unsaved page changes); empty: as saved.
    QList<int> shown_pages;
  };
  const Case cases[] = {{100, 2.5, {}},
                        {-100, 0.4, {}},
                        {0.5, 1.5, {}},
                        // The first page moved to the end: the tag's second page is shown first.
                        {0.5, 1.5, {2, 0, 1}},
                        {-100, 0.4, {1, 2, 0}}};
  for (const Case& c : cases) {
    shown.shown_pages = c.shown_pages.isEmpty() ? std::nullopt : std::optional<QList<int>>(c.shown_pages);
    const sw::Tag tag =
        add(QStringLiteral("Resize %1 %2").arg(c.scale).arg(c.shown_pages.size()), 2, 0.5, 0.5);
    overlay->sync_tags({tag});
    TagMarkerItem* badge = overlay->marker(tag.tag_id);
    ASSERT_NE(badge, nullptr);
    const QPointF centre = centre_of(badge);
    // Just inside the bottom-right handle.
    const QPointF corner = badge->mapToScene(badge->rect().bottomRight() - QPointF(2, 2));
    const double travel = c.by_base_widths * badge->base_width();
    drag(host.scene, corner, QPointF(travel, travel));

    const std::optional<sw::Tag> stored = service().get_tag(tag.tag_id);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->scale, c.scale);
    EXPECT_DOUBLE_EQ(badge->scale_value(), c.scale);
    EXPECT_EQ(stored->page_number, 2);
    EXPECT_NEAR(stored->pos_x, 0.5, 1e-9);
    EXPECT_NEAR(stored->pos_y, 0.5, 1e-9);
    EXPECT_NEAR(centre_of(badge).x(), centre.x(), 1e-6);
    EXPECT_NEAR(centre_of(badge).y(), centre.y(), 1e-6);
    EXPECT_FALSE(badge->is_resizing());
  }
}

TEST_F(TagOverlayTest, MovesWriteThroughTheCurrentAccountsService) {
  auto other = std::make_shared<sw::SmartWorkspaceContext>(
      sw::create_smart_workspace_context(QStringLiteral("u_other")));
  const QString other_case =
      other->workspace_service->create_workspace(QStringLiteral("Other")).workspace.workspace_id();
  const sw::Tag tag = other->workspace_service->add_tag(other_case, QStringLiteral("Moved"), 1, 0.5, 0.45);
  overlay->rebind_service(other->workspace_service);
  overlay->sync_tags({tag});

  drag(host.scene, centre_of(overlay->marker(tag.tag_id)), QPointF(60, 80));
  EXPECT_NEAR(other->workspace_service->get_tag(tag.tag_id)->pos_x, 0.6, 1e-9);
  EXPECT_FALSE(service().get_tag(tag.tag_id));

  // A tag deleted meanwhile writes nothing, and the badge stays where it was left.
  other->workspace_service->delete_tag(tag.tag_id);
  const QPointF before = centre_of(overlay->marker(tag.tag_id));
  overlay->on_marker_moved(tag.tag_id, 0, 100, 100);
  overlay->on_marker_scaled(tag.tag_id, 2.0);
  EXPECT_FALSE(other->workspace_service->get_tag(tag.tag_id));
  EXPECT_EQ(centre_of(overlay->marker(tag.tag_id)), before);
}

TEST_F(TagOverlayTest, AClearedSceneLeavesNoDanglingBadge) {
  const sw::Tag one = add(QStringLiteral("One"), 1, 0.5, 0.5);
  const sw::Tag two = add(QStringLiteral("Two"), 2, 0.5, 0.5);

  // The window clears its scene without telling the overlay first.
  overlay->sync_tags({one, two});
  host.scene.clear();
  EXPECT_EQ(overlay->marker(one.tag_id), nullptr);
  EXPECT_TRUE(overlay->marker_ids().isEmpty());
  overlay->clear();
  overlay->sync_tags({one});
  EXPECT_EQ(host.scene.items().size(), 1);

  // Told first, the overlay forgets them and the scene's clear deletes them.
  overlay->discard_markers();
  host.scene.clear();
  overlay->clear();
  EXPECT_TRUE(host.scene.items().isEmpty());

  // Its own clear removes what it drew and nothing else.
  overlay->sync_tags({one, two});
  auto* other_item = host.scene.addRect(0, 0, 10, 10);
  overlay->clear();
  EXPECT_EQ(host.scene.items(), QList<QGraphicsItem*>{other_item});

  // No pages shown: no badges.
  host.pages.clear();
  overlay->sync_tags({one, two});
  EXPECT_TRUE(overlay->marker_ids().isEmpty());
}

TEST_F(TagOverlayTest, BadgesOfAParkedDocumentComingBackAreNotDoubled) {
  const sw::Tag one = add(QStringLiteral("One"), 1, 0.5, 0.5);
  const sw::Tag two = add(QStringLiteral("Two"), 2, 0.5, 0.5);
  overlay->sync_tags({one, two});

  // A case tab parks the document: its scene items leave the scene with it,
  // and the next document's layout has the overlay forget them.
  QList<QGraphicsItem*> parked = host.scene.items();
  for (QGraphicsItem* item : parked) host.scene.removeItem(item);
  overlay->discard_markers();
  const sw::Tag other = add(QStringLiteral("Other"), 1, 0.2, 0.2);
  overlay->sync_tags({other});

  // Shown again: the other document's items go, the parked ones come back,
  // and the badges are drawn again.
  for (QGraphicsItem* item : host.scene.items()) delete item;
  for (QGraphicsItem* item : parked) host.scene.addItem(item);
  overlay->sync_tags({one, two});
  EXPECT_EQ(host.scene.items().size(), 2);
  EXPECT_EQ(overlay->marker_ids().size(), 2);
}

}  // namespace
