#pragma once
// Plays the reminder chime (a short WAV file). The real player uses Qt
// Multimedia and lives in the ui layer (views/sound_effect_chime_player.h);
// without one the chime is silent.
#include <QString>
#include <mutex>

#include "platform/seam.h"

namespace platform {

class ChimePlayer {
 public:
  virtual ~ChimePlayer() = default;
  // Loads the sound; false when it cannot be played (no file, no audio).
  virtual bool set_source(const QString& wav_path) = 0;
  virtual void set_volume(double volume) = 0;  // 0..1
  // Plays from the start, restarting a chime that is still playing.
  virtual void play() = 0;
};

class NullChimePlayer : public ChimePlayer {
 public:
  bool set_source(const QString&) override { return false; }
  void set_volume(double) override {}
  void play() override {}
};

class RecordingChimePlayer : public ChimePlayer {
 public:
  bool set_source(const QString& wav_path) override {
    std::lock_guard lock(mutex_);
    source_ = wav_path;
    return true;
  }
  void set_volume(double volume) override {
    std::lock_guard lock(mutex_);
    volume_ = volume;
  }
  void play() override {
    std::lock_guard lock(mutex_);
    ++plays_;
  }
  int plays() const {
    std::lock_guard lock(mutex_);
    return plays_;
  }
  QString source() const {
    std::lock_guard lock(mutex_);
    return source_;
  }
  double volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
  }

 private:
  mutable std::mutex mutex_;
  QString source_;
  double volume_ = 1.0;
  int plays_ = 0;
};

template <>
ChimePlayer& Seam<ChimePlayer>::fallback();

inline ChimePlayer& chime_player() { return Seam<ChimePlayer>::get(); }

}  // namespace platform
