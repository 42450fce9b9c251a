// The panel controller's Tags part: adding a tag on the page in view, going to it,
// and the lists and badges of every window.
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFileSystemWatcher>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeEdit>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <tuple>

#include "panel_controller_fixture.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "support/pdf_builder.h"
#include "support/workspace_panel_probe.h"

using namespace panel_controller_tests;
using deadline_tests::local;

namespace {

// A tag added in one window is drawn there at once from the tags alone, and another
// window of the account shows it in its list and on its pages at its next look; a later
// drawing of another part (a note) keeps the tags and their count as they are.
TEST_F(PanelControllerTest, ATagAddedInOneWindowShowsInEveryWindowsListAndBadges) {
  struct Pages : TagOverlayHost {
    QGraphicsScene scene;
    QList<QRectF> page_rects() const override { return {QRectF(0, 0, 100, 200), QRectF(0, 210, 100, 200)}; }
    QGraphicsScene* page_scene() const override { return const_cast<QGraphicsScene*>(&scene); }
    QColor primary_color() const override { return {}; }
    double render_scale() const override { return 2.0; }
    void scroll_to_page(int, bool) override {}
    void ensure_visible(const QRectF&, int, int) override {}
  } pages, other_pages;
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  TagOverlayController overlay(pages, service);
  controller->tags().set_overlay(&overlay);
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();

  // The other window: its own panel, controller and service on the same database.
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  auto other_service = std::make_shared<sw::WorkspaceService>(std::move(parts));
  FakePanelHost other_host;
  WorkspacePanel other_panel(deadline_tests::english(), nullptr, QStringLiteral("en"));
  auto* other = new WorkspacePanelController(&other_panel, other_service, {}, &other_host);
  other->set_shown_document(&other_host.shown);
  other->run_later = [](int, std::function<void()>) {};
  TagOverlayController other_overlay(other_pages, other_service);
  other->tags().set_overlay(&other_overlay);
  other->bind_snapshot(other_service->load_snapshot(id));

  const quint64 whole_reads = controller->case_reads()->load();
  controller->tags().on_add_tag(QStringLiteral("Exhibit"));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);
  EXPECT_EQ(overlay.marker_ids().size(), 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("Saved just now"));
  EXPECT_EQ(controller->case_reads()->load(), whole_reads + 1) << "one read of the tags, counted";

  EXPECT_TRUE(other->follow_case_changes());
  EXPECT_EQ(ui_of(&other_panel).tags_list()->count(), 1);
  EXPECT_EQ(other_overlay.marker_ids().size(), 1);

  other->notes().on_add_note(QStringLiteral("Met the judge"));
  EXPECT_TRUE(controller->follow_case_changes());
  EXPECT_EQ(ui_of(panel).notes_list()->count(), 1);
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);
  EXPECT_EQ(panel->last_snapshot()->tags.size(), 1);
  EXPECT_EQ(overlay.marker_ids().size(), 1);

  controller->tags().on_delete_tag(service->load_snapshot(id).tags.at(0).tag_id);
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 0);
  EXPECT_EQ(overlay.marker_ids().size(), 0);
  EXPECT_TRUE(other->follow_case_changes());
  EXPECT_EQ(ui_of(&other_panel).tags_list()->count(), 0);
  EXPECT_EQ(other_overlay.marker_ids().size(), 0);
  controller->tags().set_overlay(nullptr);
  other->tags().set_overlay(nullptr);
}

// A tag typed in the Tags section lands on the page in view, at the view's point, and
// the list and its count show it; a page added since the save takes none and says why.
TEST_F(PanelControllerTest, TagTypedInTheSectionLandsOnThePageInView) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  controller->bind_snapshot(c);
  drop_waits();
  host.anchor = ShownDocument::Anchor{2, 0.3, 0.6};
  ui_of(panel).tag_input()->setText(QStringLiteral(" Exhibit "));
  ui_of(panel).tag_add_btn()->click();
  const QList<sw::Tag> tags = service->load_snapshot(c.workspace.workspace_id()).tags;
  ASSERT_EQ(tags.size(), 1);
  EXPECT_EQ(std::tuple(tags[0].name, tags[0].page_number, tags[0].pos_x, tags[0].pos_y),
            std::tuple(QStringLiteral("Exhibit"), 2, 0.3, 0.6));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);

  host.anchor = ShownDocument::Anchor{3, 0.5, 0.5, false};
  ui_of(panel).tag_input()->setText(QStringLiteral("Later"));
  ui_of(panel).tag_add_btn()->click();
  EXPECT_EQ(service->load_snapshot(c.workspace.workspace_id()).tags.size(), 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS tag page not saved"));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
}

// "Go to tag" in the panel scrolls the window's pages to the tag's page (counted from 0)
// and brings its point into view.
TEST_F(PanelControllerTest, GoingToATagScrollsToItsPageAndPoint) {
  struct Pages : TagOverlayHost {
    std::vector<int> scrolled;
    std::vector<QPointF> shown_points;
    QList<QRectF> page_rects() const override {
      return {QRectF(0, 0, 100, 200), QRectF(0, 210, 100, 200), QRectF(0, 420, 100, 200)};
    }
    QGraphicsScene* page_scene() const override { return nullptr; }
    QColor primary_color() const override { return {}; }
    double render_scale() const override { return 2.0; }
    void scroll_to_page(int index, bool) override { scrolled.push_back(index); }
    void ensure_visible(const QRectF& rect, int, int) override { shown_points.push_back(rect.center()); }
  } pages;
  TagOverlayController overlay(pages, service);
  controller->tags().set_overlay(&overlay);
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Tag tag = service->add_tag(c.workspace.workspace_id(), QStringLiteral("Exhibit"), 3, 0.2, 0.7);
  controller->bind_snapshot(c);
  drop_waits();
  emit panel->tags_section()->navigate_tag_requested(tag.tag_id);
  EXPECT_EQ(pages.scrolled, std::vector<int>{2});
  EXPECT_EQ(pages.shown_points,
            std::vector<QPointF>{TagOverlayController::relative_to_scene(pages.page_rects()[2], 0.2, 0.7)});
  emit panel->tags_section()->navigate_tag_requested(QStringLiteral("no such tag"));
  EXPECT_EQ(pages.scrolled.size(), 1u);
  controller->tags().set_overlay(nullptr);
}

}  // namespace
