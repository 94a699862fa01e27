/*
 * Turns the bytes of a DOOR32.SYS file into a Door32Call, and that into the item list the door
 * reads. ReadDoor32 fetches the bytes and hands them to ParseDoor32, which gives either the call
 * or a reason for refusing; a reason ends the program. DropItemsFor then puts the call's values at
 * the places where Door looks for them.
 */
#include "door/door32_file.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr std::size_t kLinesNeeded = 11;
constexpr std::size_t kLongestFile = 64 * 1024;
constexpr char kCtrlZ = 26;

// Takes an unsigned char because plain char may be signed: byte 200 would be negative there and
// count as a control byte.
bool TextByte(unsigned char c) { return c >= 32 || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be the number: "-1" passes, while "fd5", "5x", an empty text and a value too
// big for int give nullopt.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::variant<Door32Call, std::string> ParseDoor32(std::string_view bytes) {
  // Cut first, so that bytes after the Ctrl-Z count neither for the length nor as control bytes.
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  if (bytes.size() > kLongestFile) return std::string("is too long for a DOOR32.SYS file");
  if (!std::all_of(bytes.begin(), bytes.end(),
                   [](char c) { return TextByte(static_cast<unsigned char>(c)); })) {
    return std::string("is not a text file");
  }
  std::vector<std::string_view> lines;
  // Lines past the eleventh are not looked at. An LF at the very end starts no further line, so
  // ten ended lines count as ten.
  while (!bytes.empty() && lines.size() < kLinesNeeded) {
    const std::size_t end = bytes.find('\n');
    lines.push_back(Trimmed(bytes.substr(0, end)));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  if (lines.size() < kLinesNeeded) {
    return "holds only " + std::to_string(lines.size()) + " of the 11 lines needed";
  }
  struct NumberLine {
    std::size_t line;
    const char* what;
    int Door32Call::*field;
  };
  Door32Call call;
  for (const NumberLine& n : {NumberLine{1, "comm type", &Door32Call::comm_type},
                              NumberLine{2, "comm handle", &Door32Call::handle},
                              NumberLine{11, "node", &Door32Call::node}}) {
    const auto value = WholeNumber(lines[n.line - 1]);
    if (!value) return "line " + std::to_string(n.line) + " (" + n.what + ") is not a number";
    call.*n.field = *value;
  }
  // The views point into the caller's buffer; assigning them to strings copies the text, so the
  // call can outlive that buffer.
  call.baud = lines[2];
  call.name = lines[5].empty() ? lines[6] : lines[5];
  // A bad emulation value does not refuse the file; it only means no colour.
  const auto emulation = WholeNumber(lines[9]);
  call.ansi = emulation && *emulation >= 1 && *emulation <= 4;
  return call;
}

Door32Call ReadDoor32(Files& files, const std::string& path) {
  const auto in = files.OpenRead(path);
  // One byte over the limit, so a file that is too long reaches ParseDoor32 as 65537 bytes and is
  // refused, not silently cut.
  std::string bytes(kLongestFile + 1, '\0');
  bytes.resize(in->Read(bytes.data(), bytes.size()));
  auto parsed = ParseDoor32(bytes);
  if (auto* reason = std::get_if<std::string>(&parsed)) FailRunTime(path, *reason);
  return std::get<Door32Call>(std::move(parsed));
}

std::vector<std::string> DropItemsFor(const Door32Call& call, std::size_t count) {
  // At least 21 even when fewer are asked for, because items[20] is set below.
  std::vector<std::string> items(std::max<std::size_t>(count, 21));
  items[0] = "COM1:";
  items[1] = call.baud;
  items[9] = call.name;
  items[20] = call.ansi ? "GR" : "";
  return items;
}

}  // namespace brellix
