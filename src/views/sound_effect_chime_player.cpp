#include "views/sound_effect_chime_player.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace views {

SoundEffectChimePlayer::SoundEffectChimePlayer() = default;
// The player lives in a static: by the time it is destroyed the multimedia
// library's own statics may be gone, and deleting the sound effect then crashes
// the process on its way out. The effect goes with the application object
// instead, and one still held at exit is left to the operating system. That
// includes an exit() with the application object still alive, as when the
// display goes away and the platform ends the process.
SoundEffectChimePlayer::~SoundEffectChimePlayer() { (void)effect_.release(); }

bool SoundEffectChimePlayer::set_source(const QString& wav_path) {
  if (!QFileInfo(wav_path).isFile()) {
    effect_.reset();
    return false;
  }
  if (!effect_) {
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setVolume(static_cast<float>(volume_));
    if (QCoreApplication* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { effect_.reset(); });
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
