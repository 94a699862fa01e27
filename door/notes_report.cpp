/*
 * Cuts a byte stream into lines, turns the lines that parse into notes and renders the kept ones
 * as text. Add carries an unfinished line over to the next call and passes each whole line, with
 * its file offset, to Line, which filters, counts and trims. Newest and Listing walk the same
 * deque backwards, so they agree on order.
 */
#include "door/notes_report.h"

namespace brellix {

NotesReader::NotesReader(std::size_t count, std::uint64_t from) : count_(count), from_(from) {}

void NotesReader::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Only a fresh line sets its start; while an overlong one is being dropped, partial_ is empty
    // too, so the flag has to be tested as well.
    if (partial_.empty() && !overlong_) partial_start_ = at_;
    if (!overlong_ && partial_.size() + piece.size() > kMaxRecordBytes) {
      overlong_ = true;
      partial_.clear();
    }
    if (end == std::string_view::npos) {
      if (!overlong_) partial_.append(piece);
      at_ += piece.size();
      return;
    }
    if (!overlong_) {
      partial_.append(piece);
      Line(partial_, partial_start_);
      partial_.clear();
    }
    overlong_ = false;
    at_ += end + 1;
    // Skipped lines advance this too, so a resumed read does not meet them again.
    read_ = at_;
    bytes.remove_prefix(end + 1);
  }
}

void NotesReader::Line(std::string_view line, std::uint64_t start) {
  if (start < from_) return;
  std::optional<Note> note = ParseNote(line);
  if (!note) return;
  ++total_;
  notes_.emplace_back(start, std::move(*note));
  // Trimming after the append makes a count of 0 work: the note is counted in total_, then dropped
  // at once.
  if (notes_.size() > count_) {
    left_out_ = true;
    last_left_out_ = notes_.front().first;
    notes_.pop_front();
  }
}

std::vector<Note> NotesReader::Newest() const {
  std::vector<Note> newest;
  for (auto kept = notes_.rbegin(); kept != notes_.rend(); ++kept) newest.push_back(kept->second);
  return newest;
}

std::string NotesReader::Listing() const {
  if (notes_.empty()) return "(no notes)\n";
  std::string listing;
  for (auto kept = notes_.rbegin(); kept != notes_.rend(); ++kept) {
    const Note* note = &kept->second;
    // Cuts the zone off: "2026-12-24T10:00:00+0100" becomes "2026-12-24 10:00:00".
    std::string time = note->time.substr(0, 19);
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    listing += time + "  node " + note->node + "  " + note->caller;
    if (!note->location.empty()) listing += " (" + note->location + ")";
    listing += "  paged with " + note->answer + "\n";
    for (const std::string& line : note->lines) listing += "    " + line + "\n";
  }
  return listing;
}

}  // namespace brellix
