/*
 * Follows the emulated speaker from port writes to SDL's audio device, and checks what is left of
 * it when there is no device or no SDL. SdlEnvironment sets the variables that steer SDL, then a
 * SpeakerBeeper, or a PcMachine feeding an SdlSpeaker, makes the sound. The tests judge the
 * outcome by a raw sound file, by captured standard error or by elapsed time. Two more compare the
 * SDL function table loaded at run time with the linked one.
 */
#include "platform/sdl_speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc_machine.h"
#include "platform/sdl_audio.h"
#include "platform/speaker_beeper.h"
#include "testing/speaker_sound.h"

namespace brellix {
namespace {

TEST(SpeakerBeeper, BeepsAQuarterSecondNearEightHundredHertzAndFreesTheDevice) {
  const std::string path = TempPath("beep.raw");
  // SDL's disk driver writes the raw samples to a file instead of playing them, so the test needs
  // no sound card and can count what was played.
  SdlEnvironment environment(
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}, {"SDL_DISKAUDIODELAY", "2"}});
  SpeakerBeeper beeper;
  beeper.Beep();
  const std::vector<std::int16_t> sound = SoundIn(path);
  EXPECT_NEAR(static_cast<double>(sound.size()), SdlSpeaker::kSampleRate / 4, 200);
  // A square wave changes sign twice per period: 800 Hz for a quarter second is 200 periods, so
  // about 400 changes.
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
    // Sound libraries in C write to descriptor 2 themselves, so the capture has to replace the
    // descriptor; redirecting a C++ stream would miss them.
    dup2(capture, 2);
    close(capture);
    {
      SdlSpeaker speaker;
      PcMachine machine(&speaker);
      // 0xB6 selects timer channel 2, low byte then high byte, square wave. The bytes 0x98 and
      // 0x0A make divisor 0x0A98 = 2712, which is 1193180 / 2712 = 440 Hz.
      machine.Out(0x43, 0xB6);
      machine.Out(0x42, 0x98);
      machine.Out(0x42, 0x0A);
      machine.Out(0x61, 3);
      for (int i = 0; i < 30; ++i) machine.Run(1193);
      machine.Silence();
    }
    // Standard error comes back only after the speaker's scope has ended, so messages from closing
    // it are captured too.
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(said, "");
  }
}

TEST(SdlAudio, LoadingTheLibraryFindsTheFunctionsTheProgramLinks) {
  // Equal addresses show that both tables lead to the same loaded copy of the library, and so to
  // the same SDL state.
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
  // 300 steps of 1193 clocks are 357900 clocks, just under 300 ms, so 50 ms is left for running
  // ahead. There is no upper bound, because a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace brellix
