// Hearing the speaker in a test: the sign changes of a wave (two per period of a tone), and the
// samples SDL's disk audio driver writes to a file, for tests that play through a real SdlSpeaker.
//
// SdlEnvironment sets SDL's environment (SDL_AUDIODRIVER, SDL_DISKAUDIOFILE ...) for one test
// and puts every variable back as it was when it goes. SoundIn leaves out the silence the disk
// driver fills in while the queue is empty, so what it returns is what the speaker played.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brellix {

// Sign changes between samples `from` and `to`, zeros skipped.
inline int SignChanges(const std::vector<std::int16_t>& samples, std::size_t from = 0,
                       std::size_t to = SIZE_MAX) {
  int changes = 0;
  int last = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
    const int sign = (samples[i] > 0) - (samples[i] < 0);
    if (sign != 0 && last != 0 && sign != last) ++changes;
    if (sign != 0) last = sign;
  }
  return changes;
}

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

inline std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/brellix_" + name + "_" + std::to_string(getpid());
}

inline std::vector<std::int16_t> SoundIn(const std::string& path) {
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

}  // namespace brellix
