#pragma once
// The tags of the case panel, one part of the panel's controller, paired with the
// panel's Tags section: adding, deleting and going to a tag, the section's list and
// the badges on the window's pages. Tags belong to the document shown; the part reads
// it through the window's ShownDocument, and reaches the bound case through
// PanelBoundCase, never the controller itself. After its own change it reads and draws
// only the tags, into the case as the panel shows it (PanelShownCase).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "smart_workspace/domain/tag.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "smart_workspace/presentation/shown_document.h"

class DocumentEvents;
class PanelBoundCase;
struct PanelShownCase;
class TagsSection;
namespace sw {
class WorkspaceService;
struct WorkspaceSnapshot;
}  // namespace sw

class PanelTags {
 public:
  // Takes the requests of the panel's Tags section from now on.
  PanelTags(TagsSection& section, PanelBoundCase& bound_case, PanelShownCase& shown_case);

  // The document the window shows; null: none (a controller without a window).
  void set_shown_document(const ShownDocument* shown) { shown_ = shown; }

  // The window's document from now on: each new layout of its pages draws the badges
  // again, and the Tags section names the page in view.
  void follow_document_events(DocumentEvents& events);

  // ---- the badges ----
  TagOverlayController* overlay() const { return overlay_; }
  void set_overlay(TagOverlayController* overlay) { overlay_ = overlay; }
  void rebind_service(const std::shared_ptr<sw::WorkspaceService>& service);
  void clear_badges();
  // shown: shown_logical_document(), read once per event by the caller.
  void draw_badges(const sw::WorkspaceSnapshot& snapshot, const std::optional<QString>& shown);
  // The badges and the list again from the bound case (none without one).
  void redraw();
  // The badges were last drawn while the open file had no link in the case (a sync
  // was moving it): the next sync's end draws them again.
  bool badges_lack_link() const { return badges_lack_link_; }
  // A badge is being dragged or resized.
  bool badge_in_hand() const;

  // ---- what the panel lists ----
  // The bound case's logical document shown in the window; none when the window
  // shows no document of it (or one the case has no logical document for).
  std::optional<QString> shown_logical_document() const;
  // The snapshot as the panel lists it (its tags those of the shown document).
  sw::WorkspaceSnapshot for_panel(sw::WorkspaceSnapshot snapshot, const std::optional<QString>& shown) const;

  // ---- the Tags section's actions ----
  void on_add_tag(const QString& name);
  void on_delete_tag(const QString& tag_id);
  void on_navigate_tag(const QString& tag_id);

 private:
  // The tags the window shows: those of the shown document and those of no document.
  static QList<sw::Tag> _shown_document_tags(const QList<sw::Tag>& tags, const std::optional<QString>& shown);
  // Tags as the panel lists them: on the pages shown now (a page deleted since
  // the save lists none), by page and name.
  QList<sw::Tag> _as_listed(QList<sw::Tag> tags) const;
  // After the part's own change: when the tags' change counter moved, the tags alone
  // are read again and drawn (list, count, badges), and the saved notice shows.
  void _show_tags_if_moved();

  TagsSection& section_;
  PanelBoundCase& bound_case_;
  PanelShownCase& shown_case_;
  const ShownDocument* shown_ = nullptr;
  QPointer<TagOverlayController> overlay_;
  bool badges_lack_link_ = false;
  // The receiver of the section's and the window's signals: they end with this part.
  QObject receiver_;
};
