// CallNotes: the notes callers leave the SysOp (calldoor --leave-note), calldoor.notes in the
// door directory, one record per note, so a SysOp who was away reads them later
// (brellix-console --notes, the web console) and a script can too.
//
// A record is one line of tab-separated fields ending in LF:
//
//   TIME  NODE  CALLER  LOCATION  ANSWER  LINE1 [LINE2 ... LINE10]
//
// TIME is local time as 2026-12-24T14:52:03+0100, NODE the node, CALLER and LOCATION the drop
// file's, ANSWER the menu answer the caller paged with, then the note's lines as typed. Every
// byte below 32 and byte 127 is written as '?' (RecordText), so an escape is never stored and a
// record keeps its fields and its line.
//
// NoteLeft appends the record with one write through the door directory's opener as a record
// file (AppendWhole: made 0640 where the group shares the directory, else 0600; never through a
// link, never to a file with other names or of another account): records of doors writing at
// once never mix, and a record is there whole or not at all. A note that cannot be kept is said in
// `log`.
//
// ParseNote reads one record line back (without its LF): nullopt for a line that is not one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_observer.h"

namespace brellix {

inline constexpr const char* kNotesName = "calldoor.notes";

struct Note {
  std::string time;  // as written
  std::string node;
  std::string caller;
  std::string location;
  std::string answer;
  std::vector<std::string> lines;
};

std::optional<Note> ParseNote(std::string_view line);

class CallNotes : public DoorObserver {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  CallNotes(std::string path, int node, std::function<void(const std::string&)> log,
            Clock clock = std::chrono::system_clock::now);

  void AtMenu(const CallerInfo&) override {}
  void Paged(const CallerInfo&, const std::string&) override {}
  void InChat(const CallerInfo&) override {}
  void NoteLeft(const CallerInfo& caller, const std::string& answer,
                const std::vector<std::string>& lines) override;

 private:
  std::string path_;
  int node_;
  std::function<void(const std::string&)> log_;
  Clock clock_;
};

}  // namespace brellix
