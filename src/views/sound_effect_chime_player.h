/*
 * Plays one chime sound from a wav file; the volume is kept apart from the effect, so one set
 * before any source still applies to it later.
 */
#pragma once
// The reminder chime through Qt Multimedia (QSoundEffect).
#include <QSoundEffect>
#include <memory>

#include "platform/chime_player.h"

namespace views {

class SoundEffectChimePlayer : public platform::ChimePlayer {
 public:
  SoundEffectChimePlayer();
  ~SoundEffectChimePlayer() override;
  bool set_source(const QString& wav_path) override;
  void set_volume(double volume) override;
  void play() override;

 private:
  std::unique_ptr<QSoundEffect> effect_;
  double volume_ = 1.0;
};

}  // namespace views
