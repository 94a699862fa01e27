/*
 * Pins the console protocol from both ends: how first bytes are classified, how the answer lines
 * are written and parsed, and what SafeText lets through. Request classification and SafeText run
 * over tables of cases. The line tests mostly send a writer's output through the matching parser,
 * so a change to only one of the two shows up, while fixed strings hold the state words and the
 * busy text to their exact wording.
 */
#include "console/console_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace brellix {
namespace {

struct RequestCase {
  const char* name;
  std::string bytes;
  RequestKind kind;
  std::size_t length;
};

class ParseRequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(ParseRequestTest, TellsRequestsFromKeys) {
  Request request = ParseRequest(GetParam().bytes);
  EXPECT_EQ(request.kind, GetParam().kind);
  EXPECT_EQ(request.length, GetParam().length);
}

// The length tells where the keys begin: "BRELLIX-CONSOLE " is 16 bytes, ATTACH 6 and the LF 1, so
// 23, and in AttachThenKeys the "A\r" after it is not counted. Input that is still the beginning
// of some request line is undecided with length 0. The case names become test names, so they must
// be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    FirstBytes, ParseRequestTest,
    testing::Values(
        RequestCase{"Nothing", "", RequestKind::kUndecided, 0},
        RequestCase{"StartOfARequest", "BRELLIX-CON", RequestKind::kUndecided, 0},
        RequestCase{"AlmostWholeRequest", "BRELLIX-CONSOLE ATTACH", RequestKind::kUndecided, 0},
        RequestCase{"Attach", "BRELLIX-CONSOLE ATTACH\n", RequestKind::kAttach, 23},
        RequestCase{"AttachThenKeys", "BRELLIX-CONSOLE ATTACH\nA\r", RequestKind::kAttach, 23},
        RequestCase{"Status", "BRELLIX-CONSOLE STATUS\n", RequestKind::kStatus, 23},
        RequestCase{"Wait", "BRELLIX-CONSOLE WAIT\n", RequestKind::kWait, 21},
        RequestCase{"Yield", "BRELLIX-CONSOLE YIELD\n", RequestKind::kYield, 22},
        RequestCase{"End", "BRELLIX-CONSOLE END\n", RequestKind::kEnd, 20},
        RequestCase{"EndNotYetEnded", "BRELLIX-CONSOLE END", RequestKind::kUndecided, 0},
        RequestCase{"LongerWordIsKeys", "BRELLIX-CONSOLE ENDX\n", RequestKind::kKeys, 0},
        RequestCase{"TypedKey", "A", RequestKind::kKeys, 0},
        RequestCase{"LowerCaseIsKeys", "brellix-console status\n", RequestKind::kKeys, 0},
        RequestCase{"UnknownRequestIsKeys", "BRELLIX-CONSOLE KILL\n", RequestKind::kKeys, 0},
        RequestCase{"CarriageReturnLineIsKeys", "BRELLIX-CONSOLE STATUS\r", RequestKind::kKeys, 0}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// The kinds are listed by hand: a new request kind has to be added here as well as to the table
// behind RequestLine.
TEST(ConsoleProtocolTest, RequestLinesParseBack) {
  for (RequestKind kind : {RequestKind::kAttach, RequestKind::kStatus, RequestKind::kWait,
                           RequestKind::kPaging, RequestKind::kYield, RequestKind::kEnd}) {
    std::string line = RequestLine(kind);
    EXPECT_EQ(ParseRequest(line).kind, kind) << line;
    EXPECT_EQ(ParseRequest(line).length, line.size());
  }
}

// The tab, ESC and 0xdb in the name must arrive as the glyphs e2 97 8b, e2 86 90 and e2 96 88. Had
// the tab gone through as it was, the line would have four fields and ParseStatusLine would refuse
// it.
TEST(ConsoleProtocolTest, StatusLineCarriesAnyNameSafely) {
  std::string line = StatusLine(3, "JOHN\tDOE\x1b[2J\xdb", DoorState::kPaging);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  std::optional<DoorStatus> status = ParseStatusLine(line);
  ASSERT_TRUE(status.has_value()) << line;
  EXPECT_EQ(status->node, 3);
  EXPECT_EQ(status->caller,
            "JOHN\xe2\x97\x8b"
            "DOE\xe2\x86\x90[2J\xe2\x96\x88");
  EXPECT_EQ(status->state, DoorState::kPaging);
}

// One fault per line: too few fields, a node that is no number, an unknown state word, a field too
// many, a page line without its answer, and a different answer where BUSY is expected.
TEST(ConsoleProtocolTest, MalformedLinesAreRefused) {
  EXPECT_FALSE(ParseStatusLine("1\tJOHN\n"));
  EXPECT_FALSE(ParseStatusLine("x\tJOHN\tmenu\n"));
  EXPECT_FALSE(ParseStatusLine("1\tJOHN\tsleeping\n"));
  EXPECT_FALSE(ParseStatusLine("1\tJOHN\tmenu\textra\n"));
  EXPECT_FALSE(ParsePageLine("PAGE\t1\tJOHN\n"));
  EXPECT_FALSE(ParseBusyLine("OK\n"));
}

// PageLine is given no time here, so its line ends in a fifth field of 0, which ParsePageLine
// accepts.
TEST(ConsoleProtocolTest, PageAndBusyLinesParseBack) {
  std::optional<PageNotice> page = ParsePageLine(PageLine(2, "JANE", "4"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->node, 2);
  EXPECT_EQ(page->caller, "JANE");
  EXPECT_EQ(page->answer, "4");
  std::optional<Holder> holder = ParseBusyLine(BusyLine({1234, "sysop"}));
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, 1234);
  EXPECT_EQ(holder->user, "sysop");
  EXPECT_EQ(BusyText(2, {1234, "sysop"}), "The console of node 2 is held by sysop (pid 1234).\r\n");
}

TEST(ConsoleProtocolTest, StatesHaveTheirWords) {
  EXPECT_EQ(DoorStateWord(DoorState::kStarting), "starting");
  EXPECT_EQ(DoorStateWord(DoorState::kAtMenu), "menu");
  EXPECT_EQ(DoorStateWord(DoorState::kPaging), "paging");
  EXPECT_EQ(DoorStateWord(DoorState::kInChat), "chat");
  EXPECT_EQ(ParseDoorState("chat"), DoorState::kInChat);
}

struct SafeCase {
  const char* name;
  std::string text;
  std::string shown;
};

class SafeTextTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeTextTest, ShowsOnlyPrintableText) {
  EXPECT_EQ(SafeText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SafeTextTest,
    testing::Values(SafeCase{"Plain", "JOHN DOE", "JOHN DOE"},
                    SafeCase{"Utf8Kept", "J\xc3\xa9r\xe2\x96\x88", "J\xc3\xa9r\xe2\x96\x88"},
                    SafeCase{"EscapeReplaced", "\x1b[2Jx", "?[2Jx"},
                    SafeCase{"ControlBytesReplaced", "a\tb\r\n\a", "a?b???"},
                    SafeCase{"C1ControlReplaced",
                             "\xc2\x9b"
                             "2J",
                             "?2J"},
                    SafeCase{"BrokenSequenceReplaced", "\xe2\x96x", "?x"},
                    SafeCase{"OverlongNulReplaced", "\xc0\x80", "??"},
                    SafeCase{"StrayContinuationReplaced", "\x80z", "?z"}),
    [](const testing::TestParamInfo<SafeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brellix
