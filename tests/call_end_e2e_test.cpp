// The ends of a call that come from outside the caller's line: the SysOp ending it from a
// console (END), a door whose caller never came giving its node up (YIELD) to the next door the
// BBS starts there, or ending at the first-key limit; and the last words of a call held on the
// caller's screen until a key or a hang-up. On both of the caller's lines, with what the page
// history says and the terminals put back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "console/console_protocol.h"
#include "console/console_seat.h"
#include "console/console_socket.h"
#include "door/call_setup.h"
#include "tests/built_programs.h"
#include "tests/caller_seats.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

const std::string kGoodbye = "Thanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n";

// Starts calldoor with `args` in `dir` on `node`'s own terminals: another node of the BBS, or
// the next call the BBS starts on a node.
bool StartDoorIn(Harness& node, const std::string& dir, const std::vector<std::string>& args,
                 CallerSeat seat) {
  std::vector<std::string> words = {"-c", "cd \"$0\" && exec \"$@\"", dir, kCalldoor};
  words.insert(words.end(), args.begin(), args.end());
  return node.Start("/bin/sh", words, seat);
}

// Sends `kind` to the door on `node` of `dir` and gives all it answered before it closed.
std::string Ask(const std::string& dir, int node, RequestKind kind) {
  const int fd = ConnectConsoleSocket(ConsoleSocketPath(dir, node));
  if (fd < 0) return "<no door>";
  const std::string line = RequestLine(kind);
  send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      answer += "<no close>";
      break;
    }
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// The history's records, in order, each split into its six fields (TIME, NODE, EVENT, CALLER,
// LOCATION, DETAIL); a line of another count of fields is left out.
std::vector<std::vector<std::string>> HistoryRecords(const Harness& h) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& line : FileLines(h, "calldoor.history")) {
    std::vector<std::string> fields = TabFields(line);
    if (fields.size() == 6) records.push_back(std::move(fields));
  }
  return records;
}

// The history's end records (their detail fields), in order.
std::vector<std::string> EndDetails(const Harness& h) {
  std::vector<std::string> details;
  for (const auto& fields : HistoryRecords(h)) {
    if (fields[2] == "end") details.push_back(fields[5]);
  }
  return details;
}

