/*
 * Pins the page's message format from both sides. Accepted messages run through ParsePageMessage
 * and then KeysOf, so each row checks the verb, the number and the typed bytes together. Refused
 * ones are a plain list, mostly near misses of a valid message. A last test goes through the key
 * names and checks the shape of their bytes.
 */
#include "web/page_message.h"

#include <gtest/gtest.h>

namespace brellix {
namespace {

// The node comes last with a default of 0, the value the parser gives verbs without a number, so
// most rows can leave it out. Empty keys mean that the verb types nothing.
struct Understood {
  const char* name;
  std::string message;
  PageVerb verb;
  std::string keys;
  int node = 0;
};

class PageMessageUnderstood : public testing::TestWithParam<Understood> {};

TEST_P(PageMessageUnderstood, GivesTheVerbAndTheKeysTyped) {
  const Understood& c = GetParam();
  std::optional<PageMessage> message = ParsePageMessage(c.message);
  // ASSERT stops the case here, since the lines below dereference the optional.
  ASSERT_TRUE(message);
  EXPECT_EQ(message->verb, c.verb);
  EXPECT_EQ(message->node, c.node);
  EXPECT_EQ(KeysOf(*message), c.keys);
}

// "TextUtf8" holds a two-byte and a three-byte character, and the same five bytes must come out.
// "OpenLast" sits on the upper limit, 999.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageMessageUnderstood,
    testing::Values(Understood{"Open", "open\t2", PageVerb::kOpen, "", 2},
                    Understood{"OpenLast", "open\t999", PageVerb::kOpen, "", 999},
                    Understood{"Text", "text\ta", PageVerb::kText, "a"},
                    Understood{"TextUtf8", "text\t\xc3\xa9\xe2\x96\x91", PageVerb::kText,
                               "\xc3\xa9\xe2\x96\x91"},
                    Understood{"Enter", "key\tEnter", PageVerb::kKey, "\r"},
                    Understood{"BackspaceIsDel", "key\tBackspace", PageVerb::kKey, "\x7f"},
                    Understood{"Arrow", "key\tUp", PageVerb::kKey, "\x1b[A"},
                    Understood{"F10", "key\tF10", PageVerb::kKey, "\x1b[21~"},
                    Understood{"Answer", "answer", PageVerb::kAnswer, "A\r"},
                    Understood{"Chat", "chat\thello there", PageVerb::kChat, "hello there\r"},
                    Understood{"EmptyChatLineIsEnter", "chat\t", PageVerb::kChat, "\r"},
                    Understood{"Leave", "leave", PageVerb::kLeave, ""},
                    Understood{"PagingOn", "paging\ton", PageVerb::kPagingOn, ""},
                    Understood{"PagingOff", "paging\toff", PageVerb::kPagingOff, ""},
                    Understood{"History", "history", PageVerb::kHistory, ""},
                    Understood{"EndACall", "end\t7", PageVerb::kEnd, "", 7},
                    Understood{"AKeptChat", "chat-log\t12", PageVerb::kChatLog, "", 12},
                    Understood{"NotesRead", "notes-read", PageVerb::kNotesRead, ""}),
    [](const testing::TestParamInfo<Understood>& info) { return info.param.name; });

// The number cases surround the range 1-999 and its one spelling: 0, 1000, a sign, a leading zero,
// a trailing space or tab. File names given to "chat-log" fail because the whole argument must be
// a number. The last entry is 5 + 4096 = 4101 bytes, over the limit although its text alone would
// just fit.
TEST(PageMessage, AnythingElseIsRefused) {
  const std::string refused[] = {
      "",
      "open",
      "open\t",
      "notes-read\t1",
      "open\t0",
      "open\t1000",
      "open\t+1",
      "open\t01",
      "open\t-1",
      "open\t1 ",
      "open\t1\t",
      "chat-log",
      "chat-log\t0",
      "chat-log\t../chats/x.txt",
      "chat-log\t20261224-145203-node1.txt",
      "answer\t",
      "leave\tnow",
      "text\t",
      "text\t\x1b[2J",
      "text\ta\rb",
      "chat\tline\n",
      "text\t\x7f",
      "text\t\xc2\x9b",      // C1 CSI
      "text\t\xc0\xaf",      // overlong
      "text\t\xed\xa0\x80",  // surrogate
      "text\t\xe2\x96",      // cut short
      "key\tCtrl-C",
      "key\tenter",
      "key\t",
      "KEY\tEnter",
      "shell\tls",
      "paging",
      "paging\tyes",
      "paging\tON",
      "history\t5",
      "end",
      "end\t0",
      "end\t01",
      "text\t" + std::string(kMaxPageMessage, 'a'),
  };
  for (const std::string& message : refused) {
    // PrintToString escapes control bytes, so a failure does not send them raw to the terminal.
    EXPECT_FALSE(ParsePageMessage(message)) << testing::PrintToString(message);
  }
}

// The names are written out again rather than taken from the table, so one that is dropped or
// renamed there fails here.
TEST(PageMessage, EveryNamedKeyIsAnEscapeSequenceOrOneControlKey) {
  for (const char* name :
       {"Enter", "Backspace", "Tab",    "Escape", "Up",       "Down", "Left", "Right", "Home",
        "End",   "Insert",    "Delete", "PageUp", "PageDown", "F1",   "F2",   "F3",    "F4",
        "F5",    "F6",        "F7",     "F8",     "F9",       "F10",  "F11",  "F12"}) {
    std::optional<std::string_view> bytes = NamedKey(name);
    ASSERT_TRUE(bytes) << name;
    // A sequence longer than one byte must begin with ESC; Enter, Backspace, Tab and Escape are
    // one byte each.
    EXPECT_TRUE(bytes->size() == 1 || (*bytes)[0] == '\x1b') << name;
  }
}

}  // namespace
}  // namespace brellix
