/*
 * Turns one message from the page into a checked PageMessage, and that into the bytes to type.
 * ParsePageMessage splits at the first tab, picks the rule for the verb and refuses whatever does
 * not fit it exactly; KeysOf then maps the verb to its bytes. Both use NamedKey, so a key is
 * accepted only if its bytes are in the table. No state is kept between calls.
 */
#include "web/page_message.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/utf8.h"

namespace brellix {
namespace {

// The size must match the entries: with fewer, the rest would be empty pairs, and NamedKey("")
// would find one and let "key\t" through.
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
  // Takes one character off the front per round. Empty text passes, so a caller that needs some
  // text must check for that itself.
  while (!text.empty()) {
    const Utf8Decoded got = DecodeUtf8(text);
    if (got.kind != Utf8Decoded::kCharacter || IsControlCodePoint(got.code_point)) return false;
    text.remove_prefix(got.length);
  }
  return true;
}

}  // namespace

// Names match exactly, case included. The view points into string literals and stays valid for the
// whole run.
std::optional<std::string_view> NamedKey(std::string_view name) {
  for (const auto& [key, bytes] : kKeys) {
    if (key == name) return bytes;
  }
  return std::nullopt;
}

std::optional<PageMessage> ParsePageMessage(std::string_view message) {
  // The limit counts the whole message, verb and tab included.
  if (message.size() > kMaxPageMessage) return std::nullopt;
  // Only the first tab splits, so a later one stays in the argument. Without a tab, substr(0,
  // npos) makes the whole message the verb.
  const std::size_t tab = message.find('\t');
  const std::string_view verb = message.substr(0, tab);
  // Kept apart from the argument's text so that "answer" and "answer\t" differ: the second has an
  // argument, though empty, and is refused.
  const bool has_argument = tab != std::string_view::npos;
  const std::string_view argument = has_argument ? message.substr(tab + 1) : std::string_view();
  if (verb == "answer" || verb == "leave" || verb == "history") {
    if (has_argument) return std::nullopt;
    return PageMessage{verb == "answer"  ? PageVerb::kAnswer
                       : verb == "leave" ? PageVerb::kLeave
                                         : PageVerb::kHistory,
                       0, ""};
  }
  if (verb == "notes-read") {
    if (has_argument) return std::nullopt;
    return PageMessage{PageVerb::kNotesRead, 0, ""};
  }
  if (!has_argument) return std::nullopt;
  if (verb == "paging") {
    if (argument != "on" && argument != "off") return std::nullopt;
    return PageMessage{argument == "on" ? PageVerb::kPagingOn : PageVerb::kPagingOff, 0, ""};
  }
  if (verb == "open" || verb == "end" || verb == "chat-log") {
    int node = 0;
    auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), node);
    // Order matters: an empty argument already fails in from_chars, so argument[0] is never read
    // from nothing. from_chars takes no plus sign or leading space; "-1" parses but is below 1,
    // "01" falls to the zero check, and "1\t" leaves a byte unread.
    if (error != std::errc() || end != argument.data() + argument.size() || node < 1 ||
        node > 999 || argument[0] == '0') {
      return std::nullopt;
    }
    return PageMessage{verb == "open"  ? PageVerb::kOpen
                       : verb == "end" ? PageVerb::kEnd
                                       : PageVerb::kChatLog,
                       node, ""};
  }
  if (verb == "key") {
    if (!NamedKey(argument)) return std::nullopt;
    return PageMessage{PageVerb::kKey, 0, std::string(argument)};
  }
  if (verb == "text" || verb == "chat") {
    // An empty chat line is allowed and types just Enter; empty "text" would type nothing.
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
      // A message from ParsePageMessage always has a known name here; the fallback covers a
      // PageMessage filled in by other means.
      return std::string(NamedKey(message.argument).value_or(""));
    case PageVerb::kAnswer:
      return "A\r";
    case PageVerb::kChat:
      return message.argument + "\r";
    case PageVerb::kOpen:
    case PageVerb::kLeave:
    case PageVerb::kPagingOn:
    case PageVerb::kPagingOff:
    case PageVerb::kHistory:
    case PageVerb::kEnd:
    case PageVerb::kNotesRead:
    case PageVerb::kChatLog:
      break;
  }
  return "";
}

}  // namespace brellix
