#include "door/item_files.h"

#include <memory>
#include <utility>

#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr int kCtrlZ = 26;

// Hands out the bytes of a file one at a time, treating Ctrl-Z as its end. The pending parts of
// a delimiter (the LF of a CR LF, the junk after a closing quote) are consumed lazily, at the
// start of the next item, so the read stops right at the end of the last requested item.
class ItemReader {
 public:
  ItemReader(ByteReader& in, const std::string& path) : in_(in), path_(path) {}

  // Reads the next item into `item`; false when the file ends before an item has begun.
  bool Next(std::size_t number, std::string& item) {
    item.clear();
    FinishPreviousDelimiter();
    int c = Peek();
    while (c == ' ') {
      Take();
      c = Peek();
    }
    if (c == kEnd) return false;
    if (c == '"') {
      Take();
      for (c = Take(); c != kEnd && c != '"'; c = Take()) Append(number, item, c);
      skip_to_delimiter_ = (c == '"');
      return true;
    }
    for (c = Take(); c != kEnd && c != ',' && c != '\r' && c != '\n'; c = Take()) {
      Append(number, item, c);
    }
    after_cr_ = (c == '\r');
    while (!item.empty() && item.back() == ' ') item.pop_back();
    return true;
  }

 private:
  static constexpr int kEnd = ByteReader::kEnd;

  void FinishPreviousDelimiter() {
    if (skip_to_delimiter_) {
      skip_to_delimiter_ = false;
      int c = Take();
      while (c != kEnd && c != ',' && c != '\r' && c != '\n') c = Take();
      after_cr_ = (c == '\r');
    }
    if (after_cr_) {
      after_cr_ = false;
      if (Peek() == '\n') Take();
    }
  }

  void Append(std::size_t number, std::string& item, int c) {
    if (item.size() == kMaxTextLength) {
      FailRunTime(path_, "item " + std::to_string(number) + " is longer than " +
                             std::to_string(kMaxTextLength) + " bytes");
    }
    item.push_back(static_cast<char>(c));
  }

  int Peek() {
    if (ended_) return kEnd;
    const int c = in_.Peek();
    if (c == kEnd) {
      ended_ = true;
      return kEnd;
    }
    if (c == kCtrlZ) {
      ended_ = true;
      return kEnd;
    }
    return c;
  }

  int Take() {
    const int c = Peek();
    if (c != kEnd) in_.Get();
    return c;
  }

  ByteReader& in_;
  const std::string& path_;
  bool ended_ = false;
  bool after_cr_ = false;
  bool skip_to_delimiter_ = false;
};

}  // namespace

std::vector<std::string> ReadItems(Files& files, const std::string& path, std::size_t count) {
  const std::unique_ptr<ByteReader> in = files.OpenRead(path);
  ItemReader reader(*in, path);
  std::vector<std::string> items;
  items.reserve(count);
  std::string item;
  while (items.size() < count) {
    if (!reader.Next(items.size() + 1, item)) {
      FailRunTime(path, "holds only " + std::to_string(items.size()) + " of the " +
                            std::to_string(count) + " items needed");
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::string PageStateLine(std::string_view state) {
  std::string line(state);
  line += "\r\n";
  return line;
}

void WritePageState(Files& files, std::string_view state) {
  files.Replace("PAGE.DAT", PageStateLine(state));
}

}  // namespace brellix
