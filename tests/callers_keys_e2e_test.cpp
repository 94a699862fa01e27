// Callers as they really type, on the caller's lines (standard I/O as Synchronet and ENiGMA hand
// it over, a socket as WWIV and socat do): keys that arrive many to a read, Enter and Backspace
// as every client sends them, pastes far larger than the receive ring, the idle limit, the last
// words held on screen, and the end of a call during the beeps, a tune and a long echo, on the
// serial line too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/built_programs.h"
#include "tests/caller_seats.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kGoodbye =
    "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n";
const std::string kChatStart = "May I help you?\r\n\r\n";
const std::string kChatEnd = "\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n";
const std::string kNotOnTheMenu = "\r\n\f\f" + AnsiMenuBytes();
const std::string kEmptyAnswer = "\r\n\fHay, thats not on the Menu!!!!\r\n\f" + PlainMenuBytes();

// A call on one of the caller's lines, paging on, the plain menu.
class CallersLineRun : public DoorRun {
 protected:
  void StartOn(CallerSeat::Kind seat) {
    seat_ = seat;
    SetUpPagingOnBbsCall();
  }

  bool Socket() const { return seat_ == CallerSeat::kSocket; }

  // Starts the door on this seat with `extra` options and waits for `until`.
  bool StartCall(std::vector<std::string> extra = {}, std::string_view until = kPrompt) {
    if (!h.Start(kCalldoor, LineWords({seat_, 5}, extra), {seat_, 5})) return false;
    return h.ExpectCaller(until);
  }

  // Each of `reads` is written in one piece once the door waits for input (after a read that
  // ended a line, once the next prompt has come); returns everything the caller got from the
  // last match up to `until`.
  std::string Arrive(const std::vector<std::string>& reads, std::string_view until,
                     std::chrono::milliseconds wait = kDefaultWait) {
    const std::size_t mark = h.CallerCursor();
    bool line_ended = false;
    for (const std::string& read : reads) {
      if (line_ended && !h.ExpectCaller(kPrompt)) return "<no prompt>";
      if (!h.WaitUntilWaiting() || !h.SendCaller(read, wait)) return "<could not send>";
      line_ended = read.find('\r') != std::string::npos;
    }
    if (!h.ExpectCaller(until, wait)) {
      return "<timed out>" + Printable(h.CallerOutput().substr(mark));
    }
    return h.CallerOutput().substr(mark, h.CallerCursor() - mark);
  }

  void ExpectEndsWith(int status) {
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(status)) << result.Describe();
    if (!Socket()) ExpectSettingsPutBack();
  }

  CallerSeat::Kind seat_ = CallerSeat::kStdio;
};

class CallersKeys : public CallersLineRun, public ::testing::WithParamInterface<CallerSeat::Kind> {
 protected:
  void SetUp() override { StartOn(GetParam()); }
};

std::string SeatName(CallerSeat::Kind seat) {
  return seat == CallerSeat::kStdio ? "Stdio" : "Socket";
}

struct KeysCase {
  const char* name;
  std::vector<std::string> reads;  // each one write, sent once the door waits for input
  std::string expected;            // what the caller gets, up to the goodbye
};

// Every case ends with answer 6, typed some way; the caller gets exactly the echo and texts.
const std::vector<KeysCase> kKeysCases = {
    {"DigitAndCr", {"6\r"}, "6" + kGoodbye},
    {"DigitAndCrLf", {"6\r\n"}, "6" + kGoodbye},
    {"DigitAndCrNul", {"6\r\0"s}, "6" + kGoodbye},
    {"DigitAndLoneLf", {"6\n"}, "6" + kGoodbye},
    {"CrThenLfInTheNextRead", {"7\r", "\n", "6\r"}, "7" + kNotOnTheMenu + "6" + kGoodbye},
    {"LettersAndDel", {"67\x7f\r"}, "67\b \b" + kGoodbye},
    {"LettersAndBs", {"67\b\r"}, "67\b \b" + kGoodbye},
    {"ArrowSplitOverTwoReads", {"\x1b[", "A6\r"}, "6" + kGoodbye},
    {"CodePageLetterIsText", {"\x82\r", "6\r"}, "\x82" + kNotOnTheMenu + "6" + kGoodbye},
    {"Byte255IsNoText", {"\xff\xff\r"s, "6\r"}, kEmptyAnswer + "6" + kGoodbye},
};

class KeysInOneRead : public CallersLineRun,
                      public ::testing::WithParamInterface<std::tuple<CallerSeat::Kind, KeysCase>> {
 protected:
  void SetUp() override { StartOn(std::get<0>(GetParam())); }
};

