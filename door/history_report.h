// The pages of a page history (call_history.h) as a table for the SysOp.
//
// PageTableReader takes the history's bytes in file order, in pieces of any size (a record may
// span two pieces), and Table() gives the last `count` pages, one row each: the time, the node,
// the caller, the menu answer, how long after the page the SysOp began a chat on that node in
// the same call ("no" when nobody did), and that chat's length (m:ss; "-" without a chat, "..."
// while it still runs). A chat answers every page of the call made before it that no chat
// answered yet. Lines that are not records are skipped, and so is any line longer than
// kMaxRecordBytes. It keeps only the last `count` pages and what they still wait for, so its
// memory depends on `count`, never on the history's length. The caller's name is shown as it
// was recorded; whoever prints the table makes it safe for a terminal. AnsweringChats gives, for
// each page row of the last Table() in its order, the node and the time (as written) of the
// chat that answered it, "" for a page no chat answered: where a kept chat may be found.
//
// PageTable is the same over a whole history held in memory.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

class PageTableReader {
 public:
  static constexpr std::size_t kMaxRecordBytes = 256 * 1024;

  explicit PageTableReader(std::size_t count);

  void Add(std::string_view bytes);
  // The table of what was added; a last line without LF counts as a record.
  std::string Table();

  struct AnsweringChat {
    std::string node;
    std::string time;  // "" without a chat
  };
  std::vector<AnsweringChat> AnsweringChats() const;

 private:
  struct Row {
    std::string time;  // as written
    std::string node;
    std::string caller;
    std::string answer;
    std::string answered = "no";
    std::string chat = "-";
    std::string chat_time = "";  // when the answering chat began, as written
  };
  struct Waiting {
    std::deque<std::size_t> unanswered;  // this call's pages no chat answered yet
    std::deque<std::size_t> in_chat;     // the pages the running chat answers
  };

  void Line(std::string_view line);
  Row* Kept(std::size_t page);
  void Forget(const std::string& node);

  std::size_t count_;
  std::string partial_;    // the start of a line that the next piece ends
  bool overlong_ = false;  // the current line passed kMaxRecordBytes: skipped to its end
  bool any_page_ = false;
  std::size_t first_ = 0;                   // the number of the first kept page
  std::deque<Row> rows_;                    // the last `count_` pages, oldest first
  std::map<std::string, Waiting> waiting_;  // by node; only nodes with a kept page waiting
};

std::string PageTable(std::string_view history, std::size_t count);

}  // namespace brellix
