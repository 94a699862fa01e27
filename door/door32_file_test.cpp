/*
 * Checks the DOOR32.SYS reader at two levels. Two tables of cases feed bytes straight to
 * ParseDoor32: one expects every field of the call, the other the exact reason for a refusal. The
 * last two tests go through Door32Items and fake files, to see that the items land where the door
 * reads them, that the file is read afresh each time, and that a failure ends the door with the
 * file's name.
 */
#include "door/door32_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

using namespace std::string_literals;

// Eleven lines, each ended with `end`.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The bytes go in; the fields after them are what the parsed call must hold.
struct GoodCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from the others in its table.
  const char* name;
  std::string bytes;
  int comm_type, handle;
  std::string baud, caller;
  bool ansi;
  int node;
};

class GoodDoor32 : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodDoor32, ReadsTheCall) {
  const GoodCase& c = GetParam();
  const auto parsed = ParseDoor32(c.bytes);
  // The reason is fetched only when the check fails; on a good parse std::get would throw, as
  // there is no string to get.
  ASSERT_TRUE(std::holds_alternative<Door32Call>(parsed)) << std::get<std::string>(parsed);
  const Door32Call& call = std::get<Door32Call>(parsed);
  EXPECT_EQ(call.comm_type, c.comm_type);
  EXPECT_EQ(call.handle, c.handle);
  EXPECT_EQ(call.baud, c.baud);
  EXPECT_EQ(call.name, c.caller);
  EXPECT_EQ(call.ansi, c.ansi);
  EXPECT_EQ(call.node, c.node);
}

INSTANTIATE_TEST_SUITE_P(
    Door32, GoodDoor32,
    ::testing::Values(
        GoodCase{"SynchronetStandardIoCrLf",
                 Lines({"0", "-1", "38400", "Synchronet BBS 3.19", "12", "John Q Public", "Jack",
                        "50", "60", "1", "3"},
                       "\r\n"),
                 0, -1, "38400", "John Q Public", true, 3},
        GoodCase{"SynchronetSocketLfOnly",
                 Lines({"2", "7", "115200", "Synchronet BBS 3.19", "12", "Ann Smith", "Annie", "50",
                        "60", "1", "2"}),
                 2, 7, "115200", "Ann Smith", true, 2},
        GoodCase{"EnigmaTelnetWithoutAHandle",
                 Lines({"2", "-1", "57600", "ENiGMA 1/2 v0.0.14", "3", "Mae", "maeve", "30", "45",
                        "1", "4"}),
                 2, -1, "57600", "Mae", true, 4},
        GoodCase{"WwivZeroWithALiveHandleAndSeconds",
                 Lines({"0", "9", "38400", "WWIV 5.7", "1", "SYSOP", "THE SYSOP", "255", "3600",
                        "0", "1"},
                       "\r\n"),
                 0, 9, "38400", "SYSOP", false, 1},
        GoodCase{
            "NameHoldingACommaAndQuotes",
            Lines({"2", "5", "0", "BBS", "1", "Smith, \"Doc\" John", "doc", "10", "10", "1", "1"}),
            2, 5, "0", "Smith, \"Doc\" John", true, 1},
        GoodCase{"EmptyRealNameFallsBackToTheHandle",
                 Lines({"2", "5", "0", "BBS", "1", "  ", "Zero Cool", "10", "10", "2", "6"}), 2, 5,
                 "0", "Zero Cool", true, 6},
        GoodCase{"AsciiCallerHasNoColour",
                 Lines({"0", "-1", "0", "BBS", "1", "Al", "al", "10", "10", "0", "1"}), 0, -1, "0",
                 "Al", false, 1},
        GoodCase{"MaxGraphicsIsColour",
                 Lines({"0", "-1", "0", "BBS", "1", "Al", "al", "10", "10", "4", "1"}), 0, -1, "0",
                 "Al", true, 1},
        GoodCase{"UnknownEmulationIsNoColour",
                 Lines({"0", "-1", "0", "BBS", "1", "Al", "al", "10", "10", "5", "1"}), 0, -1, "0",
                 "Al", false, 1},
        GoodCase{"SpacesAroundValuesAndNoLastLineEnd",
                 " 2 \r\n 8\r\n300\r\nBBS\r\n1\r\n  Bo Diddley \r\nbo\r\n1\r\n1\r\n 1\r\n 12 ", 2,
                 8, "300", "Bo Diddley", true, 12},
        GoodCase{"CtrlZEndsTheFileAndMoreLinesAreFine",
                 Lines({"1", "1", "2400", "BBS", "1", "Cy", "cy", "1", "1", "1", "2", "extra"}) +
                     "\x1a\x01\x02binary tail",
                 1, 1, "2400", "Cy", true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason is compared word for word, so changing a message in ParseDoor32 means changing it
// here.
struct BadCase {
  const char* name;
  std::string bytes;
  std::string reason;
};

class BadDoor32 : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDoor32, IsRefusedWithAReason) {
  const auto parsed = ParseDoor32(GetParam().bytes);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), GetParam().reason);
}

