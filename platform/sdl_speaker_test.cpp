#include "platform/sdl_speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "platform/speaker_beeper.h"
#include "tunes/silent_console_platform.h"
#include "tunes/test_block.h"
#include "tunes/tune_player.h"

namespace brellix {
namespace {

// Sets SDL's environment for one test and puts it back after.
class SdlEnvironment {
 public:
  explicit SdlEnvironment(std::vector<std::pair<std::string, std::string>> settings) {
    for (auto& [name, value] : settings) {
      const char* old = std::getenv(name.c_str());
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~SdlEnvironment() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/brellix_" + name + "_" + std::to_string(getpid());
}

// The samples SDL's disk driver wrote, without the silence it fills in while the queue is empty.
std::vector<std::int16_t> SoundIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> sound;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, raw.data() + i, 2);
    if (sample != 0) sound.push_back(sample);
  }
  return sound;
}

int SignChanges(const std::vector<std::int16_t>& samples) {
  int changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    changes += (samples[i] > 0) != (samples[i - 1] > 0);
  return changes;
}

TEST(SdlSpeaker, ATuneReachesTheSoundDeviceAtItsPitches) {
  const std::string path = TempPath("tune.raw");
  std::uint64_t tone_clocks[2] = {};
  {
    SdlEnvironment environment(
        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}, {"SDL_DISKAUDIODELAY", "2"}});
    SdlSpeaker speaker;
    ASSERT_TRUE(speaker.has_device());
    PcMachine machine(&speaker);
    SilentConsolePlatform platform(machine);
    const std::vector<std::uint8_t> bytes =
        testing_blocks::BuildBlock({.notes = {{2712, 200, 30}, {1356, 200, 30}}});
    const TuneBlock block = *ParseTuneBlock(bytes);
    TunePlayer player(block, platform);
    EXPECT_THROW(player.PlayTune(), PlayEnded);
    tone_clocks[0] = 1192 * 110 + 200 * player.UnitCount;  // calibration, then the first tone
    tone_clocks[1] = 200 * player.UnitCount;
    speaker.Drain();
  }
  const std::vector<std::int16_t> sound = SoundIn(path);
  std::remove(path.c_str());
  const double seconds = static_cast<double>(tone_clocks[0] + tone_clocks[1]) / kTimerClockHz;
  EXPECT_NEAR(static_cast<double>(sound.size()), seconds * SdlSpeaker::kSampleRate,
              0.02 * seconds * SdlSpeaker::kSampleRate);
  const double crossings = 2.0 * (440.0 * tone_clocks[0] + 880.0 * tone_clocks[1]) / kTimerClockHz;
  EXPECT_NEAR(SignChanges(sound), crossings, 0.03 * crossings);
}

TEST(SpeakerBeeper, BeepsAQuarterSecondNearEightHundredHertzAndFreesTheDevice) {
  const std::string path = TempPath("beep.raw");
  SdlEnvironment environment(
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}, {"SDL_DISKAUDIODELAY", "2"}});
  SpeakerBeeper beeper;
  beeper.Beep();
  const std::vector<std::int16_t> sound = SoundIn(path);
  EXPECT_NEAR(static_cast<double>(sound.size()), SdlSpeaker::kSampleRate / 4, 200);
  EXPECT_NEAR(SignChanges(sound), 2 * 800 / 4, 6);
  {
    SdlSpeaker next;  // the device is free for the tune program that follows
    EXPECT_TRUE(next.has_device());
  }
  std::remove(path.c_str());
}

TEST(SdlSpeaker, NoSoundDeviceMeansSilenceWithNothingOnStandardError) {
  for (const char* driver : {"no-such-driver", "alsa", "pulseaudio"}) {
    SCOPED_TRACE(driver);
    SdlEnvironment environment({{"SDL_AUDIODRIVER", driver}, {"AUDIODEV", "no-such-card"}});
    const std::string path = TempPath("stderr");
    const int saved = dup(2);
    const int capture = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    close(capture);
    {
      SdlSpeaker speaker;
      PcMachine machine(&speaker);
      machine.Out(0x43, 0xB6);
      machine.Out(0x42, 0x98);
      machine.Out(0x42, 0x0A);
      machine.Out(0x61, 3);
      for (int i = 0; i < 30; ++i) machine.Run(1193);
      machine.Silence();
    }
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(said, "");
  }
}

TEST(SdlAudio, LoadingTheLibraryFindsTheFunctionsTheProgramLinks) {
  const std::optional<SdlAudio> opened = OpenSdlAudio(kSdlLibrary);
  ASSERT_TRUE(opened.has_value());
  const SdlAudio* linked = LinkedSdlAudio();
  EXPECT_EQ(opened->LogSetOutputFunction, linked->LogSetOutputFunction);
  EXPECT_EQ(opened->InitSubSystem, linked->InitSubSystem);
  EXPECT_EQ(opened->QuitSubSystem, linked->QuitSubSystem);
  EXPECT_EQ(opened->OpenAudioDevice, linked->OpenAudioDevice);
  EXPECT_EQ(opened->PauseAudioDevice, linked->PauseAudioDevice);
  EXPECT_EQ(opened->QueueAudio, linked->QueueAudio);
  EXPECT_EQ(opened->GetQueuedAudioSize, linked->GetQueuedAudioSize);
  EXPECT_EQ(opened->ClearQueuedAudio, linked->ClearQueuedAudio);
  EXPECT_EQ(opened->CloseAudioDevice, linked->CloseAudioDevice);
  const SdlAudio* loaded = LoadSdlAudio();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->QueueAudio, linked->QueueAudio);
  EXPECT_EQ(LoadSdlAudio(), loaded) << "loaded once, kept";
}

TEST(SdlAudio, AMissingLibraryIsNoTable) {
  EXPECT_FALSE(OpenSdlAudio("libbrellix-no-such-library.so.0").has_value());
}

// A machine without SDL2: the tone takes its time all the same (at least its length, less the
// little the speaker may run ahead), silently.
TEST(SdlSpeaker, WithoutSdlATuneKeepsRealTimeSilently) {
  const auto start = std::chrono::steady_clock::now();
  {
    SdlSpeaker speaker(nullptr);
    EXPECT_FALSE(speaker.has_device());
    PcMachine machine(&speaker);
    machine.Out(0x43, 0xB6);
    machine.Out(0x42, 0x98);
    machine.Out(0x42, 0x0A);
    machine.Out(0x61, 3);
    for (int i = 0; i < 300; ++i) machine.Run(1193);  // 0.3 s
    machine.Silence();
    speaker.Drain();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace brellix
