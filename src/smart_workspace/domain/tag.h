#pragma once
// A named badge pinned on a page of a case's document.
#include <QString>
#include <QtGlobal>
#include <optional>

#include "smart_workspace/domain/ids.h"

namespace sw {

inline constexpr double DEFAULT_TAG_POS_X = 0.5;
inline constexpr double DEFAULT_TAG_POS_Y = 0.45;
inline constexpr double DEFAULT_TAG_SCALE = 1.0;
inline constexpr double MIN_TAG_SCALE = 0.4;
inline constexpr double MAX_TAG_SCALE = 2.5;

struct Tag {
  QString tag_id;
  QString workspace_id;
  QString name;
  int page_number = 1;               // counted from 1
  double pos_x = DEFAULT_TAG_POS_X;  // fraction of the page width from the left edge
  double pos_y = DEFAULT_TAG_POS_Y;  // fraction of the page height from the top edge
  double scale = DEFAULT_TAG_SCALE;
  std::optional<QString> color;
  UtcTime created_at = utc_now();
  // The case's document it is placed on; none for tags kept before documents
  // were told apart, which show on every document of the case.
  std::optional<QString> logical_document_id;
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::Tag, Q_RELOCATABLE_TYPE);
