// The sound of each page answer, made once when the web console starts.
//
// RenderPageSounds gives a WAV file (16-bit mono, kPageSoundRate) for each answer that makes the
// door ring: "1", "3", "4" and "5" are the tune programs SONGA.EXE, SONGB.EXE, SONGC.EXE and
// SONGD.EXE of the door directory (found whatever their letter case), rendered by the project's
// own tune renderer as the PC speaker would play them; "2" is the door's eighteen beeps (800 Hz,
// a quarter second each, 50 ms apart). A tune program that is missing or holds no tune gives no
// sound for its answer and a line in `problems`; nothing is ever written to disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brellix {

inline constexpr int kPageSoundRate = 22050;

using PageSounds = std::map<std::string, std::vector<std::uint8_t>>;

PageSounds RenderPageSounds(const std::string& dir, std::vector<std::string>& problems);

}  // namespace brellix