TEST_P(KeysInOneRead, CountAsTypedOneByOne) {
  const KeysCase& c = std::get<1>(GetParam());
  ASSERT_TRUE(StartCall());
  std::vector<std::string> reads = c.reads;
  // A 255 typed on a telnet line comes doubled; on standard I/O it is the byte itself.
  if (!Socket() && reads[0] == "\xff\xff\r"s) reads[0] = "\xff\r";
  EXPECT_EQ(Printable(Arrive(reads, "Returning to the BBS\r\n")), Printable(c.expected));
  ExpectEndsWith(0);
  if (Socket()) {
    EXPECT_EQ(h.CallerNegotiation().substr(0, 6), "\xff\xfb\x01\xff\xfb\x03")
        << "the door asks a telnet client for character mode";
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, KeysInOneRead,
                         ::testing::Combine(::testing::Values(CallerSeat::kStdio,
                                                              CallerSeat::kSocket),
                                            ::testing::ValuesIn(kKeysCases)),
                         [](const auto& info) {
                           return SeatName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

TEST_P(CallersKeys, ThreeChatLinesInOnePacketAreThreeLines) {
  ASSERT_TRUE(StartCall());
  ASSERT_NE(Arrive({"a\r"}, kChatStart).find("brought you into chat"), std::string::npos);
  EXPECT_EQ(Arrive({"one\rtwo\rexit\r"}, kChatEnd), "ONE\r\nTWO\r\nEXIT" + kChatEnd);
  ExpectEndsWith(0);
}

TEST_P(CallersKeys, APasteOf64KiBInChatIsEchoedWholeAndInOrder) {
  ASSERT_TRUE(StartCall());
  ASSERT_NE(Arrive({"a\r"}, kChatStart).find("brought you into chat"), std::string::npos);
  std::string paste;
  std::string echo;
  for (int i = 0; paste.size() < 65536; ++i) {
    const std::string line = "line " + std::to_string(i) + " " + std::string(52, 'x');
    paste += line + "\r";
    echo += "LINE " + std::to_string(i) + " " + std::string(52, 'X') + "\r\n";
  }
  paste += "exit\r";
  const std::string got = Arrive({paste}, kChatEnd, std::chrono::seconds(60));
  EXPECT_EQ(got.size(), echo.size() + 4 + kChatEnd.size()) << "no byte lost or added";
  EXPECT_TRUE(got == echo + "EXIT" + kChatEnd) << "the echo differs from the paste";
  ExpectEndsWith(0);
}

TEST_P(CallersKeys, APasteOf64KiBAtThePromptFillsTheLineAndNoMore) {
  ASSERT_TRUE(StartCall());
  const std::string got =
      Arrive({std::string(65536, 'x') + "\r"}, kPrompt, std::chrono::seconds(60));
  EXPECT_EQ(got, std::string(32767, 'X') + kNotOnTheMenu) << "the line ends at its limit";
  EXPECT_EQ(Arrive({"6\r"}, "Returning to the BBS\r\n"), "6" + kGoodbye);
  ExpectEndsWith(0);
}

TEST_P(CallersKeys, ANodeNobodyTypesOnEndsAtTheIdleLimit) {
  // The caller never types: a BBS that started the door after the caller had gone.
  ASSERT_TRUE(StartCall({"--idle-limit", "0.05"}));
  EXPECT_TRUE(h.ExpectCaller("\r\nNo key for 3 seconds: returning you to the BBS.\r\n",
                             std::chrono::seconds(15)));
  ExpectEndsWith(0);
}

TEST_P(CallersKeys, ThePagingOffNoticeStaysUntilAKey) {
  LayOutDoor(h, "NO");
  ASSERT_TRUE(StartCall({}, "Now returning you to the BBS.\r\n"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(h.Running()) << "the notice is still on the caller's screen";
  ASSERT_TRUE(h.SendCaller("x"));
  const auto sent = Clock::now();
  ExpectEndsWith(0);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2)) << "the key ended the pause";
}

INSTANTIATE_TEST_SUITE_P(Seats, CallersKeys,
                         ::testing::Values(CallerSeat::kStdio, CallerSeat::kSocket),
                         [](const auto& info) { return SeatName(info.param); });

// The end of a call during the eighteen beeps (5.4 s of them) ends the door after the beep in
// hand, on every line.
struct BeepsEndCase {
  const char* name;
  CallerSeat::Kind seat;
  bool hang_up;  // else SIGTERM
};

// A call on any line, the serial one included, as far as the first prompt.
class AnyLineRun : public DoorRun {
 protected:
  bool StartAtPrompt(CallerSeat::Kind seat) {
    std::vector<std::string> args;
    if (seat != CallerSeat::kCom1) {
      SetUpBbsLine();
      args = LineWords({seat, 5});
    }
    LayOutDoor(h, "YES");
    return h.Start(kCalldoor, args, {seat, 5}) && h.ExpectCaller(kPrompt);
  }
};

class EndDuringTheBeeps : public AnyLineRun, public ::testing::WithParamInterface<BeepsEndCase> {};

TEST_P(EndDuringTheBeeps, EndsTheDoorWithinABeep) {
  const BeepsEndCase& c = GetParam();
  ASSERT_TRUE(StartAtPrompt(c.seat));
  // Key by key, as the serial line's chunk rule wants them.
  for (const char* key : {"2", "\r"}) {
    ASSERT_TRUE(h.WaitUntilWaiting());
    ASSERT_TRUE(h.SendCaller(key));
    ASSERT_TRUE(h.ExpectCaller(key[0] == '2' ? "2" : "I am now beeping the SysOp...."));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto ended = Clock::now();
  if (c.hang_up) {
    h.HangUpCaller();
  } else {
    h.Signal(SIGTERM);
  }
  const ExitResult result = h.WaitExit(std::chrono::seconds(10));
  EXPECT_FALSE(result.timed_out);
  // One beep is 0.3 s; the rest of the eighteen would be about 4.9 s.
  EXPECT_LT(Clock::now() - ended, std::chrono::milliseconds(2500)) << result.Describe();
}

INSTANTIATE_TEST_SUITE_P(Lines, EndDuringTheBeeps,
                         ::testing::Values(BeepsEndCase{"SerialHangUp", CallerSeat::kCom1, true},
                                           BeepsEndCase{"SerialSigterm", CallerSeat::kCom1, false},
                                           BeepsEndCase{"StdioHangUp", CallerSeat::kStdio, true},
                                           BeepsEndCase{"StdioSigterm", CallerSeat::kStdio, false},
                                           BeepsEndCase{"SocketHangUp", CallerSeat::kSocket, true},
                                           BeepsEndCase{"SocketSigterm", CallerSeat::kSocket,
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller who hangs up while the door is busy elsewhere than at a prompt (a tune playing, a long
// paste still being echoed in chat) ends the door at once, on every line: the hang-up is seen
// wherever the door is, whichever thread reads the line then. (The beeps: EndDuringTheBeeps.)
enum class Busy { kTune, kLongEcho };

struct HangUpCase {
  const char* name;
  CallerSeat::Kind seat;
  Busy busy;
};

class HangUpWhileBusy : public AnyLineRun, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpWhileBusy, EndsTheDoorAtOnce) {
  const HangUpCase& c = GetParam();
  // A tune that plays until it is stopped, and says when it has begun.
  h.WriteFile("SONGA.EXE", "#!/bin/sh\n: > PLAYING\nexec sleep 600\n", 0755);
  ASSERT_TRUE(StartAtPrompt(c.seat));
  const std::string answer = c.busy == Busy::kTune ? "1" : "a";
  // Key by key, as the serial line's chunk rule wants them.
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller(answer));
  ASSERT_TRUE(h.ExpectCaller(answer == "a" ? "A" : answer));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("\r"));
  if (c.busy == Busy::kTune) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!h.ReadFile("PLAYING") && Clock::now() < deadline) h.Pump(std::chrono::milliseconds(10));
    ASSERT_TRUE(h.ReadFile("PLAYING")) << "the tune never began";
  } else {
    ASSERT_TRUE(h.ExpectCaller(kChatStart));
    ASSERT_TRUE(h.WaitUntilWaiting());
    std::string paste;
    for (int i = 0; paste.size() < 65536; ++i) {
      paste += "line " + std::to_string(i) + " " + std::string(52, 'x') + "\r";
    }
    // Written whole; the door is still echoing it when the caller goes.
    ASSERT_TRUE(h.SendCaller(paste, std::chrono::seconds(30)));
  }
  const auto gone = Clock::now();
  h.HangUpCaller();
  const ExitResult result = h.WaitExit(std::chrono::seconds(10));
  EXPECT_FALSE(result.timed_out);
  EXPECT_LT(Clock::now() - gone, std::chrono::milliseconds(2500)) << result.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HangUpWhileBusy,
    ::testing::Values(HangUpCase{"SerialTune", CallerSeat::kCom1, Busy::kTune},
                      HangUpCase{"SerialLongEcho", CallerSeat::kCom1, Busy::kLongEcho},
                      HangUpCase{"StdioTune", CallerSeat::kStdio, Busy::kTune},
                      HangUpCase{"StdioLongEcho", CallerSeat::kStdio, Busy::kLongEcho},
                      HangUpCase{"SocketTune", CallerSeat::kSocket, Busy::kTune},
                      HangUpCase{"SocketLongEcho", CallerSeat::kSocket, Busy::kLongEcho}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
