#pragma once
#include <QString>
#include <QtGlobal>

#include "smart_workspace/domain/ids.h"

namespace sw {

struct Note {
  QString note_id;
  QString workspace_id;
  QString content;
  UtcTime created_at = utc_now();
  UtcTime updated_at = utc_now();
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::Note, Q_RELOCATABLE_TYPE);
