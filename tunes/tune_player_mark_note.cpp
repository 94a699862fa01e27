// The tune player's mark (tune_player_mark.h), as an ELF note section of the tuneplayer
// executable: linked into tuneplayer alone, kept by the linker (used, retain) and by strip
// (a note section is part of the program).
#include <cstdint>

#include "tunes/tune_player_mark.h"

namespace {

struct TunePlayerNote {
  std::uint32_t name_size = 8;
  std::uint32_t description_size = 4;
  std::uint32_t type = brellix::kTunePlayerNoteType;
  char name[8] = {'B', 'r', 'e', 'l', 'l', 'i', 'x', '\0'};
  std::uint32_t description = brellix::kTunePlayerNoteType;
};

[[gnu::used, gnu::retain,
  gnu::section(".note.brellix.tune-player")]] alignas(4) const TunePlayerNote kNote;

}  // namespace
