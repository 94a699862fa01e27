// The page history of scripted calls: the records a whole call leaves, in order, with who began
// the chat and how the call ended.
#include "door/call_history.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/watched_call.h"

namespace brellix::testing {
namespace {

namespace fs = std::filesystem;

// One scripted call and the whole file it must leave: the records are compared as a list, so a
// missing, extra or misplaced line fails the case.
struct HistoryCase {
  const char* name;
  std::string page_state;
  std::vector<InputEvent> script;
  int end_status;  // what ended the door when the script runs out (0: the caller hung up)
  std::vector<std::string> records;
  std::optional<CallEnd> asked = std::nullopt;  // a console asked for the end
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class CallHistoryRecords : public ::testing::TestWithParam<HistoryCase> {
 protected:
  // The expected times end in +0000, so local time has to be UTC while a case runs.
  UtcScratchDir dir_;
};

TEST_P(CallHistoryRecords, OneLinePerEvent) {
  const HistoryCase& c = GetParam();
  // The tab in the name must come out as '?', giving ANN?LEE; written as it is, it would split
  // CALLER into two fields.
  WatchedCall call({.page_state = c.page_state, .name = "ANN\tLEE", .location = "Dover"});
  // Each look at the clock is ten seconds after the last.
  int looks = 0;
  // 1800000000 is 2027-01-15 08:00:00 UTC. The counter goes up after use, so the first record is
  // stamped 08:00:00, the second 08:00:10. Records that share a stamp, as chat-end and end do,
  // must come from a single look at the clock.
  CallHistory history(
      (dir_.path / kHistoryName).string(), 3, [&] { return call.TypedLocally(); },
      [&] { return std::chrono::system_clock::from_time_t(1800000000 + 10 * looks++); });
  const int status = call.Run(history, c.script, c.end_status);
  // Where the call already recorded its end (exit, answer-6, paging-off) this must add nothing;
  // after a hang-up or a signal it is what writes the end record.
  history.Ended(status, c.asked);
  // Passes no console reason, so a second end record would also show up with a different cause.
  history.Ended(status);  // once per call

  std::ifstream in(dir_.path / kHistoryName);
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);) records.push_back(line);
  EXPECT_EQ(records, c.records);
  // The mask drops the set-id and sticky bits; the nine permission bits left must be exactly 0600.
  EXPECT_EQ(fs::status(dir_.path / kHistoryName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A macro because adjacent string literals join at compile time: AT("00:10") "page\t..." becomes
// "2027-01-15T08:00:10+0000\t3\tpage\t...". The 3 is the node given to the constructor.
#define AT(seconds) "2027-01-15T08:" seconds "+0000\t3\t"
// The chat-end detail is the difference of two stamps: a chat begun at 00:20 and ended at 00:30
// gives 10. The last field of a case, when given, must win over the status: both console cases end
// with status 0, which alone would read as a hang-up.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallHistoryRecords,
    ::testing::Values(
        HistoryCase{
            "PageAnsweredBySysopChatEndedWithExit",
            "YES",
            {Caller("1"), Caller("\r"), Key("A"), Key("\r"), Caller("HI"), Caller("\r"),
             Key("EXIT"), Key("\r")},
            0,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "page\tANN?LEE\tDover\t1",
             AT("00:20") "chat\tANN?LEE\tDover\tsysop", AT("00:30") "chat-end\tANN?LEE\tDover\t10",
             AT("00:30") "end\tANN?LEE\tDover\texit"}},
        HistoryCase{
            "CallerOpensTheChatAndHangsUp",
            "YES",
            {Caller("A"), Caller("\r")},
            0,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "chat\tANN?LEE\tDover\tcaller",
             AT("00:20") "chat-end\tANN?LEE\tDover\t10",
             AT("00:20") "end\tANN?LEE\tDover\thang-up"}},
        HistoryCase{"AnswerSix",
                    "YES",
                    {Caller("2"), Caller("\r"), Caller("6"), Caller("\r")},
                    0,
                    {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "page\tANN?LEE\tDover\t2",
                     AT("00:20") "end\tANN?LEE\tDover\tanswer-6"}},
        HistoryCase{
            "PagingOff",
            "NO",
            {},
            0,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "end\tANN?LEE\tDover\tpaging-off"}},
        HistoryCase{
            "EndedBySignalAtTheMenu",
            "YES",
            {},
            128 + SIGTERM,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "end\tANN?LEE\tDover\tsignal"}},
        HistoryCase{
            "SilentCallerYieldsTheNode",
            "YES",
            {},
            0,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "end\tANN?LEE\tDover\tno caller"},
            CallEnd::kNoCaller},
        HistoryCase{
            "SysOpEndsTheCallInChat",
            "YES",
            {Key("A"), Key("\r")},
            0,
            {AT("00:00") "call\tANN?LEE\tDover\t", AT("00:10") "chat\tANN?LEE\tDover\tsysop",
             AT("00:20") "chat-end\tANN?LEE\tDover\t10",
             AT("00:20") "end\tANN?LEE\tDover\tby the SysOp"},
            CallEnd::kBySysOp}),
    [](const auto& info) { return std::string(info.param.name); });
#undef AT

// Both records of this call, its start and its end, meet the link; the target must keep its single
// line.
TEST(CallHistoryFile, ALinkInItsPlaceIsNeverWrittenThrough) {
  const UtcScratchDir scratch;
  const fs::path& dir = scratch.path;
  std::ofstream(dir / "target") << "kept\n";
  fs::create_symlink(dir / "target", dir / kHistoryName);
  CallHistory history((dir / kHistoryName).string(), 1, nullptr);
  history.AtMenu({"ANN", "Dover"});
  history.Ended(0);
  std::ostringstream text;
  text << std::ifstream(dir / "target").rdbuf();
  EXPECT_EQ(text.str(), "kept\n");
}

}  // namespace
}  // namespace brellix::testing
