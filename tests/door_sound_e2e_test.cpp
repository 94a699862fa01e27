// The door's sound is loaded when it first sounds: a door waiting at the prompt has no sound
// library mapped, and after menu answer 2 the beeps reach the sound device all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

// Names of the shared objects mapped into `pid` that belong to sound (SDL2 and what it brings:
// ALSA, PulseAudio, libsndfile).
std::vector<std::string> SoundLibrariesMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    for (const char* sound : {"libSDL2", "libasound", "libpulse", "libsndfile"}) {
      if (name.starts_with(sound) && (found.empty() || found.back() != name)) {
        found.push_back(name);
      }
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

// Samples SDL's disk driver wrote that are not silence.
int SoundingSamples(const std::string& raw) {
  int sounding = 0;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, raw.data() + i, 2);
    sounding += sample != 0;
  }
  return sounding;
}

class DoorSound : public DoorRun {};

TEST_F(DoorSound, NoSoundLibraryAtThePromptAndTheBeepsStillSound) {
  LayOutDoor(h, "YES");
  // Each beep opens the device afresh, and SDL's disk driver starts its file anew: the file
  // holds the last of the beeps.
  h.SetEnvironment("SDL_AUDIODRIVER", "disk");
  h.SetEnvironment("SDL_DISKAUDIOFILE", h.dir() + "/beeps.raw");
  h.SetEnvironment("SDL_DISKAUDIODELAY", "2");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  ASSERT_TRUE(h.WaitUntilWaiting());
  EXPECT_EQ(Joined(SoundLibrariesMapped(h.pid())), "") << "mapped before any sound";
  EXPECT_FALSE(h.ReadFile("beeps.raw").has_value()) << "no sound device opened";

  ASSERT_TRUE(h.SendKeys("2"));
  ASSERT_TRUE(h.ExpectCaller("2"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  const std::size_t mark = h.CallerOutput().size();
  ASSERT_TRUE(h.SendKeys("\r"));
  // Eighteen beeps take a few seconds.
  ASSERT_TRUE(h.ExpectCaller(kPrompt, milliseconds(20000)));
  EXPECT_EQ(h.CallerOutput().substr(mark),
            "\r\n\fPlease wait.... I am now beeping the SysOp....\f" + PlainMenuBytes());
  ASSERT_TRUE(h.WaitUntilWaiting());
  EXPECT_NE(Joined(SoundLibrariesMapped(h.pid())).find("libSDL2"), std::string::npos)
      << "SDL2 loaded for the beeps";
  const std::optional<std::string> raw = h.ReadFile("beeps.raw");
  ASSERT_TRUE(raw.has_value()) << "the beeps never reached the sound device";
  EXPECT_NEAR(SoundingSamples(*raw), 48000 / 4, 200) << "a quarter second of tone";

  ASSERT_TRUE(h.SendCaller("6"));
  ASSERT_TRUE(h.ExpectCaller("6"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("\r"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

}  // namespace
}  // namespace brellix::e2e