// The order of the checks shows in the reasons: the binary bytes and the 70000 letters have too
// few lines as well, but are refused for their content and their length first. The Binary string
// is split after \x7f because the E of ELF would otherwise be read as one more hex digit, and its
// s suffix keeps the zero bytes. Ten lines, each with its LF, count as ten: the last LF does not
// start an eleventh.
INSTANTIATE_TEST_SUITE_P(
    Door32, BadDoor32,
    ::testing::Values(
        BadCase{"Empty", "", "holds only 0 of the 11 lines needed"},
        BadCase{"Short", Lines({"2", "5", "0", "BBS", "1"}), "holds only 5 of the 11 lines needed"},
        BadCase{"TenLinesAndABlankOne", Lines({"2", "5", "0", "BBS", "1", "A", "a", "1", "1", "1"}),
                "holds only 10 of the 11 lines needed"},
        BadCase{"Binary",
                "\x7f"
                "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"s,
                "is not a text file"},
        BadCase{"NulInAName", Lines({"2", "5", "0", "BBS", "1", "A\0B"s, "a", "1", "1", "1", "1"}),
                "is not a text file"},
        BadCase{"EscapeInAName",
                Lines({"2", "5", "0", "BBS", "1", "A\x1b[2J", "a", "1", "1", "1", "1"}),
                "is not a text file"},
        BadCase{"CommTypeNotANumber",
                Lines({"telnet", "5", "0", "BBS", "1", "A", "a", "1", "1", "1", "1"}),
                "line 1 (comm type) is not a number"},
        BadCase{"HandleNotANumber",
                Lines({"2", "fd5", "0", "BBS", "1", "A", "a", "1", "1", "1", "1"}),
                "line 2 (comm handle) is not a number"},
        BadCase{"NodeNotANumber",
                Lines({"2", "5", "0", "BBS", "1", "A", "a", "1", "1", "1", "node 1"}),
                "line 11 (node) is not a number"},
        BadCase{"TooLong", std::string(70000, 'x'), "is too long for a DOOR32.SYS file"}),
    [](const auto& info) { return std::string(info.param.name); });

// One reader is asked twice with the file changed in between, so anything it kept from the first
// reading would show in the second.
TEST(Door32Items, ServeTheDoorItsDropItemsAndReReadTheFileEachTime) {
  testing::FakeFiles files;
  files.Put("nodes/door32.sys",
            Lines({"2", "5", "0", "BBS", "1", "Smith, John", "js", "1", "1", "1", "3"}));
  Door32Items reader(files, "nodes/door32.sys");
  const auto items = reader.ReadDropItems(22);
  // Stops the test here if the list is short, before the indexing up to 20 below.
  ASSERT_GE(items.size(), 22u);
  EXPECT_EQ(items[0], "COM1:");
  EXPECT_EQ(items[1], "0");
  EXPECT_EQ(items[9], "Smith, John");
  EXPECT_EQ(items[10], "");
  EXPECT_EQ(items[20], "GR");

  // A new name and emulation 0, so both item 10 and the colour item have to change.
  files.Put("nodes/door32.sys",
            Lines({"2", "5", "0", "BBS", "1", "Renamed", "js", "1", "1", "0", "3"}));
  // Only 12 items are asked for, yet item 21 can be read, because DropItemsFor never gives fewer
  // than 21.
  const auto again = reader.ReadDropItems(12);
  EXPECT_EQ(again[9], "Renamed");
  EXPECT_EQ(again[20], "");
}

// The two ways to fail, a file with 2 of its 11 lines and a file that was never put there, must
// both reach the caller as a RunTimeFailure with the path and a reason.
TEST(Door32Items, AFileGoneOrRefusedEndsTheDoorNamingIt) {
  testing::FakeFiles files;
  files.Put("door32.sys", "2\r\n5\r\n");
  for (const char* path : {"door32.sys", "missing.sys"}) {
    Door32Items reader(files, path);
    try {
      reader.ReadDropItems(12);
      // Reached only when ReadDropItems returns, which neither file may allow.
      ADD_FAILURE() << path << " was read";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, path);
      EXPECT_FALSE(failure.reason.empty());
    }
  }
}

}  // namespace
}  // namespace brellix
