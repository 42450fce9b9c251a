#pragma once
// The translation call of the panel and its windows, which tolerates a missing or
// failing translator.
#include <QString>

#include "smart_workspace/domain/translator.h"

namespace sw {

// t(key), or the key itself without a translator or when the translator throws.
QString translated_text(const Translator& t, const QString& key);

}  // namespace sw