struct EndCase {
  const char* name;
  CallerSeat seat;
  bool caller_types;  // the caller typed a key (and took it back) before the request
  bool in_chat;       // the caller opened the chat first
  RequestKind request;
  std::string answer;
  std::vector<std::string> history;  // the end records; empty: the door goes on
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConsoleEndsTheCall : public DoorRun, public ::testing::WithParamInterface<EndCase> {
 protected:
  void SetUp() override { SetUpPagingOnBbsCall(); }
};

TEST_P(ConsoleEndsTheCall, AsAtAHangUpWithItsReasonInTheHistory) {
  const EndCase& c = GetParam();
  const bool socket = c.seat.kind == CallerSeat::kSocket;
  ASSERT_TRUE(h.Start(kCalldoor, LineWords(c.seat, {"--node", "3"}), c.seat));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  if (c.caller_types) {
    ASSERT_TRUE(h.WaitUntilWaiting());
    ASSERT_TRUE(h.SendCaller("7"));
    ASSERT_TRUE(h.ExpectCaller("7"));
    ASSERT_TRUE(h.SendCaller("\x7f"));
    ASSERT_TRUE(h.ExpectCaller("\b \b"));
  }
  if (c.in_chat) {
    for (const char* key : {"a", "\r"}) {
      ASSERT_TRUE(h.WaitUntilWaiting());
      ASSERT_TRUE(h.SendCaller(key));
    }
    ASSERT_TRUE(h.ExpectCaller("May I help you?\r\n\r\n"));
  }
  ASSERT_TRUE(h.WaitUntilWaiting());
  const std::size_t before = h.CallerOutput().size();
  EXPECT_EQ(Ask(h.dir(), 3, c.request), c.answer);
  if (c.history.empty()) {
    // The caller keeps the call: the door still answers and a key still echoes.
    ASSERT_TRUE(h.SendCaller("6"));
    ASSERT_TRUE(h.ExpectCaller("6"));
    ASSERT_TRUE(h.SendCaller("\r"));
    ASSERT_TRUE(h.ExpectCaller("Returning to the BBS\r\n"));
  }
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  if (!c.history.empty()) {
    EXPECT_EQ(h.CallerOutput().substr(before), "") << "nothing more reached the caller";
    EXPECT_EQ(EndDetails(h), c.history);
    if (!socket) ExpectSettingsPutBack();
  } else {
    EXPECT_EQ(EndDetails(h), std::vector<std::string>{"answer-6"});
  }
  EXPECT_FALSE(h.ReadFile("calldoor-node3.sock").has_value()) << "the socket is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ConsoleEndsTheCall,
    ::testing::Values(
        EndCase{"EndOnStdio", kStdio, true, false, RequestKind::kEnd, "ENDED\n", {"by the SysOp"}},
        EndCase{"EndOnSocketInChat",
                kSocket,
                true,
                true,
                RequestKind::kEnd,
                "ENDED\n",
                {"by the SysOp"}},
        EndCase{"YieldOfASilentCallerOnStdio",
                kStdio,
                false,
                false,
                RequestKind::kYield,
                "YIELDED\n",
                {"no caller"}},
        EndCase{"YieldOfASilentCallerOnSocket",
                kSocket,
                false,
                false,
                RequestKind::kYield,
                "YIELDED\n",
                {"no caller"}},
        EndCase{"YieldRefusedOnceTheCallerTyped",
                kStdio,
                true,
                false,
                RequestKind::kYield,
                "KEPT\n",
                {}},
        EndCase{"YieldRefusedOnceTheCallerTypedOnSocket",
                kSocket,
                true,
                false,
                RequestKind::kYield,
                "KEPT\n",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The records of the history in order, each as NODE, EVENT and DETAIL.
std::vector<std::string> Events(const Harness& h) {
  std::vector<std::string> events;
  for (const auto& fields : HistoryRecords(h)) {
    events.push_back(fields[1] + " " + fields[2] + " " + fields[5]);
  }
  return events;
}

// Ends the wait of `call`'s door as its caller would, with a key or by hanging up; `ended` gets
// how the door ended. Run it under ASSERT_NO_FATAL_FAILURE.
void KeyOrHangUp(Harness& call, bool hang_up, ExitResult& ended) {
  if (hang_up) {
    call.HangUpCaller();
  } else {
    ASSERT_TRUE(call.SendCaller("x"));
  }
  ended = call.WaitExit();
}

// Whether the door ended with `status`, or after a hang-up with SIGHUP's status: on a terminal a
// hang-up may come as SIGHUP first.
bool EndedWith(const ExitResult& ended, int status, bool hang_up) {
  return ended.ExitedWith(status) || (hang_up && ended.ExitedWith(128 + SIGHUP));
}

class NextCallOnTheNode : public DoorRun, public ::testing::WithParamInterface<CallerSeat::Kind> {
 protected:
  void SetUp() override { SetUpPagingOnBbsCall(); }
  CallerSeat Seat() const { return GetParam() == CallerSeat::kSocket ? kSocket : kStdio; }
  CallerSeat OtherSeat() const { return GetParam() == CallerSeat::kSocket ? kStdio : kSocket; }
};

// A caller who hung up the moment they chose the door, on a BBS that started it anyway and never
// told it: the caller never sends and never hangs up. The next caller on that node gets the menu.
TEST_P(NextCallOnTheNode, AGhostGivesItsNodeAtOnce) {
  ASSERT_TRUE(h.Start(kCalldoor, LineWords(Seat(), {"--node", "2"}), Seat()));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  ASSERT_TRUE(h.WaitUntilWaiting());
  const std::size_t before = h.CallerOutput().size();

  Harness next;
  ASSERT_TRUE(next.ok()) << next.error();
  ASSERT_TRUE(StartDoorIn(next, h.dir(), LineWords(OtherSeat(), {"--node", "2"}), OtherSeat()));
  ASSERT_TRUE(next.ExpectCaller(kPrompt)) << Printable(next.CallerOutput());
  const ExitResult ghost = h.WaitExit();
  EXPECT_TRUE(ghost.ExitedWith(0)) << ghost.Describe();
  EXPECT_EQ(h.CallerOutput().substr(before), "") << "the ghost sent nothing more";
  if (GetParam() == CallerSeat::kStdio) ExpectSettingsPutBack();
  // The new door records its call just after it sends the prompt: once it waits for the
  // caller's answer, the record is there.
  ASSERT_TRUE(next.WaitUntilWaiting());
  EXPECT_EQ(Events(h), (std::vector<std::string>{"2 call ", "2 end no caller", "2 call "}));

  // The new caller's call goes on as any other.
  ASSERT_TRUE(next.SendCaller("6"));
  ASSERT_TRUE(next.ExpectCaller("6"));
  ASSERT_TRUE(next.SendCaller("\r"));
  ASSERT_TRUE(next.ExpectCaller(kGoodbye));
  ASSERT_TRUE(next.SendCaller("x"));  // read: the farewell's pause ends
  EXPECT_TRUE(next.WaitExit().ExitedWith(0));
}

// A caller who typed is there: the node stays theirs, and the next door's caller is told the node
// is busy, the line held on screen until a key (the exit pause is long here, so only the key
// can have ended it).
TEST_P(NextCallOnTheNode, ACallerWhoTypedKeepsItAndTheNewcomerReadsTheBusyLine) {
  ASSERT_TRUE(h.Start(kCalldoor, LineWords(Seat(), {"--node", "2"}), Seat()));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("7"));
  ASSERT_TRUE(h.ExpectCaller("7"));

  for (const bool hang_up : {false, true}) {
    Harness next;
    ASSERT_TRUE(next.ok()) << next.error();
    ASSERT_TRUE(StartDoorIn(
        next, h.dir(), LineWords(OtherSeat(), {"--node", "2", "--exit-pause", "60"}), OtherSeat()));
    ASSERT_TRUE(next.ExpectCaller(kNodeBusyLine)) << Printable(next.CallerOutput());
    // After the line the door waits, with the line on the caller's screen.
    ASSERT_TRUE(next.WaitUntilWaiting());
    EXPECT_TRUE(next.Running());
    ExitResult refused;
    ASSERT_NO_FATAL_FAILURE(KeyOrHangUp(next, hang_up, refused));
    EXPECT_TRUE(EndedWith(refused, 1, hang_up))
        << refused.Describe() << (hang_up ? " hang-up" : " key");
    EXPECT_EQ(next.CallerOutput(), kNodeBusyLine);
  }
  // The first call goes on, its typing whole.
  ASSERT_TRUE(h.SendCaller("\x7f"));
  ASSERT_TRUE(h.ExpectCaller("\b \b"));
  ASSERT_TRUE(h.SendCaller("6\r"));
  ASSERT_TRUE(h.ExpectCaller(kGoodbye));
  ASSERT_TRUE(h.SendCaller("x"));  // ends the farewell's pause
  const ExitResult kept = h.WaitExit();
  EXPECT_TRUE(kept.ExitedWith(0)) << kept.Describe();
  EXPECT_EQ(Events(h), (std::vector<std::string>{"2 call ", "2 end answer-6"}));
}

TEST_P(NextCallOnTheNode, NothingFromTheCallerEndsTheCallAtTheFirstKeyLimit) {
  ASSERT_TRUE(h.Start(kCalldoor, LineWords(Seat(), {"--first-key-limit", "0.05"}), Seat()));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt) + "\r\n" +
                             "Nothing came from your line: returning you to the BBS.\r\n"))
      << Printable(h.CallerOutput());
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(Events(h), (std::vector<std::string>{"1 call ", "1 end no caller"}));
  if (GetParam() == CallerSeat::kStdio) ExpectSettingsPutBack();
}

