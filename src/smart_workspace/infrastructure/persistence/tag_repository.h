#pragma once
// The `tags` table: named badges pinned on pages, kept on their pages when pages are
// deleted, inserted or moved.
#include <QList>
#include <QMap>
#include <optional>

#include "smart_workspace/domain/tag.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct TagOptions {
  int page_number = 1;
  double pos_x = DEFAULT_TAG_POS_X;
  double pos_y = DEFAULT_TAG_POS_Y;
  double scale = DEFAULT_TAG_SCALE;
  std::optional<QString> color = std::nullopt;
  std::optional<QString> logical_document_id = std::nullopt;
};

class TagRepository {
 public:
  explicit TagRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}

  // Trimmed name; position and scale stored as passed. A name already on that page fails
  // with the uniqueness error.
  Tag create(const QString& workspace_id, const QString& name, const TagOptions& options = {}) const;
  const Tag& save(const Tag& tag) const;
  std::optional<Tag> get(const QString& tag_id) const;
  // By page, then by name (plain character order).
  QList<Tag> list_for_workspace(const QString& workspace_id) const;
  bool remove(const QString& tag_id) const;  // "delete"
  // On that document (none: a tag of no document).
  std::optional<Tag> get_by_name_and_page(
      const QString& workspace_id, const QString& name, int page_number,
      const std::optional<QString>& logical_document_id = std::nullopt) const;
  // x and y clamped into 0..1.
  std::optional<Tag> update_position(const QString& tag_id, double x, double y) const;
  // Clamped into MIN_TAG_SCALE..MAX_TAG_SCALE.
  std::optional<Tag> update_scale(const QString& tag_id, double scale) const;
  int delete_for_page(const QString& workspace_id, int page_number) const;
  // Tags after the page move by delta, in one transaction that never trips the
  // (case, name, page) rule half-way.
  int shift_page_numbers(const QString& workspace_id, int after_page_number, int delta) const;
  // The tags of a removed page go and those above it move down one page, all or nothing.
  int delete_page_and_shift(const QString& workspace_id, int page_number) const;
  // Old page -> new page (one-to-one); returns the number of tags on mapped pages.
  int remap_page_numbers(const QString& workspace_id, const QMap<int, int>& page_map) const;
  // Pages 1..page_count of a document went to page_map[page]; the tags of a page
  // missing from the map go. Only the tags of that document and those of no
  // document follow. All or nothing; returns the number of tags deleted or moved.
  int follow_page_map(const QString& workspace_id, int page_count, const QMap<int, int>& page_map,
                      const std::optional<QString>& logical_document_id = std::nullopt) const;

 private:
  LocalStore store_;
};

}  // namespace sw
