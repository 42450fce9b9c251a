/*
 * Supplies the seam's fallback: one shared silent player, built on first use.
 */
#include "platform/chime_player.h"

namespace platform {

template <>
ChimePlayer& Seam<ChimePlayer>::fallback() {
  static NullChimePlayer player;
  return player;
}

}  // namespace platform
