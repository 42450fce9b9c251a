// Case service: notes, page tags, and keeping tags on their pages when pages change.
#include "smart_workspace/application/workspace_service.h"

namespace sw {

// Stores notes and page tags for a case and renumbers the tags when pages are deleted, inserted,
// moved or saved. The delete, insert and move handlers take page indexes from 0, while tags count
// pages from 1, so each converts before calling the tag repository. For a move, this function
// shifts one entry in a list of the old indexes and reads off old to new numbers: with 4 pages,
// moving 0 to 2 gives the order 1, 2, 0, 3, hence 2→1, 3→2, 1→3 and 4→4. An empty map means
// nothing moved.
QMap<int, int> remap_after_page_move(int page_count, int from_idx, int to_idx) {
  QMap<int, int> map;
  if (page_count <= 0 || from_idx == to_idx) return map;
  QList<int> order;
  order.reserve(page_count);
  for (int k = 0; k < page_count; ++k) order.append(k);
  order.move(from_idx, to_idx);
  for (int position = 0; position < page_count; ++position) map.insert(order[position] + 1, position + 1);
  return map;
}

Note WorkspaceService::add_note(const QString& workspace_id, const QString& content) {
  Note note = notes_.create(workspace_id, content.trimmed());
  _log_activity(workspace_id, ActivityType::NOTE_CREATED, QStringLiteral("Note added"));
  return note;
}

bool WorkspaceService::delete_note(const QString& note_id) { return notes_.remove(note_id); }

// Asking again for the same trimmed name on the same page and document returns the existing tag.
// Its position stays as it was, whatever pos_x and pos_y say, and no activity is logged.
Tag WorkspaceService::add_tag(const QString& workspace_id, const QString& name, int page_number,
                              std::optional<double> pos_x, std::optional<double> pos_y,
                              const std::optional<QString>& logical_document_id) {
  const QString trimmed = name.trimmed();
  if (auto existing = tags_.get_by_name_and_page(workspace_id, trimmed, page_number, logical_document_id))
    return *existing;
  TagOptions options;
  options.logical_document_id = logical_document_id;
  options.page_number = page_number;
  // Each coordinate falls back on its own, so giving only pos_x still takes the default pos_y.
  options.pos_x = pos_x.value_or(DEFAULT_TAG_POS_X);
  options.pos_y = pos_y.value_or(DEFAULT_TAG_POS_Y);
  Tag tag = tags_.create(workspace_id, trimmed, options);
  _log_activity(workspace_id, ActivityType::TAG_CREATED,
                QStringLiteral("Tag created: %1 (page %2)").arg(tag.name).arg(tag.page_number));
  return tag;
}

std::optional<Tag> WorkspaceService::update_tag_position(const QString& tag_id, double pos_x, double pos_y) {
  return tags_.update_position(tag_id, pos_x, pos_y);
}

std::optional<Tag> WorkspaceService::update_tag_scale(const QString& tag_id, double scale) {
  return tags_.update_scale(tag_id, scale);
}

std::optional<Tag> WorkspaceService::get_tag(const QString& tag_id) const { return tags_.get(tag_id); }

bool WorkspaceService::delete_tag(const QString& tag_id) { return tags_.remove(tag_id); }

// Lets a caller poll cheaply: the tags are loaded only when the revision differs from seen. An
// empty seen equals no number, so a first call gets the tags as long as a revision exists.
std::optional<WorkspaceService::CaseTags> WorkspaceService::tags_if_moved(const QString& workspace_id,
                                                                          std::optional<qint64> seen) const {
  const LocalStore::ReadScope reads(store_);
  const QHash<QString, qint64> revisions = workspaces_.change_revisions(workspace_id);
  const auto revision = revisions.constFind(QStringLiteral("tags"));
  // A case with no revision for tags also gives nothing, so the caller cannot tell that apart from
  // unchanged tags.
  if (revision == revisions.cend() || *revision == seen) return std::nullopt;
  return CaseTags{tags_.list_for_workspace(workspace_id), *revision};
}

void WorkspaceService::on_page_deleted(const QString& workspace_id, int page_index) {
  // One transaction: a failure leaves no page without its tags and none doubled.
  tags_.delete_page_and_shift(workspace_id, page_index + 1);
}

// page_index is the page that the new one follows: index 2 is passed on as page 3, with a shift of
// one.
void WorkspaceService::on_page_inserted_after(const QString& workspace_id, int page_index) {
  tags_.shift_page_numbers(workspace_id, page_index + 1, 1);
}

// Both indexes must lie between 0 and page_count - 1, as QList::move requires. The map is handed
// over whole because its steps overlap: applying 1→3 and then 3→2 one by one would put the tags of
// both pages on page 2.
void WorkspaceService::on_pages_reordered(const QString& workspace_id, int from_index, int to_index,
                                          int page_count) {
  const QMap<int, int> map = remap_after_page_move(page_count, from_index, to_index);
  if (!map.isEmpty()) tags_.remap_page_numbers(workspace_id, map);
}

// Unlike the handlers above, this one passes on a logical document id along with the caller's
// ready-made page map.
void WorkspaceService::follow_saved_pages(const QString& workspace_id, int page_count,
                                          const QMap<int, int>& page_map,
                                          const std::optional<QString>& logical_document_id) {
  tags_.follow_page_map(workspace_id, page_count, page_map, logical_document_id);
}

}  // namespace sw
