#include "views/sound_effect_chime_player.h"

#include <QFileInfo>
#include <QUrl>

namespace views {

SoundEffectChimePlayer::SoundEffectChimePlayer() = default;
SoundEffectChimePlayer::~SoundEffectChimePlayer() = default;

bool SoundEffectChimePlayer::set_source(const QString& wav_path) {
  if (!QFileInfo(wav_path).isFile()) {
    effect_.reset();
    return false;
  }
  if (!effect_) {
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setVolume(static_cast<float>(volume_));
  }
  effect_->setSource(QUrl::fromLocalFile(wav_path));
  return true;
}

void SoundEffectChimePlayer::set_volume(double volume) {
  volume_ = volume;
  if (effect_) effect_->setVolume(static_cast<float>(volume));
}

void SoundEffectChimePlayer::play() {
  if (!effect_) return;
  if (effect_->isPlaying()) effect_->stop();
  effect_->play();
}

}  // namespace views
