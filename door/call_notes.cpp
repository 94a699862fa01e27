/*
 * Turns a caller's note into one tab-separated line of the notes file, and such a line back into a
 * Note. NoteLeft passes each text through RecordText before it adds the separators, so ParseNote
 * can split at every tab and needs no unescaping; the replaced bytes do not come back.
 */
#include "door/call_notes.h"

#include <utility>

#include "door/record_text.h"
#include "platform/door_dir_file.h"

namespace brellix {
namespace {

constexpr std::size_t kFixedFields = 5;

}  // namespace

std::optional<Note> ParseNote(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    // For the last field tab is npos, and substr cuts the oversized count at the end of the line.
    fields.emplace_back(line.substr(at, tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  // A note has at least one line after the fixed fields, so five fields or fewer are refused.
  if (fields.size() <= kFixedFields) return std::nullopt;
  Note note{fields[0], fields[1], fields[2], fields[3], fields[4], {}};
  note.lines.assign(fields.begin() + kFixedFields, fields.end());
  return note;
}

CallNotes::CallNotes(std::string path, int node, std::function<void(const std::string&)> log,
                     Clock clock)
    : path_(std::move(path)), node_(node), log_(std::move(log)), clock_(std::move(clock)) {}

void CallNotes::NoteLeft(const CallerInfo& caller, const std::string& answer,
                         const std::vector<std::string>& lines) {
  std::string record = LocalTime(clock_(), "%Y-%m-%dT%H:%M:%S%z") + '\t' + std::to_string(node_) +
                       '\t' + RecordText(caller.name) + '\t' + RecordText(caller.location) + '\t' +
                       RecordText(answer);
  for (const std::string& line : lines) record += '\t' + RecordText(line);
  record += '\n';
  if (!AppendWhole(path_, record)) {
    log_(path_ + ": the note of " + RecordText(caller.name) +
         " could not be kept (not a regular file of this account, or not writable)");
  }
}

}  // namespace brellix
