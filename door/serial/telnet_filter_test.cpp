/*
 * Table-driven checks of TelnetFilter: byte strings go in as a list of reads, and either the bytes
 * kept or the answers owed come out as one string to compare. Each case gets a fresh filter, but
 * all reads of a case share it, so a command or line end cut between two reads depends on the
 * state carried over. One table covers what the filter keeps, a second what it answers after the
 * opening offer. A last test covers the mode without telnet.
 */
#include "door/serial/telnet_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brellix {
namespace {

// Feeds `reads` one after another through one filter and joins what comes out, each read's
// output followed by '|', so a test sees which read a byte left with.
std::string FilterReads(TelnetFilter::Mode mode, const std::vector<std::string>& reads) {
  TelnetFilter filter(mode);
  std::string out;
  for (const std::string& read : reads) {
    // Filter rewrites its input in place, so each read is copied into a buffer that may be
    // changed.
    std::vector<std::uint8_t> bytes(read.begin(), read.end());
    const std::size_t kept = filter.Filter(bytes);
    // Only the first `kept` bytes are the result; what lies behind them is left over from the
    // input.
    out.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    // The mark is added even when a read leaves nothing: a CR and then a LF in the next read give
    // "\r||".
    out += '|';
  }
  return out;
}

// `name` becomes part of the test's name, so it must be unique within its table and hold no spaces
// or punctuation.
struct FilterCase {
  const char* name;
  TelnetFilter::Mode mode;
  std::vector<std::string> reads;
  std::string expected;
};

class Filtered : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filtered, Gives) {
  EXPECT_EQ(FilterReads(GetParam().mode, GetParam().reads), GetParam().expected);
}

constexpr auto kTelnet = TelnetFilter::Mode::kTelnet;
constexpr auto kEol = TelnetFilter::Mode::kEndOfLineOnly;

using namespace std::string_literals;