// A telnet client that answers the door's offer and types nothing is there: the idle limit, not
// the first-key limit, ends its call.
TEST_F(ConsoleEndsTheCall, ATelnetAnswerIsACallerForTheFirstKeyLimit) {
  ASSERT_TRUE(h.Start(
      kCalldoor, {"--socket", "5", "--first-key-limit", "0.05", "--idle-limit", "0.01"}, kSocket));
  ASSERT_TRUE(h.SendCaller("\xff\xfd\x01\xff\xfd\x03"));
  ASSERT_TRUE(h.ExpectCaller("No key for 1 second: returning you to the BBS.\r\n"))
      << Printable(h.CallerOutput());
  EXPECT_EQ(h.CallerOutput().find("Nothing came"), std::string::npos);
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_EQ(EndDetails(h), std::vector<std::string>{"idle"});
}

// The farewell stays on the caller's screen for the exit pause (long here, so only the key or
// the hang-up can end it).
TEST_P(NextCallOnTheNode, TheFarewellWaitsForAKeyOrAHangUp) {
  for (const bool hang_up : {false, true}) {
    Harness call;
    ASSERT_TRUE(call.ok());
    LayOutDoor(call, "YES");
    if (GetParam() == CallerSeat::kStdio) {
      termios cooked = call.CallerSettings();
      cooked.c_lflag |= ICANON | ECHO | ISIG;
      call.SetCallerSettings(cooked);
    }
    call.Remove("COM1");
    ASSERT_TRUE(call.Start(kCalldoor, LineWords(Seat(), {"--exit-pause", "60"}), Seat()));
    ASSERT_TRUE(call.ExpectCaller(kPrompt));
    ASSERT_TRUE(call.WaitUntilWaiting());
    ASSERT_TRUE(call.SendCaller("6\r"));
    ASSERT_TRUE(call.ExpectCaller(kGoodbye));
    ASSERT_TRUE(call.WaitUntilWaiting());
    EXPECT_TRUE(call.Running()) << "the farewell is held";
    ExitResult result;
    ASSERT_NO_FATAL_FAILURE(KeyOrHangUp(call, hang_up, result));
    EXPECT_TRUE(EndedWith(result, 0, hang_up)) << result.Describe();
    EXPECT_EQ(call.CallerOutput().substr(call.CallerCursor()), "") << "nothing after it";
  }
}

INSTANTIATE_TEST_SUITE_P(Seats, NextCallOnTheNode,
                         ::testing::Values(CallerSeat::kStdio, CallerSeat::kSocket),
                         [](const auto& info) {
                           return info.param == CallerSeat::kStdio ? "Stdio" : "Socket";
                         });

}  // namespace
}  // namespace brellix::e2e
