// The case panel's tags: the Tags section's actions, its list and the badges.
#include "smart_workspace/integration/panel_tags.h"

#include <algorithm>

#include "controllers/window/document_events.h"
#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_shown_case.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"

namespace {

constexpr char kTag[] = "WORKSPACE_PANEL";

}  // namespace

PanelTags::PanelTags(TagsSection& section, PanelBoundCase& bound_case, PanelShownCase& shown_case)
    : section_(section), bound_case_(bound_case), shown_case_(shown_case) {
  // Each handler runs guarded: an error ends that handler and the event loop
  // goes on.
  QObject::connect(&section, &TagsSection::add_tag_requested, &receiver_,
                   [this](const QString& name) { platform::guarded(kTag, [&] { on_add_tag(name); }); });
  QObject::connect(&section, &TagsSection::delete_tag_requested, &receiver_,
                   [this](const QString& id) { platform::guarded(kTag, [&] { on_delete_tag(id); }); });
  QObject::connect(&section, &TagsSection::navigate_tag_requested, &receiver_,
                   [this](const QString& id) { platform::guarded(kTag, [&] { on_navigate_tag(id); }); });
}

void PanelTags::follow_document_events(DocumentEvents& events) {
  QObject::connect(&events, &DocumentEvents::pages_laid_out, &receiver_,
                   [this] { platform::guarded("TAGS", [this] { redraw(); }); });
  QObject::connect(&events, &DocumentEvents::shown_page_changed, &receiver_, [this](int page_number) {
    platform::guarded("TAGS", [&] { section_.set_current_page_number(page_number); });
  });
}

// ---------------------------------------------------------------- the badges

void PanelTags::rebind_service(const std::shared_ptr<sw::WorkspaceService>& service) {
  if (overlay_) overlay_->rebind_service(service);
}

void PanelTags::clear_badges() {
  if (overlay_) overlay_->clear();
}

void PanelTags::draw_badges(const sw::WorkspaceSnapshot& snapshot, const std::optional<QString>& shown) {
  badges_lack_link_ = !shown && shown_ && shown_->shows_document();
  const QList<sw::Tag> tags = _shown_document_tags(snapshot.tags, shown);
  // Another document of the case may be shown now: the list follows the badges.
  const std::optional<QString>& bound = bound_case_.bound_case_id();
  if (bound && snapshot.workspace.workspace_id() == *bound) section_.show_tags(_as_listed(tags));
  if (overlay_) overlay_->sync_tags(tags);
}

bool PanelTags::badge_in_hand() const {
  if (!overlay_) return false;
  for (const QString& id : overlay_->marker_ids())
    if (const TagMarkerItem* badge = overlay_->marker(id);
        badge && (badge->is_dragging() || badge->is_resizing()))
      return true;
  return false;
}

void PanelTags::redraw() {
  const std::optional<QString>& bound = bound_case_.bound_case_id();
  if (!bound) {
    clear_badges();
    return;
  }
  draw_badges(bound_case_.case_snapshot(*bound), shown_logical_document());
}

// ---------------------------------------------------------------- what the panel lists

std::optional<QString> PanelTags::shown_logical_document() const {
  const std::optional<QString>& bound = bound_case_.bound_case_id();
  if (!bound || !shown_ || !shown_->shows_document()) return std::nullopt;
  const QString path = shown_->file_path();
  if (path.isEmpty()) return std::nullopt;
  const std::optional<sw::WorkspaceDocument> link =
      bound_case_.case_service()->document_link_for_path(*bound, path);
  return link ? link->logical_document_id : std::nullopt;
}

QList<sw::Tag> PanelTags::_shown_document_tags(const QList<sw::Tag>& tags,
                                               const std::optional<QString>& shown) {
  // A tag placed on one document shows only there; tags of no document (kept
  // before documents were told apart) show on every document of the case.
  QList<sw::Tag> kept;
  for (const sw::Tag& tag : tags)
    if (!tag.logical_document_id || tag.logical_document_id == shown) kept.append(tag);
  return kept;
}