// Strings holding a NUL need the s suffix, or they would end at it. Literals are split where a
// letter such as B follows a hex escape, which would otherwise swallow it as another digit. In
// CommandSplitAcrossReads the first read keeps A and stops after the 255, the second holds only
// the verb, and the third gives up its option byte 0x18 and keeps B: "A||B|".
INSTANTIATE_TEST_SUITE_P(
    TelnetFilter, Filtered,
    ::testing::Values(
        FilterCase{"PlainBytesPass", kTelnet, {"hello"}, "hello|"},
        FilterCase{"LoneCrStays", kTelnet, {"\r"}, "\r|"},
        FilterCase{"CrLfIsOneCr", kTelnet, {"1\r\n"}, "1\r|"},
        FilterCase{"CrNulIsOneCr", kTelnet, {"1\r\0"s}, "1\r|"},
        FilterCase{"LfInTheNextReadIsDropped", kTelnet, {"\r", "\n"}, "\r||"},
        FilterCase{"NulInTheNextReadIsDropped", kEol, {"\r", "\0A"s}, "\r|A|"},
        FilterCase{"KeyAfterTheLfStays", kEol, {"\r", "\nA"}, "\r|A|"},
        FilterCase{"LfWithoutCrIsEnter", kEol, {"\n", "A\n"}, "\r|A\r|"},
        FilterCase{"TwoLoneLfsAreTwoEnters", kTelnet, {"\n\n"}, "\r\r|"},
        FilterCase{"DelIsBackspace", kEol, {"ab\x7f"}, "ab\b|"},
        FilterCase{"BsStaysBackspace", kTelnet, {"ab\b"}, "ab\b|"},
        FilterCase{"HighBytesPass", kTelnet, {"\x82\xc3\xa9"}, "\x82\xc3\xa9|"},
        FilterCase{"NulWithoutCrStays", kEol, {"\0"s}, "\0|"s},
        FilterCase{"OnlyOneLfAfterACr", kEol, {"\r\n\n"}, "\r\r|"},
        FilterCase{"CrCrLf", kEol, {"\r\r\n"}, "\r\r|"},
        FilterCase{"CrThenKeyKeepsBoth", kEol, {"\rA"}, "\rA|"},
        FilterCase{"IacLeftAloneWithoutTelnet", kEol, {"\xff\xfb\x01"}, "\xff\xfb\x01|"},
        FilterCase{"IacIacIsByte255",
                   kTelnet,
                   {"A\xff\xff"
                    "B"},
                   "A\xff"
                   "B|"},
        FilterCase{"NegotiationDropped",
                   kTelnet,
                   {"\xff\xfb\x01\xff\xfd\x03"
                    "A\xff\xfe\x22"},
                   "A|"},
        FilterCase{"TwoByteCommandDropped",
                   kTelnet,
                   {"A\xff\xf1"
                    "B\xff\xf6"},
                   "AB|"},
        FilterCase{"CommandSplitAcrossReads",
                   kTelnet,
                   {"A\xff", "\xfd",
                    "\x18"
                    "B"},
                   "A||B|"},
        FilterCase{"SubnegotiationDropped",
                   kTelnet,
                   {"A\xff\xfa\x18\x00"
                    "ANSI\xff\xf0"
                    "B"s},
                   "AB|"},
        FilterCase{"SubnegotiationSplitAndHoldingIacIac",
                   kTelnet,
                   {"\xff\xfa\x1f\x00"s, "\x50\xff\xff\x00\x19\xff"s,
                    "\xf0"
                    "C"s},
                   "||C|"},
        FilterCase{"CrLfAroundACommandIsOneCr", kTelnet, {"\r\xff\xf1", "\n"}, "\r||"},
        FilterCase{"Byte255AfterCrIsKept", kTelnet, {"\r\xff\xff"}, "\r\xff|"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the door answers a client's option requests, read by read, each read's answers followed
// by '|'; the door has made its offer (WILL ECHO, WILL SGA) first, as the socket line does.
std::string AnswersTo(const std::vector<std::string>& reads) {
  TelnetFilter filter(kTelnet);
  // The offer must come before the reads: it marks ECHO and SGA as asked for, so a client's DO
  // counts as a confirmation. Without it the same DO would be a new request and be answered with
  // WILL.
  EXPECT_EQ(filter.Offer(), "\xff\xfb\x01\xff\xfb\x03");
  std::string out;
  for (const std::string& read : reads) {
    std::vector<std::uint8_t> bytes(read.begin(), read.end());
    filter.Filter(bytes);
    // TakeAnswers empties the filter's store, so each read shows only the answers it caused
    // itself.
    out += filter.TakeAnswers() + '|';
  }
  return out;
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> reads;
  std::string expected;
};

class Answered : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answered, Gives) { EXPECT_EQ(AnswersTo(GetParam().reads), GetParam().expected); }

// In OtherOptionsRefusedOncePerSide, WILL 0x18 gets DONT and DO 0x18 gets WONT; the second read
// repeats both and gets nothing, as each side remembers its refusal. In
// ClientTurningEchoOffIsAgreedOnce the DO confirms the offer silently, the first DONT switches the
// option off and gets WONT, and the second finds it already off.
INSTANTIATE_TEST_SUITE_P(
    TelnetFilter, Answered,
    ::testing::Values(
        AnswerCase{"ConfirmationOfTheOfferGetsNoAnswer", {"\xff\xfd\x01\xff\xfd\x03"}, "|"},
        AnswerCase{
            "RepeatedDoOfAnOptionThatIsOnGetsNoAnswer", {"\xff\xfd\x01", "\xff\xfd\x01"}, "||"},
        AnswerCase{"ClientTurningEchoOffIsAgreedOnce",
                   {"\xff\xfd\x01", "\xff\xfe\x01", "\xff\xfe\x01"},
                   "|\xff\xfc\x01||"},
        AnswerCase{"RefusalOfTheOfferGetsNoAnswer", {"\xff\xfe\x01"}, "|"},
        AnswerCase{
            "BinaryTakenBothWays", {"\xff\xfd\x00\xff\xfb\x00"s}, "\xff\xfb\x00\xff\xfd\x00|"s},
        AnswerCase{"OtherOptionsRefusedOncePerSide",
                   {"\xff\xfb\x18\xff\xfd\x18", "\xff\xfb\x18\xff\xfd\x18"},
                   "\xff\xfe\x18\xff\xfc\x18||"},
        AnswerCase{"ClientsWontForAnOffOptionGetsNoAnswer", {"\xff\xfc\x22"}, "|"},
        AnswerCase{"RequestSplitAcrossReads", {"\xff", "\xfb", "\x1f"}, "||\xff\xfe\x1f|"},
        AnswerCase{"RequestInsideASubnegotiationIsNotOne", {"\xff\xfa\x18\xfb\x18\xff\xf0"}, "|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetFilter, WithoutTelnetOffersAndAnswersNothing) {
  TelnetFilter filter(kEol);
  EXPECT_EQ(filter.Offer(), "");
  // These bytes would be DO 0x18 on a telnet stream and draw a refusal; here all three are kept as
  // data.
  std::vector<std::uint8_t> bytes = {0xff, 0xfd, 0x18};
  EXPECT_EQ(filter.Filter(bytes), 3u);
  EXPECT_EQ(filter.TakeAnswers(), "");
}

}  // namespace
}  // namespace brellix
