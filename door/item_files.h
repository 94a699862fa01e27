// The door's three small text files: items in, the page state out.
//
// ReadItems opens `path` through Files, reads items 1 to `count` and closes the file; nothing
// after the last requested item is read, so a huge file costs no more than its first items.
// The item rule:
//   - spaces before an item are skipped;
//   - an item that starts with a double quote runs to the next double quote (commas, spaces and
//     line ends inside belong to it; without a closing quote it runs to the end of the file);
//     what follows the closing quote, up to and including the next comma or line end, is
//     skipped;
//   - any other item runs up to the next comma or line end, which is consumed; spaces at its
//     end are dropped, so "COM1: " reads as "COM1:";
//   - a line end is CR, LF or the pair CR LF; an empty line is an empty item, so in a DOOR.SYS
//     file with no commas or quotes item numbers stay line numbers;
//   - byte 26 (Ctrl-Z) ends the file, as does the real end; the end of the file ends an item,
//     but a file that ends before an item has begun holds no further item.
// Every failure ends the program through FailRunTime(path, reason): a file that cannot be
// opened (reported by Files), too few items ("holds only 3 of the 4 items needed"), an item
// longer than 32767 bytes ("item 2 is longer than 32767 bytes"), a read error.
//
// WritePageState replaces PAGE.DAT with the state word and CR LF (PageStateLine); Files::Replace
// guarantees the old file stays whole if the new one cannot be written. Callers that read the state
// first hold Files::LockForUpdate("PAGE.DAT") across the read and the write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace brellix {

// The longest text the door handles, in bytes.
inline constexpr std::size_t kMaxTextLength = 32767;

std::vector<std::string> ReadItems(Files& files, const std::string& path, std::size_t count);

void WritePageState(Files& files, std::string_view state);

// What WritePageState writes for `state`: the word and CR LF.
std::string PageStateLine(std::string_view state);

}  // namespace brellix
