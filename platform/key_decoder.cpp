#include "platform/key_decoder.h"

#include <algorithm>
#include <optional>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace brellix {
namespace {

constexpr char kEsc = 0x1b;
std::string Extended(int scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }

// The outcome of looking at the front of the buffer: a key (possibly "" for something dropped)
// and how many bytes it used, or nothing when the bytes so far are only the start of a key.
struct Parsed {
  std::string key;
  std::size_t used;
  // Set when the bytes used began a sequence too long to be a key's: what is left of it.
  KeyDecoder::Dropping drop_rest = KeyDecoder::Dropping::kNothing;
};

// No key's sequence is this long: one that passes it is dropped whole, as its bytes come.
constexpr std::size_t kLongestSequence = 32;

bool Parameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool Intermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool Final(char c) { return c >= 0x40 && c <= 0x7E; }

struct KeyCode {
  int key;
  int scan_code;
};

// CSI "n~" keys: Home and End come as 1/4 (and 7/8 from rxvt), then Insert, Delete, the pages
// and F5-F12 (F1-F4 too on some terminals).
constexpr KeyCode kTildeKeys[] = {
    {1, 71},  {7, 71},  {2, 82},  {3, 83},  {4, 79},   {8, 79},   {5, 73},
    {6, 81},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63},  {17, 64},
    {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134},
};

// Final letters shared by CSI and SS3 keys: arrows, Home, End, F1-F4.
constexpr KeyCode kLetterKeys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71},
    {'F', 79}, {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};

// The scan code `key` has in `table`, or 0 when it names no PC key.
template <std::size_t N>
int ScanCode(const KeyCode (&table)[N], int key) {
  for (const KeyCode& entry : table) {
    if (entry.key == key) return entry.scan_code;
  }
  return 0;
}

int TildeKey(int number) { return ScanCode(kTildeKeys, number); }
int LetterKey(char final) { return ScanCode(kLetterKeys, final); }

std::optional<Parsed> ParseEscape(std::string_view in) {
  if (in.size() == 1) return Parsed{std::string(1, kEsc), 1};  // Nothing follows: the Esc key.
  if (in[1] == 'O') {
    if (in.size() < 3) return std::nullopt;
    int code = LetterKey(in[2]);
    return Parsed{code ? Extended(code) : "", 3};
  }
  if (in[1] != '[') return Parsed{std::string(1, kEsc), 1};  // Esc, then another key.
  // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
  if (in.size() >= 3 && in[2] == '[') {
    if (in.size() < 4) return std::nullopt;
    bool known = in[3] >= 'A' && in[3] <= 'E';
    return Parsed{known ? Extended(59 + in[3] - 'A') : "", 4};
  }
  // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
  std::size_t end = 2;
  while (end < in.size() && Parameter(in[end])) ++end;
  while (end < in.size() && Intermediate(in[end])) ++end;
  const bool too_long = end > kLongestSequence;
  if (end == in.size()) {
    if (!too_long) return std::nullopt;
    return Parsed{"", end,
                  Intermediate(in[end - 1]) ? KeyDecoder::Dropping::kIntermediates
                                            : KeyDecoder::Dropping::kParameters};
  }
  char final = in[end];
  std::size_t used = end + 1;
  if (!Final(final)) return Parsed{"", end};  // Broken off: drop what came.
  if (too_long) return Parsed{"", used};
  std::string_view params = in.substr(2, end - 2);
  int first = 0;
  bool plain = true;  // Only digits and ';' (modifiers after ';' are ignored).
  std::size_t i = 0;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    first = std::min(first * 10 + (params[i] - '0'), 1000);
  }
  for (; i < params.size(); ++i) {
    if (params[i] != ';' && (params[i] < '0' || params[i] > '9')) plain = false;
  }
  int code = 0;
  if (plain && final == '~') code = TildeKey(first);
  if (plain && final != '~') code = LetterKey(final);
  return Parsed{code ? Extended(code) : "", used};
}

std::optional<Parsed> ParseUtf8(std::string_view in) {
  const Utf8Decoded got = DecodeUtf8(in);
  if (got.kind == Utf8Decoded::kUnfinished) return std::nullopt;
  // Not a character (no lead byte, broken off, overlong, a surrogate): dropped.
  if (got.kind == Utf8Decoded::kMalformed) return Parsed{"", got.length};
  int byte = Cp437FromCodePoint(got.code_point);
  return Parsed{byte < 0 ? "" : std::string(1, static_cast<char>(byte)), got.length};
}

std::optional<Parsed> ParseKey(std::string_view in) {
  auto first = static_cast<unsigned char>(in[0]);
  if (first == kEsc) return ParseEscape(in);
  if (first >= 0x80) return ParseUtf8(in);
  if (first == 127) return Parsed{"\b", 1};
  if (first == 0) return Parsed{Extended(3), 1};
  return Parsed{std::string(1, static_cast<char>(first)), 1};
}

}  // namespace

std::string KeyDecoder::NextKey() {
  while (!pending_.empty()) {
    if (dropping_ != Dropping::kNothing) {
      // The rest of an over-long sequence by the same rule, to its final byte; any other byte
      // breaks it off and is a key again.
      std::size_t end = 0;
      if (dropping_ == Dropping::kParameters) {
        while (end < pending_.size() && Parameter(pending_[end])) ++end;
      }
      while (end < pending_.size() && Intermediate(pending_[end])) ++end;
      if (end == pending_.size()) {
        if (end > 0 && Intermediate(pending_[end - 1])) dropping_ = Dropping::kIntermediates;
      } else {
        dropping_ = Dropping::kNothing;
        if (Final(pending_[end])) ++end;
      }
      pending_.erase(0, end);
      continue;
    }
    std::optional<Parsed> parsed = ParseKey(pending_);
    if (!parsed) return "";
    pending_.erase(0, parsed->used);
    dropping_ = parsed->drop_rest;
    if (!parsed->key.empty()) return parsed->key;
  }
  return "";
}

}  // namespace brellix
