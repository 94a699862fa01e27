// Tune blocks made to order for the DOS tests: settings, banner lines and note records in, the
// raw block bytes out (tag, settings, NoteCount, lines of 80 characters plus "$", records).
// Banner lines are cut or padded with spaces to 80 characters; they are stored only when
// banner_flag is 1, as the player expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tunes/tune_block.h"

namespace brellix {

struct TestTune {
  std::uint8_t banner_flag = 0;
  std::uint8_t abort_flag = 0;
  std::uint8_t repeat_flag = 0;
  std::uint8_t repeat_count = 0;
  std::vector<std::string> banner_lines;
  std::vector<NoteRecord> notes;
};

inline std::vector<std::uint8_t> MakeTuneBlock(const TestTune& tune) {
  std::vector<std::uint8_t> out(kTuneBlockTag.begin(), kTuneBlockTag.end());
  const bool banner = tune.banner_flag == 1;
  out.push_back(tune.banner_flag);
  out.push_back(static_cast<std::uint8_t>(tune.banner_lines.size()));
  out.push_back(tune.abort_flag);
  out.push_back(tune.repeat_flag);
  out.push_back(tune.repeat_count);
  auto word = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  word(static_cast<std::uint16_t>(tune.notes.size()));
  if (banner) {
    for (std::string line : tune.banner_lines) {
      line.resize(80, ' ');
      out.insert(out.end(), line.begin(), line.end());
      out.push_back('$');
    }
  }
  for (const NoteRecord& note : tune.notes) {
    word(note.Divisor);
    word(note.ToneLength);
    word(note.PauseLength);
  }
  return out;
}

}  // namespace brellix
