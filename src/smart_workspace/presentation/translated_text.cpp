/*
 * Turns a lookup failure into visible key text, so callers need no handling.
 */
#include "smart_workspace/presentation/translated_text.h"

namespace sw {

QString translated_text(const Translator& t, const QString& key) {
  if (!t) return key;
  try {
    return t(key);
  } catch (...) {
    return key;
  }
}

}  // namespace sw
