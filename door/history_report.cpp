/*
 * Turns page history records into table rows while keeping only the newest pages. Add cuts the
 * bytes into lines, Line changes the rows according to each record's event, and Table formats
 * them. A page is known by a running number that stays the same when older rows leave: rows_[i] is
 * page first_ + i. waiting_ refers to pages by that number, so a page must leave its node's queues
 * when its row goes.
 */
#include "door/history_report.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace brellix {
namespace {

// Line reads field 0 as the time, 1 as the node, 2 as the event, 3 as the caller and 5 as the
// page's answer or the chat's seconds.
constexpr std::size_t kFields = 6;

// The six fields of a record line, or false when it has another number of fields.
bool SplitRecord(std::string_view line, std::string_view (&fields)[kFields]) {
  std::size_t field = 0;
  for (std::size_t at = 0;; ++field) {
    // Checked before the write below, so a seventh field never lands outside the array.
    if (field == kFields) return false;
    const std::size_t tab = line.find('\t', at);
    fields[field] = line.substr(at, tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return field + 1 == kFields;
}

std::optional<std::time_t> ParseTime(std::string_view text) {
  const std::string copy(text);
  std::tm parts = {};
  const char* end = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S%z", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // Read before timegm, which may change `parts`. timegm takes the clock time as UTC, so 12:00 at
  // +0200 less 7200 seconds gives 10:00 UTC.
  const long offset = parts.tm_gmtoff;
  return timegm(&parts) - offset;
}

// Minutes are not folded into hours: 125 gives "2:05" and 3725 gives "62:05".
std::string Duration(std::time_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

PageTableReader::PageTableReader(std::size_t count) : count_(count) {}

void PageTableReader::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Tested before anything is appended, so partial_ never grows past the limit.
    if (!overlong_ && partial_.size() + piece.size() > kMaxRecordBytes) {
      overlong_ = true;
      partial_.clear();
    }
    if (end == std::string_view::npos) {
      if (!overlong_) partial_.append(piece);
      return;
    }
    if (!overlong_) {
      if (partial_.empty()) {
        Line(piece);
      } else {
        partial_.append(piece);
        Line(partial_);
        partial_.clear();
      }
    }
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
}

PageTableReader::Row* PageTableReader::Kept(std::size_t page) {
  return page < first_ ? nullptr : &rows_[page - first_];
}

void PageTableReader::Forget(const std::string& node) { waiting_.erase(node); }

void PageTableReader::Line(std::string_view line) {
  std::string_view fields[kFields];
  if (!SplitRecord(line, fields)) return;
  const std::string_view event = fields[2];
  const std::string node(fields[1]);
  if (event == "call" || event == "end") {
    // The call is over for its pages: rows still unanswered keep "no", and a later chat cannot
    // reach them.
    Forget(node);
  } else if (event == "page") {
    any_page_ = true;
    // any_page_ is already set, so a count of 0 gives the heading alone, without "(no pages yet)".
    if (count_ == 0) return;
    rows_.push_back({std::string(fields[0]), node, std::string(fields[3]), std::string(fields[5])});
    waiting_[node].unanswered.push_back(first_ + rows_.size() - 1);
    if (rows_.size() > count_) {
      // The oldest page leaves the table: it is the oldest its node waits for, too.
      auto found = waiting_.find(rows_.front().node);
      if (found != waiting_.end()) {
        for (auto* pages : {&found->second.unanswered, &found->second.in_chat}) {
          // Numbers are queued in rising order, so the page that leaves can only be at the front.
          if (!pages->empty() && pages->front() == first_) pages->pop_front();
        }
        if (found->second.unanswered.empty() && found->second.in_chat.empty()) {
          waiting_.erase(found);
        }
      }
      rows_.pop_front();
      ++first_;
    }
  } else if (event == "chat") {
    auto found = waiting_.find(node);
    if (found == waiting_.end()) return;
    Waiting& waiting = found->second;
    const std::optional<std::time_t> when = ParseTime(fields[0]);
    for (std::size_t page : waiting.unanswered) {
      Row& row = *Kept(page);
      const std::optional<std::time_t> paged = ParseTime(row.time);
      row.answered = paged && when ? Duration(*when - *paged) : "?";
      row.chat = "...";
      row.chat_time = std::string(fields[0]);
    }
    // Moved so that the next chat does not answer these pages again, while chat-end can still find
    // them.
    waiting.in_chat = std::move(waiting.unanswered);
    waiting.unanswered.clear();
    if (waiting.in_chat.empty()) waiting_.erase(found);
  } else if (event == "chat-end") {
    auto found = waiting_.find(node);
    if (found == waiting_.end()) return;
    const std::string detail(fields[5]);
    char* stop = nullptr;
    const long long seconds = std::strtoll(detail.c_str(), &stop, 10);
    // Digits must fill the whole field; otherwise the length is shown as "?".
    const bool valid = stop != nullptr && *stop == '\0' && !detail.empty();
    for (std::size_t page : found->second.in_chat) {
      Kept(page)->chat = valid ? Duration(static_cast<std::time_t>(seconds)) : "?";
    }
    found->second.in_chat.clear();
    if (found->second.unanswered.empty()) waiting_.erase(found);
  }
}

std::string PageTableReader::Table() {
  // A line without LF is taken as finished here, so calling this in the middle of a record would
  // split it.
  if (!overlong_ && !partial_.empty()) Line(partial_);
  partial_.clear();
  overlong_ = false;
  std::string table =
      "TIME                 NODE  CALLER                    ANSWER  ANSWERED  CHAT\n";
  for (const Row& row : rows_) {
    // 19 characters hold the date and time without the offset.
    std::string time = row.time.substr(0, 19);
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    char line[256];
    std::snprintf(line, sizeof line, "%-19.19s  %4.4s  %-24.24s  %-6.6s  %-8.8s  %s\n",
                  time.c_str(), row.node.c_str(), row.caller.c_str(), row.answer.c_str(),
                  row.answered.c_str(), row.chat.c_str());
    table += line;
  }
  if (!any_page_) table += "(no pages yet)\n";
  return table;
}

std::vector<PageTableReader::AnsweringChat> PageTableReader::AnsweringChats() const {
  std::vector<AnsweringChat> chats;
  for (const Row& row : rows_) chats.push_back({row.node, row.chat_time});
  return chats;
}

std::string PageTable(std::string_view history, std::size_t count) {
  PageTableReader reader(count);
  reader.Add(history);
  return reader.Table();
}

}  // namespace brellix
