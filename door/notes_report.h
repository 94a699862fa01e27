// The notes callers left (call_notes.h) as a listing for the SysOp.
//
// NotesReader takes calldoor.notes's bytes in file order, in pieces of any size, and Listing()
// gives the last `count` notes that begin at or after byte `from` of the file, newest first: a
// heading line per note (time, node, caller, location, the answer paged with) and each line of
// the note indented below it; "(no notes)" when there is none. Lines that are no record, and
// any longer than kMaxRecordBytes, are skipped; a last line without its LF is not a record yet
// (a door may be writing it). It keeps only `count` notes, so its memory never depends on the
// file's length. The fields are shown as written; whoever prints the listing makes it safe for
// a terminal.
//
// Read() is the offset just after the last whole record: where a reader who has been shown
// every note up to here starts next time. ShownFrom(offset) says whether every note that begins
// at or after `offset` (and at or after `from`) is in the listing, none left out for `count`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/call_notes.h"

namespace brellix {

class NotesReader {
 public:
  static constexpr std::size_t kMaxRecordBytes = 256 * 1024;

  NotesReader(std::size_t count, std::uint64_t from);

  void Add(std::string_view bytes);
  std::string Listing() const;
  std::uint64_t Read() const { return read_; }
  // The listed notes, newest first, and how many notes begin at or after `from` (those left out
  // for `count` included).
  std::vector<Note> Newest() const;
  std::size_t Total() const { return total_; }
  bool ShownFrom(std::uint64_t offset) const { return !left_out_ || last_left_out_ < offset; }

 private:
  void Line(std::string_view line, std::uint64_t start);

  std::size_t count_;
  std::uint64_t from_;
  std::uint64_t at_ = 0;    // the file offset of the next byte added
  std::uint64_t read_ = 0;  // the offset after the last whole line
  std::string partial_;
  std::uint64_t partial_start_ = 0;
  bool overlong_ = false;
  bool left_out_ = false;
  std::size_t total_ = 0;
  std::uint64_t last_left_out_ = 0;                   // where the newest note left out begins
  std::deque<std::pair<std::uint64_t, Note>> notes_;  // with where each begins, oldest first
};

}  // namespace brellix
