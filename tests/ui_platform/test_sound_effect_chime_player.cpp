#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "views/sound_effect_chime_player.h"

namespace {

// A short silent PCM wave file.
void write_wave(const QString& path) {
  const quint32 samples = 800;
  QByteArray data;
  auto u32 = [&](quint32 v) {
    for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](quint16 v) {
    data.append(char(v & 0xff));
    data.append(char(v >> 8));
  };
  data.append("RIFF");
  u32(36 + samples * 2);
  data.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  data.append("data");
  u32(samples * 2);
  data.append(QByteArray(int(samples * 2), '\0'));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// The desktop keeps its chime player in a static. When the display goes away the
// platform ends the process with exit() while the application object still
// lives; the player is then destroyed after the multimedia library's own
// statics, and must not hand its sound effect back to them.
TEST(SoundEffectChimePlayerDeathTest, AnExitWithTheApplicationAliveEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static views::SoundEffectChimePlayer chime;
        QTemporaryDir dir;
        const QString wave = dir.filePath(QStringLiteral("chime.wav"));
        write_wave(wave);
        if (!chime.set_source(wave)) std::_Exit(2);
        QTest::qWait(300);  // the sample loads in the background
        dir.remove();
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
