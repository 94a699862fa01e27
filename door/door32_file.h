// DOOR32.SYS: the drop file of today's BBSes, one value a line.
//
// ParseDoor32 reads the eleven lines the door needs from the file's bytes. Lines end at LF,
// with or without CR before it; the end of the file ends the last line, and a byte 26 (Ctrl-Z)
// ends the file. Spaces around a value are dropped; a value keeps its commas and quotes. The
// lines: 1 comm type (0 local, 1 serial, 2 telnet), 2 the comm or socket handle, 3 the baud
// rate, 6 the caller's real name, 7 the handle (taken when line 6 is empty), 10 the emulation
// (1 to 4 mean ANSI colour), 11 the node number. A file is refused with a reason when it holds
// bytes no text file holds (control bytes other than TAB, CR and LF), is longer than 64 KiB,
// has fewer than 11 lines, or lines 1, 2 or 11 are not whole numbers.
//
// ReadDoor32 reads the file through Files and ends the program through FailRunTime(path,
// reason) when it cannot be opened or is refused. Door32Items serves the door the call as
// DOOR.SYS items (Door32Items::ReadDropItems re-reads the file every time, as the door re-reads
// its drop file at each prompt): item 1 "COM1:" (the caller's line, wherever it is), item 2
// the baud rate, item 10 the caller's name, item 11 the location (DOOR32.SYS has none: empty),
// item 21 "GR" for colour; the rest empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/drop_item_reader.h"
#include "platform/files.h"

namespace brellix {

struct Door32Call {
  int comm_type = 0;
  int handle = -1;
  std::string baud;
  std::string name;
  bool ansi = false;
  int node = 0;
};

// The call, or the reason the bytes are no DOOR32.SYS.
std::variant<Door32Call, std::string> ParseDoor32(std::string_view bytes);

Door32Call ReadDoor32(Files& files, const std::string& path);

// The drop file items the door reads, from `call`; at least `count` of them.
std::vector<std::string> DropItemsFor(const Door32Call& call, std::size_t count);

class Door32Items : public DropItemReader {
 public:
  Door32Items(Files& files, std::string path) : files_(files), path_(std::move(path)) {}

  std::vector<std::string> ReadDropItems(std::size_t count) override {
    return DropItemsFor(ReadDoor32(files_, path_), count);
  }

 private:
  Files& files_;
  std::string path_;
};

}  // namespace brellix
