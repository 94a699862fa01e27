// Fuzz target: what the web console's page sends the server over its WebSocket.
//
// Whatever the message, ParsePageMessage either refuses it or understands it exactly: the
// message written back from what was understood is the message itself, byte for byte (so no two
// messages mean the same and nothing is ignored). An understood message is at most
// kMaxPageMessage bytes, names a node (open, end) or a history row (chat-log) from 1 to 999 or
// none, and the keys it types are printable text (no control byte, no DEL, no C1 code) with at
// most one Enter at the end of a chat line, or one named key's bytes; the door's key decoder
// takes them as keys only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"
#include "web/page_message.h"

namespace brellix {
namespace {

std::string Written(const PageMessage& message) {
  switch (message.verb) {
    case PageVerb::kOpen:
      return "open\t" + std::to_string(message.node);
    case PageVerb::kText:
      return "text\t" + message.argument;
    case PageVerb::kKey:
      return "key\t" + message.argument;
    case PageVerb::kAnswer:
      return "answer";
    case PageVerb::kChat:
      return "chat\t" + message.argument;
    case PageVerb::kLeave:
      return "leave";
    case PageVerb::kPagingOn:
      return "paging\ton";
    case PageVerb::kPagingOff:
      return "paging\toff";
    case PageVerb::kHistory:
      return "history";
    case PageVerb::kEnd:
      return "end\t" + std::to_string(message.node);
    case PageVerb::kNotesRead:
      return "notes-read";
    case PageVerb::kChatLog:
      return "chat-log\t" + std::to_string(message.node);
  }
  return "";
}

bool Printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // C1 codes are U+0080-U+009F: C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

void Check(std::string_view input) {
  std::optional<PageMessage> message = ParsePageMessage(input);
  if (!message) return;
  FUZZ_CHECK(input.size() <= kMaxPageMessage, "no message over the limit is understood");
  FUZZ_CHECK(Written(*message) == input, "a message means exactly what it says");
  const bool names_node = message->verb == PageVerb::kOpen || message->verb == PageVerb::kEnd ||
                          message->verb == PageVerb::kChatLog;
  FUZZ_CHECK(names_node ? message->node >= 1 && message->node <= 999 : message->node == 0,
             "only open and end name a node (chat-log a history row), from 1 to 999");
  const std::string keys = KeysOf(*message);
  switch (message->verb) {
    case PageVerb::kText:
      FUZZ_CHECK(!keys.empty() && Printable(keys), "typed text is printable");
      break;
    case PageVerb::kChat:
      FUZZ_CHECK(
          keys.back() == '\r' && Printable(std::string_view(keys).substr(0, keys.size() - 1)),
          "a chat line is printable text and Enter");
      break;
    case PageVerb::kKey:
      FUZZ_CHECK(NamedKey(message->argument) && keys == *NamedKey(message->argument),
                 "a key is one named key's bytes");
      break;
    case PageVerb::kAnswer:
      FUZZ_CHECK(keys == "A\r", "answer is A and Enter");
      break;
    case PageVerb::kOpen:
    case PageVerb::kLeave:
    case PageVerb::kPagingOn:
    case PageVerb::kPagingOff:
    case PageVerb::kHistory:
    case PageVerb::kEnd:
      FUZZ_CHECK(keys.empty(), "only keys, answer and chat type anything");
      break;
  }
  KeyDecoder decoder;
  decoder.Append(keys);
  std::size_t decoded = 0;
  while (!decoder.NextKey().empty()) ++decoded;
  FUZZ_CHECK(decoded <= keys.size(), "no key is made from nothing");
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brellix::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
