/*
 * Recognises a client's request from its first bytes, and writes and reads back the door's
 * one-line answers. ParseRequest and RequestLine work from one table, so both ends agree on the
 * words. The line writers put names through FieldText before joining with tabs, so a tab in a name
 * cannot split a field; the parsers cut the line with Fields, check the count and give nullopt on
 * a mismatch. Parsed text is kept as received, and SafeText is the separate step for showing it.
 */
#include "console/console_protocol.h"

#include <charconv>
#include <vector>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace brellix {
namespace {

constexpr std::string_view kPrefix = "BRELLIX-CONSOLE ";

struct RequestName {
  RequestKind kind;
  std::string_view word;
};
// kUndecided and kKeys have no entry, so RequestLine gives an empty string for them.
constexpr RequestName kRequests[] = {
    {RequestKind::kAttach, "ATTACH"}, {RequestKind::kStatus, "STATUS"},
    {RequestKind::kWait, "WAIT"},     {RequestKind::kPaging, "PAGING"},
    {RequestKind::kYield, "YIELD"},   {RequestKind::kEnd, "END"},
};

// Indexed by the value of DoorState, so the order must follow the enumerators, and the bound of 4
// in ParseDoorState must grow with the list.
constexpr std::string_view kStateWords[] = {"starting", "menu", "paging", "chat"};

// The fields are views into the caller's line and last only as long as it does. One final LF is
// removed; two tabs in a row give an empty field, and an empty line gives one empty field.
std::vector<std::string_view> Fields(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The whole text must be the number: "12x" stops before the x and is refused, as are an empty text
// and a value too large for int. A leading minus is accepted.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view DoorStateWord(DoorState state) { return kStateWords[static_cast<int>(state)]; }

std::optional<DoorState> ParseDoorState(std::string_view word) {
  for (int i = 0; i < 4; ++i) {
    if (kStateWords[i] == word) return static_cast<DoorState>(i);
  }
  return std::nullopt;
}

// The LF is part of the match. "BRELLIX-CONSOLE END" has 19 of its line's 20 bytes and stays
// undecided, while "BRELLIX-CONSOLE ENDX\n" can no longer become a request and is keys. Empty
// input is undecided.
Request ParseRequest(std::string_view first_bytes) {
  bool could_begin = false;
  for (const RequestName& request : kRequests) {
    std::string line = std::string(kPrefix) + std::string(request.word) + "\n";
    if (first_bytes.substr(0, line.size()) == line) return {request.kind, line.size()};
    if (first_bytes.size() < line.size() &&
        std::string_view(line).substr(0, first_bytes.size()) == first_bytes) {
      could_begin = true;
    }
  }
  return {could_begin ? RequestKind::kUndecided : RequestKind::kKeys, 0};
}

std::string RequestLine(RequestKind kind) {
  for (const RequestName& request : kRequests) {
    if (request.kind == kind) return std::string(kPrefix) + std::string(request.word) + "\n";
  }
  return "";
}

// The cast keeps a byte such as 0xDB at 219 where char is signed.
std::string FieldText(std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += Cp437Glyph(static_cast<unsigned char>(c));
  return text;
}

// The name is cut while it is still one byte per glyph; a cut after FieldText could split a UTF-8
// character.
std::string StatusLine(int node, std::string_view caller_cp437, DoorState state) {
  return std::to_string(node) + "\t" + FieldText(caller_cp437.substr(0, kNameGlyphLimit)) + "\t" +
         std::string(DoorStateWord(state)) + "\n";
}

std::optional<DoorStatus> ParseStatusLine(std::string_view line) {
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != 3) return std::nullopt;
  std::optional<int> node = Number(fields[0]);
  std::optional<DoorState> state = ParseDoorState(fields[2]);
  if (!node || !state) return std::nullopt;
  return DoorStatus{*node, std::string(fields[1]), *state};
}

std::string PageLine(int node, std::string_view caller_cp437, std::string_view answer,
                     long long time) {
  return "PAGE\t" + std::to_string(node) + "\t" +
         FieldText(caller_cp437.substr(0, kNameGlyphLimit)) + "\t" + FieldText(answer) + "\t" +
         std::to_string(time) + "\n";
}

std::optional<PageNotice> ParsePageLine(std::string_view line) {
  std::vector<std::string_view> fields = Fields(line);
  if ((fields.size() != 4 && fields.size() != 5) || fields[0] != "PAGE") return std::nullopt;
  std::optional<int> node = Number(fields[1]);
  if (!node) return std::nullopt;
  // Milliseconds since 1970 do not fit an int, so Number cannot read them. A line of four fields
  // leaves the time at 0; an empty, negative or partly numeric fifth field refuses the whole line.
  long long time = 0;
  if (fields.size() == 5) {
    const auto [end, error] =
        std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), time);
    if (error != std::errc() || end != fields[4].data() + fields[4].size() || time < 0) {
      return std::nullopt;
    }
  }
  return PageNotice{*node, std::string(fields[2]), std::string(fields[3]), time};
}

std::string BusyLine(const Holder& holder) {
  return "BUSY\t" + std::to_string(holder.pid) + "\t" + FieldText(holder.user) + "\n";
}

std::optional<Holder> ParseBusyLine(std::string_view line) {
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != 3 || fields[0] != "BUSY") return std::nullopt;
  std::optional<int> pid = Number(fields[1]);
  if (!pid) return std::nullopt;
  return Holder{*pid, std::string(fields[2])};
}

std::string BusyText(int node, const Holder& holder) {
  return "The console of node " + std::to_string(node) + " is held by " + FieldText(holder.user) +
         " (pid " + std::to_string(holder.pid) + ").\r\n";
}

// Good characters are copied as their own bytes. The loop needs DecodeUtf8 to give a length of at
// least 1 for a text that is not empty, or it would never end.
std::string SafeText(std::string_view text) {
  std::string safe;
  while (!text.empty()) {
    const Utf8Decoded got = DecodeUtf8(text);
    if (got.kind == Utf8Decoded::kCharacter && !IsControlCodePoint(got.code_point)) {
      safe.append(text.substr(0, got.length));
    } else {
      safe.push_back('?');  // one '?' for each broken piece, control or unfinished end
    }
    text.remove_prefix(got.length);
  }
  return safe;
}

}  // namespace brellix