QList<sw::Tag> PanelTags::_as_listed(QList<sw::Tag> tags) const {
  if (!overlay_) return tags;
  QList<sw::Tag> listed;
  for (sw::Tag& tag : tags) {
    const std::optional<int> page = overlay_->shown_page_number(tag.page_number);
    if (!page) continue;  // the page is deleted, not saved yet: its badge is gone too
    tag.page_number = *page;
    listed.append(std::move(tag));
  }
  std::stable_sort(listed.begin(), listed.end(), [](const sw::Tag& a, const sw::Tag& b) {
    return a.page_number != b.page_number ? a.page_number < b.page_number : a.name < b.name;
  });
  return listed;
}

sw::WorkspaceSnapshot PanelTags::for_panel(sw::WorkspaceSnapshot snapshot,
                                           const std::optional<QString>& shown) const {
  snapshot.tags = _as_listed(_shown_document_tags(snapshot.tags, shown));
  return snapshot;
}

// ---------------------------------------------------------------- actions

void PanelTags::on_add_tag(const QString& name) {
  const std::optional<QString> bound = bound_case_.bound_case_id();
  if (!bound) return;
  sw::WorkspaceService& service = *bound_case_.case_service();
  int page_number = 1;
  std::optional<double> pos_x;
  std::optional<double> pos_y;
  if (shown_) {
    if (const auto anchor = shown_->viewport_anchor()) {
      if (!anchor->page_in_file) {
        // Tags are kept for the saved file's pages; this page has none until the save.
        section_.keep_typed();
        section_.tell(QStringLiteral("WS tag page not saved"));
        return;
      }
      page_number = std::max(1, anchor->page_number);
      pos_x = anchor->pos_x;
      pos_y = anchor->pos_y;
    }
  }
  // The tag is placed on the document shown; a case file linked without a
  // logical document gets one now, as an attachment does.
  try {
    std::optional<QString> logical = shown_logical_document();
    if (!logical && shown_ && shown_->shows_document()) {
      if (const auto link = service.document_link_for_path(*bound, shown_->file_path()))
        logical = service.ensure_logical_document(*bound, link->document_fingerprint, link->display_name);
    }
    service.add_tag(*bound, name, page_number, pos_x, pos_y, logical);
  } catch (const std::exception& error) {
    section_.keep_typed();
    bound_case_.tell_write_failed(error);
    return;
  }
  _show_tags_if_moved();
}

void PanelTags::on_delete_tag(const QString& tag_id) {
  bound_case_.case_service()->delete_tag(tag_id);
  _show_tags_if_moved();
}

void PanelTags::_show_tags_if_moved() {
  const std::optional<QString>& bound = bound_case_.bound_case_id();
  if (!bound) return;
  if (!shown_case_.snapshot) {
    bound_case_.show_case_changes({QStringLiteral("tags")}, true);
    return;
  }
  // A folder sync's read of the case from before this change is not shown after it.
  ++*shown_case_.case_reads;
  const QString tags_part = QStringLiteral("tags");
  const auto seen = shown_case_.seen_revisions.constFind(tags_part);
  const std::optional<sw::WorkspaceService::CaseTags> read = bound_case_.case_service()->tags_if_moved(
      *bound, seen == shown_case_.seen_revisions.cend() ? std::nullopt : std::optional<qint64>(*seen));
  if (read) {
    shown_case_.snapshot->tags = read->tags;
    shown_case_.snapshot->revisions.insert(tags_part, read->revision);
    shown_case_.seen_revisions.insert(tags_part, read->revision);
    draw_badges(*shown_case_.snapshot, shown_logical_document());
  }
  section_.tell_saved();
}

void PanelTags::on_navigate_tag(const QString& tag_id) {
  const std::optional<sw::Tag> tag = bound_case_.case_service()->get_tag(tag_id);
  if (!tag) return;
  // Another document's page number means nothing in the one shown here.
  if (tag->logical_document_id && tag->logical_document_id != shown_logical_document()) return;
  if (overlay_) overlay_->reveal_tag(*tag);
}
