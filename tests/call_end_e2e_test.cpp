// The ends of a call that come from outside the caller's line: the SysOp ending it from a
// console (END), and a door whose caller never came giving its node up (YIELD), on both of the
// caller's lines, with what the page history says and the terminals put back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/console_protocol.h"
#include "console/console_seat.h"
#include "console/console_socket.h"
#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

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

// The history's end records (their detail fields), in order.
std::vector<std::string> EndDetails(const Harness& h) {
  std::vector<std::string> details;
  const std::string history = h.ReadFile("calldoor.history").value_or("");
  for (std::size_t at = 0; at < history.size();) {
    const std::size_t end = history.find('\n', at);
    const std::string line = history.substr(at, end - at);
    at = end == std::string::npos ? history.size() : end + 1;
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() == 6 && fields[2] == "end") details.push_back(fields[5]);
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
  const std::vector<std::string> args =
      socket ? std::vector<std::string>{"--socket", "5", "--node", "3"}
             : std::vector<std::string>{"--stdio", "--node", "3"};
  ASSERT_TRUE(h.Start(kCalldoor, args, c.seat));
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

const CallerSeat kStdio = {CallerSeat::kStdio};
const CallerSeat kSocket = {CallerSeat::kSocket, 5};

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

}  // namespace
}  // namespace brellix::e2e
