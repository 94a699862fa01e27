/*
 * Turns the unread tail of the notes file into the page's JSON message and remembers how far it
 * read. Message takes the file's stamp, reads the marker's offset and feeds the file to a
 * NotesReader; MarkRead later writes the offset that Message kept. Changed compares a fresh stamp
 * with the one Message took.
 */
#include "web/notes_feed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "console/console_protocol.h"
#include "door/call_notes.h"
#include "door/notes_report.h"
#include "platform/atomic_replace.h"
#include "platform/door_dir_file.h"
#include "web/json_text.h"

namespace brellix {

NotesFeed::NotesFeed(std::string dir)
    : path_(dir + "/" + kNotesName),
      marker_(dir + "/" + kNotesName + ".seen-" + std::to_string(geteuid())) {}

NotesFeed::Stamp NotesFeed::Now() const {
  struct stat info;
  // A file that cannot be examined gives -1 for both fields, which differs from an empty file's
  // size of 0.
  if (stat(path_.c_str(), &info) != 0) return {};
  return {info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool NotesFeed::Changed() const { return Now() != stamp_; }

std::string NotesFeed::Message() {
  // Taken before the reading, so a note appended meanwhile still makes Changed true.
  stamp_ = Now();
  std::uint64_t seen = 0;
  bool missing = false;
  std::string reason;
  if (const auto text = ReadSmallFile(marker_, 32, missing, reason)) {
    // A marker without a leading number leaves `seen` at 0, and every note counts as unread.
    std::from_chars(text->data(), text->data() + text->size(), seen);
  }
  // A file shorter than the marker's offset cannot be the one it was written for, so reading
  // starts over.
  if (stamp_.size >= 0 && static_cast<std::uint64_t>(stamp_.size) < seen) seen = 0;
  NotesReader reader(kShownNotes, seen);
  ReadInPieces(
      path_,
      [&reader](std::string_view piece) {
        reader.Add(piece);
        return true;
      },
      missing, reason);
  read_to_ = reader.Read();
  std::string notes;
  for (const Note& note : reader.Newest()) {
    std::string lines;
    for (const std::string& line : note.lines) {
      lines += (lines.empty() ? "" : ",") + JsonString(SafeText(line));
    }
    notes += std::string(notes.empty() ? "" : ",") +
             "{\"time\":" + JsonString(SafeText(note.time)) +
             ",\"node\":" + JsonString(SafeText(note.node)) +
             ",\"caller\":" + JsonString(SafeText(note.caller)) +
             ",\"location\":" + JsonString(SafeText(note.location)) +
             ",\"answer\":" + JsonString(SafeText(note.answer)) + ",\"lines\":[" + lines + "]}";
  }
  return "{\"t\":\"notes\",\"unread\":" + std::to_string(reader.Total()) + ",\"notes\":[" + notes +
         "]}";
}

bool NotesFeed::MarkRead() {
  // Nothing has been read, so the marker keeps its offset.
  if (read_to_ == 0) return true;
  return !ReplaceAtomically(marker_, std::to_string(read_to_), 0600);
}

}  // namespace brellix
