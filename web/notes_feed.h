// NotesFeed: the callers' notes (calldoor.notes, door/call_notes.h) as the web console's page
// shows them: those this account has not been shown yet, with their count.
//
// Message() reads the notes and gives the page's message
//   {"t":"notes","unread":N,"notes":[{"time":..,"node":..,"caller":..,"location":..,
//    "answer":..,"lines":[..]}, ...]}
// with the last kShownNotes unread notes, newest first, every field passed through SafeText.
// Unread means after the offset in this account's marker beside the notes
// (calldoor.notes.seen-UID, the one brellix-console --notes keeps too). MarkRead() moves the
// marker to the end of what the last Message() read, so a note that came after it stays unread;
// false when the marker cannot be written. Changed() says whether the notes file's size or time
// differ from the last Message()'s. Nothing here writes the notes file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace brellix {

class NotesFeed {
 public:
  static constexpr std::size_t kShownNotes = 20;

  explicit NotesFeed(std::string dir);

  bool Changed() const;
  std::string Message();
  bool MarkRead();

 private:
  struct Stamp {
    off_t size = -1;
    std::int64_t modified = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Now() const;

  std::string path_;
  std::string marker_;
  Stamp stamp_;
  std::uint64_t read_to_ = 0;
};

}  // namespace brellix
