/*
 * Hands the prompter and chime seams pointers to function-local statics, which outlive the call,
 * then puts the focus-return filter on the application.
 */
#include "views/desktop_seams.h"

#include "platform/chime_player.h"
#include "platform/prompter.h"
#include "views/dialog_focus_return.h"
#include "views/dialogs/widget_prompter.h"
#include "views/sound_effect_chime_player.h"

namespace views {

void install_desktop_seams() {
  static WidgetPrompter prompter;
  static SoundEffectChimePlayer chime;
  platform::Seam<platform::Prompter>::install(&prompter);
  platform::Seam<platform::ChimePlayer>::install(&chime);
  install_dialog_focus_return();
}

}  // namespace views
