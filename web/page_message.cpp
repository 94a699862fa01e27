/*
 * Turns a text message from the page into a PageMessage, and that into the bytes to type.
 * ParsePageMessage splits off the verb and checks the argument by that verb's own rule; KeysOf
 * then maps the result to bytes without checking it again. Both go through NamedKey for key names,
 * so the bytes for a special key come from the table here and not from the message.
 */
#include "web/page_message.h"

#include <array>
#include <charconv>
#include <utility>

namespace brellix {
namespace {

// The views point at string literals, so what NamedKey returns stays valid for the whole run. Keep
// the size equal to the number of entries: a larger one leaves empty pairs at the end, and
// NamedKey would then accept an empty name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kKeys = {{
    {"Enter", "\r"},       {"Backspace", "\x7f"},   {"Tab", "\t"},         {"Escape", "\x1b"},
    {"Up", "\x1b[A"},      {"Down", "\x1b[B"},      {"Right", "\x1b[C"},   {"Left", "\x1b[D"},
    {"Home", "\x1b[H"},    {"End", "\x1b[F"},       {"Insert", "\x1b[2~"}, {"Delete", "\x1b[3~"},
    {"PageUp", "\x1b[5~"}, {"PageDown", "\x1b[6~"}, {"F1", "\x1bOP"},      {"F2", "\x1bOQ"},
    {"F3", "\x1bOR"},      {"F4", "\x1bOS"},        {"F5", "\x1b[15~"},    {"F6", "\x1b[17~"},
    {"F7", "\x1b[18~"},    {"F8", "\x1b[19~"},      {"F9", "\x1b[20~"},    {"F10", "\x1b[21~"},
    {"F11", "\x1b[23~"},   {"F12", "\x1b[24~"},
}};

// True when `text` is UTF-8 with no control character (C0, DEL, C1), no surrogate, no overlong
// form.
bool PrintableUtf8(std::string_view text) {
  // Steps by whole sequences: the lead byte gives the length and the first bits, and a
  // continuation byte adds six more. For C3 A9 that is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      length = 1;
      code = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    // Keeps the loop below from reading past the end when the last sequence is cut short.
    if (i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs a sequence of that length, indexed by length. C0 AF decodes to
    // 0x2F, below 0x80, so it is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    // Tested on the decoded code because a C1 control takes two bytes: C2 9B is 0x9B.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> NamedKey(std::string_view name) {
  for (const auto& [key, bytes] : kKeys) {
    if (key == name) return bytes;
  }
  return std::nullopt;
}

std::optional<PageMessage> ParsePageMessage(std::string_view message) {
  if (message.size() > kMaxPageMessage) return std::nullopt;
  const std::size_t tab = message.find('\t');
  // Without a tab, find gives npos and substr takes the whole message as the verb.
  const std::string_view verb = message.substr(0, tab);
  const bool has_argument = tab != std::string_view::npos;
  const std::string_view argument = has_argument ? message.substr(tab + 1) : std::string_view();
  if (verb == "answer" || verb == "leave") {
    if (has_argument) return std::nullopt;
    return PageMessage{verb == "answer" ? PageVerb::kAnswer : PageVerb::kLeave, 0, ""};
  }
  if (!has_argument) return std::nullopt;
  if (verb == "open") {
    int node = 0;
    auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), node);
    // from_chars may stop early, so end must reach the end of the argument: "1 " stops at the
    // space. An empty argument sets error, so argument[0] is not read then. "01" parses as 1 and
    // is refused for its leading zero.
    if (error != std::errc() || end != argument.data() + argument.size() || node < 1 ||
        node > 999 || argument[0] == '0') {
      return std::nullopt;
    }
    return PageMessage{PageVerb::kOpen, node, ""};
  }
  if (verb == "key") {
    if (!NamedKey(argument)) return std::nullopt;
    return PageMessage{PageVerb::kKey, 0, std::string(argument)};
  }
  if (verb == "text" || verb == "chat") {
    // An empty chat line is allowed and becomes a bare Enter in KeysOf, while an empty text would
    // type nothing.
    if (!PrintableUtf8(argument) || (verb == "text" && argument.empty())) return std::nullopt;
    return PageMessage{verb == "text" ? PageVerb::kText : PageVerb::kChat, 0,
                       std::string(argument)};
  }
  return std::nullopt;
}

std::string KeysOf(const PageMessage& message) {
  switch (message.verb) {
    case PageVerb::kText:
      return message.argument;
    case PageVerb::kKey:
      // A name that came through ParsePageMessage is in the table; the fallback serves a
      // PageMessage filled in some other way.
      return std::string(NamedKey(message.argument).value_or(""));
    case PageVerb::kAnswer:
      return "A\r";
    case PageVerb::kChat:
      return message.argument + "\r";
    case PageVerb::kOpen:
    case PageVerb::kLeave:
      break;
  }
  return "";
}

}  // namespace brellix
