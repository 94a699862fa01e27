/*
 * Checks the console seat from both of its ends: the test plays the door through the seat's
 * screen, keyboard, waits and observer calls, and plays the consoles through ConsolePeer clients
 * connected to the seat's real socket. Request lines or bare keys go in at the peers, and the
 * checks look at the bytes and screens that come back and at the keys the door's side polls. A
 * seat served from the start answers on the service's own thread, so the test may simply wait for
 * a peer. A seat served in the door's waits answers only while some thread is inside input_wait(),
 * so those tests run one. Whatever a peer sets off is asynchronous, which is why steps first wait
 * for an answer, a close or Attached().
 */
#include "console/console_seat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "console/console_protocol.h"
#include "console/screen_render.h"
#include "platform/door_dir_lock.h"
#include "platform/program_end.h"
#include "testing/console_peer.h"

namespace brellix {
namespace {

// A scratch door directory as the current directory.
class ConsoleSeatTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string constant.
    char pattern[] = "/tmp/brellix-seat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The scratch directory becomes the current one so that a tune program can be written and run
    // by its bare name.
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    InstallEndSignals();
  }
  void TearDown() override {
    // The process leaves the directory before it is removed. By now dir_ must name the scratch
    // directory again, since the whole tree it names is deleted.
    [[maybe_unused]] int ignored = chdir(saved_cwd_);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  std::string Path(int node = 1) const { return ConsoleSocketPath(dir_, node); }

  // The reason a seat could not be made, or "" when it could.
  std::string SeatFailure(int node = 1) {
    try {
      // The seat lives only inside the try block, so an attempt that succeeds takes its socket
      // away again before "" is returned.
      ConsoleSeat seat(dir_, node, -1);
    } catch (const RunTimeFailure& failure) {
      // The failure has to name the socket's path as well as the reason, so every caller of this
      // helper checks both.
      EXPECT_EQ(failure.file, Path(node));
      return failure.reason;
    }
    return "";
  }

  // An ASSERT in a helper returns from the helper alone: the first differing cell ends the
  // comparison, which avoids up to 2000 messages, but the calling test goes on.
  static void ExpectSameScreen(const ScreenModel& expected, const ScreenModel& shown) {
    EXPECT_EQ(shown.Text(), expected.Text());
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        ScreenCell want = expected.cell(r, c);
        ScreenCell got = shown.cell(r, c);
        // A blank shows no foreground.
        if (want.glyph == ' ') want.foreground = got.foreground;
        ASSERT_EQ(got, want) << "row " << r << " column " << c;
      }
    }
    EXPECT_EQ(shown.row(), expected.row());
    EXPECT_EQ(shown.column(), expected.column());
  }

  // Path() is built from this at each call, so a test that changes it moves the sockets it asks
  // for.
  std::string dir_;
  char saved_cwd_[4096];
};

TEST_F(ConsoleSeatTest, SocketIsTheOwnersAloneAndGoesWithTheDoor) {
  {
    ConsoleSeat seat(dir_, 3, -1);
    EXPECT_EQ(seat.socket_path(), dir_ + "/calldoor-node3.sock");
    struct stat found;
    ASSERT_EQ(lstat(seat.socket_path().c_str(), &found), 0);
    EXPECT_TRUE(S_ISSOCK(found.st_mode));
    // The mask keeps the set-id and sticky bits in the comparison, so the mode must be exactly
    // 0600 with none of them set.
    EXPECT_EQ(found.st_mode & 07777, 0600u);
    EXPECT_EQ(found.st_uid, geteuid());
    // Nothing else is left in the directory.
    EXPECT_EQ(std::system(("test \"$(ls -A " + dir_ + ")\" = calldoor-node3.sock").c_str()), 0);
  }
  EXPECT_NE(access(Path(3).c_str(), F_OK), 0);
}

TEST_F(ConsoleSeatTest, StaleSocketOfADeadDoorIsReplaced) {
  int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path().c_str());
  // bind makes the directory entry and closing the descriptor does not remove it, so the path
  // stays with nobody behind it.
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(dead);  // bound, never listening: what a door that died leaves
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer console(Path());
  EXPECT_TRUE(console.ok());
}

TEST_F(ConsoleSeatTest, SecondDoorOnTheSameNodeFailsAndLeavesTheFirstAlone) {
  ConsoleSeat first(dir_, 1, -1);
  first.screen().Print("FIRST DOOR");
  // The first seat was given no end requests, so it answers a yield with kKeptLine and keeps the
  // node.
  EXPECT_EQ(SeatFailure(1), "another door is running on this node");
  ConsolePeer console(Path());
  // Attaching after the failed attempt shows that the path still leads to the first door's socket
  // and that its screen is untouched.
  console.Send(RequestLine(RequestKind::kAttach));
  EXPECT_TRUE(console.ExpectScreen("FIRST DOOR"));
}

// A seat asked to keep the door directory's lock holds it from the bind until it is taken and let
// go, on a node given and on one chosen; one that is not asked lets it go at once.
TEST_F(ConsoleSeatTest, KeptStartLockIsHeldUntilTakenAndLetGo) {
  // Tries the lock without waiting. A lock it does get is released when the lambda returns, so
  // probing never leaves the directory locked for the next check.
  auto lock_is_free = [this] {
    bool busy = false;
    auto lock = LockDoorDirectory(dir_, std::chrono::milliseconds(0), busy);
    return lock != nullptr && !busy;
  };
  // Node 0 lets the seat choose the lowest free node, which is a different way to the bind than a
  // fixed node such as 2; the lock must be kept on both.
  for (int node : {0, 2}) {
    SCOPED_TRACE(node);
    {
      ConsoleSeat seat(dir_, node, -1, ConsoleSeat::Serving::kInTheDoorsWaits,
                       ConsoleSeat::StartLock::kKeep);
      EXPECT_FALSE(lock_is_free());
      std::unique_ptr<FileLock> held = seat.TakeStartLock();
      EXPECT_NE(held, nullptr);
      // Taking moves the pointer out of the seat, so a second take finds nothing.
      EXPECT_EQ(seat.TakeStartLock(), nullptr);
      // Taking only changes the owner: the directory stays locked until the test resets the
      // pointer it now holds.
      EXPECT_FALSE(lock_is_free());
      held.reset();
      EXPECT_TRUE(lock_is_free());
    }
    {
      ConsoleSeat seat(dir_, node, -1, ConsoleSeat::Serving::kInTheDoorsWaits);
      EXPECT_TRUE(lock_is_free());
      EXPECT_EQ(seat.TakeStartLock(), nullptr);
    }
  }
}

TEST_F(ConsoleSeatTest, SomethingElseAtThePathIsNeverRemoved) {
  std::ofstream(Path()) << "SYSOP'S FILE";
  EXPECT_EQ(SeatFailure(1), "exists and is not a console socket");
  std::ifstream in(Path());
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "SYSOP'S FILE");
}

TEST_F(ConsoleSeatTest, DirectoryWhereNoSocketCanBeMadeFails) {
  dir_ += "/missing";
  EXPECT_NE(SeatFailure(1), "");
  // Cuts off the 8 characters of "/missing" so that TearDown removes the scratch directory itself
  // and not a path that does not exist.
  dir_.resize(dir_.size() - 8);
}

TEST_F(ConsoleSeatTest, LateConsoleGetsTheCurrentScreenThenEveryChange) {
  ConsoleSeat seat(dir_, 1, -1);
  ScreenModel expected;
  Screen& screen = seat.screen();
  screen.SetColor(14);
  screen.PrintLine("BANNER LINE");
  // With the banner this makes 31 lines on a 25-row screen, so the top has scrolled away: the late
  // console must get the screen as it stands, not a replay from the start.
  for (int i = 0; i < 30; ++i) screen.PrintLine("MENU LINE " + std::to_string(i));
  screen.SetColor(2);
  // The escape sequence is part of the printed text. If it reached the console as a command it
  // would wipe the very text looked for below.
  screen.Print("CALLER: JOHN\x1b[2J");
  // The same calls are replayed on a model of the test's own. The seat's SetColor changes the
  // foreground and keeps the background, hence the 0 here.
  expected.SetColors(14, 0);
  expected.PrintLine("BANNER LINE");
  for (int i = 0; i < 30; ++i) expected.PrintLine("MENU LINE " + std::to_string(i));
  expected.SetColors(2, 0);
  expected.Print("CALLER: JOHN\x1b[2J");

  ConsolePeer console(Path());
  console.Send(RequestLine(RequestKind::kAttach));
  // Keeps the protocol line out of the peer's screen model; received() still holds it, as the
  // check of the first three bytes shows.
  console.SkipFirst(kAttachedLine.size());
  ASSERT_TRUE(console.ExpectScreen("CALLER: JOHN"));
  EXPECT_EQ(console.received().substr(0, 3), kAttachedLine);
  ExpectSameScreen(expected, console.screen());

  // From here on the console is attached, so each call is echoed to it as it is made instead of
  // being drawn from the whole screen.
  seat.screen().Clear();
  seat.screen().Print("IN CHAT");
  expected.Clear();
  expected.Print("IN CHAT");
  ASSERT_TRUE(console.ExpectScreen("IN CHAT"));
  ExpectSameScreen(expected, console.screen());
}

TEST_F(ConsoleSeatTest, PlainViewerGetsTheScreenWithoutAskingAndMayType) {
  ConsoleSeat seat(dir_, 1, -1);
  seat.screen().Print("SCREEN FOR SOCAT");
  ConsolePeer viewer(Path());
  // The viewer sends nothing, so it is attached only once the service's 250 ms grace for a request
  // has run out.
  ASSERT_TRUE(viewer.ExpectScreen("SCREEN FOR SOCAT"));
  EXPECT_EQ(viewer.received().substr(0, 2), "\x1b[");  // no protocol line for a plain viewer
  // Sent after the attach, so these bytes are read as the holder's keys and are not examined as a
  // request.
  viewer.Send("a\r");
  std::string keys;
  while (keys.size() < 2) {
    std::string key = seat.keyboard().Poll();
    // The wait comes only after an empty Poll: keys may already be queued from an earlier wake,
    // and sleeping first could miss them.
    if (key.empty()) seat.input_wait().WaitForInput();
    keys += key;
  }
  EXPECT_EQ(keys, "a\r");
}

TEST_F(ConsoleSeatTest, KeysAreDecodedAsTheTerminalKeyboardDoes) {
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer console(Path());
  // The keys travel in the same send as the request. Whatever follows the request's line is handed
  // over as keys at the attach, so none may be lost.
  console.Send(RequestLine(RequestKind::kAttach) + "x\x7f\r\x1b[A\xc3\xa9");
  std::vector<std::string> keys;
  while (keys.size() < 5) {
    std::string key = seat.keyboard().Poll();
    if (key.empty()) {
      seat.input_wait().WaitForInput();
    } else {
      keys.push_back(key);
    }
  }
  // Eight bytes make five keys: 0x7f becomes a backspace, the three-byte cursor-up sequence
  // becomes NUL and H, and the two UTF-8 bytes of é become the single code page 437 byte 0x82. The
  // explicit length 2 is needed because the string starts with a NUL.
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "\b", "\r", std::string("\0H", 2), "\x82"}));
}

TEST_F(ConsoleSeatTest, InputWaitWakesForAConsoleKeyAndForTheLine) {
  int line_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ConsoleSeat seat(dir_, 1, line_event);
  ConsolePeer console(Path());
  console.Send(RequestLine(RequestKind::kAttach));
  std::thread typist([&] {
    // The delay lets the main thread fall asleep first, so that the key has to wake the wait
    // rather than be found ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    console.Send("k");
  });
  std::string key;
  // A wait may end for the service's own business with no key to show for it, so only a key ends
  // the loop.
  while (key.empty()) {
    seat.input_wait().WaitForInput();
    key = seat.keyboard().Poll();
  }
  typist.join();
  EXPECT_EQ(key, "k");
  std::thread line([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(line_event, &one, sizeof one);
  });
  seat.input_wait().WaitForInput();  // returns: the line signalled
  // Joined before the close, so that the thread cannot write to a descriptor that is already
  // closed.
  line.join();
  close(line_event);
}

// Served in the door's waits, a seat runs no thread while the door waits at its prompt: a console
// attaches, sees the screen, asks for the status and types, all answered by the waits; the first
// page starts the thread, which then serves with no wait of the door's.
TEST_F(ConsoleSeatTest, ServedInTheDoorsWaitsUntilAPageStartsTheThread) {
  ConsoleSeat seat(dir_, 1, -1, ConsoleSeat::Serving::kInTheDoorsWaits);
  seat.screen().Print("AT THE PROMPT");
  // Gets an answer only while somebody serves the socket: the door thread's waits at first, the
  // service's thread after the page.
  auto status = [&] {
    ConsolePeer query(Path());
    query.Send(RequestLine(RequestKind::kStatus));
    query.ExpectClosed();
    return ParseStatusLine(query.received());
  };
  std::string keys;
  // This and keys are plain variables written by the door thread; they are read only after
  // door.join(), which orders the accesses. Starting at true makes the test fail if the thread
  // never records the answer.
  bool served_by_a_thread = true;
  // The door waits until the console's key has come through (or five seconds have gone).
  std::thread door([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys.empty() && std::chrono::steady_clock::now() < give_up) {
      // Short waits bring the loop back to its time limit even when nothing arrives.
      seat.input_wait().WaitForInputFor(std::chrono::milliseconds(20));
      keys += seat.keyboard().Poll();
    }
    served_by_a_thread = seat.service().Serving();
  });
  ConsolePeer console(Path());
  console.Send(RequestLine(RequestKind::kAttach));
  EXPECT_TRUE(console.ExpectScreen("AT THE PROMPT"));
  // Must come before the key is sent: the key ends the door's loop, and then nobody would answer a
  // status request until the page.
  EXPECT_TRUE(status());
  console.Send("k");
  door.join();
  EXPECT_EQ(keys, "k");
  EXPECT_FALSE(served_by_a_thread);

  // Page() starts the thread before it records the page, so the status below is answered with no
  // wait of the door's running.
  seat.Paged({"JOHN", "HERE"}, "2");
  EXPECT_TRUE(seat.service().Serving());
  const auto paging = status();
  ASSERT_TRUE(paging);
  EXPECT_EQ(paging->state, DoorState::kPaging);
}

TEST_F(ConsoleSeatTest, SecondConsoleIsToldWhoHoldsItAndTheFirstKeepsIt) {
  ConsoleSeat seat(dir_, 2, -1);
  ConsolePeer first(Path(2));
  first.Send(RequestLine(RequestKind::kAttach));
  // Waits until the first console really holds the seat; otherwise the second could be served
  // before it and win.
  ASSERT_TRUE(first.ExpectBytes(std::string(kAttachedLine)));

  ConsolePeer second(Path(2));
  second.Send(RequestLine(RequestKind::kAttach));
  ASSERT_TRUE(second.ExpectClosed());
  std::optional<Holder> holder = ParseBusyLine(second.received());
  ASSERT_TRUE(holder) << second.received();
  // The peers live in this same process, so the holder's process and user are the test's own.
  EXPECT_EQ(holder->pid, getpid());
  EXPECT_EQ(holder->user, UserName(geteuid()));

  ConsolePeer viewer(Path(2));
  ASSERT_TRUE(viewer.ExpectClosed());
  // A client that sent no request is told in readable text, where one that asked to attach gets a
  // protocol line to parse.
  EXPECT_EQ(viewer.received(), BusyText(2, *holder));

  seat.screen().Print("STILL THE FIRST'S");
  EXPECT_TRUE(first.ExpectScreen("STILL THE FIRST'S"));
}

TEST_F(ConsoleSeatTest, ConsoleThatLeavesFreesTheSeatForTheNext) {
  ConsoleSeat seat(dir_, 1, -1);
  {
    ConsolePeer first(Path());
    first.Send(RequestLine(RequestKind::kAttach));
    ASSERT_TRUE(first.ExpectBytes(std::string(kAttachedLine)));
  }
  seat.screen().Print("WHILE AWAY");
  // The service learns of the departure on its own thread. Until it has closed the old holder a
  // new console would be told the seat is busy, so this allows up to five seconds (500 times 10
  // ms).
  for (int i = 0; i < 500 && seat.service().Attached(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ConsolePeer again(Path());
  again.Send(RequestLine(RequestKind::kAttach));
  EXPECT_TRUE(again.ExpectScreen("WHILE AWAY"));
  EXPECT_EQ(again.received().substr(0, 3), kAttachedLine);
}

TEST_F(ConsoleSeatTest, StatusTellsCallerAndStateWithoutTakingTheConsole) {
  ConsoleSeat seat(dir_, 4, -1);
  // Every call is a new connection, so each check below reads the state as it is at that moment.
  auto status = [&] {
    ConsolePeer query(Path(4));
    query.Send(RequestLine(RequestKind::kStatus));
    query.ExpectClosed();
    return ParseStatusLine(query.received());
  };
  ASSERT_TRUE(status());
  EXPECT_EQ(status()->state, DoorState::kStarting);

  // With the console held from here on, the status requests must still be answered and must not
  // push the holder out.
  ConsolePeer holder(Path(4));
  holder.Send(RequestLine(RequestKind::kAttach));
  ASSERT_TRUE(holder.ExpectBytes(std::string(kAttachedLine)));

  CallerInfo caller{"JANE DOE", "SPRINGFIELD"};
  seat.AtMenu(caller);
  EXPECT_EQ(status()->caller, "JANE DOE");
  EXPECT_EQ(status()->state, DoorState::kAtMenu);
  EXPECT_EQ(status()->node, 4);
  seat.Paged(caller, "2");
  EXPECT_EQ(status()->state, DoorState::kPaging);
  seat.AtMenu(caller);  // back at the menu, still waiting for the SysOp
  EXPECT_EQ(status()->state, DoorState::kPaging);
  seat.InChat(caller);
  EXPECT_EQ(status()->state, DoorState::kInChat);
  EXPECT_TRUE(seat.service().Attached());
}

TEST_F(ConsoleSeatTest, WaitingConsolesHearOfTheNextPage) {
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer waiting(Path());
  ConsolePeer also(Path());
  waiting.Send(RequestLine(RequestKind::kWait));
  also.Send(RequestLine(RequestKind::kWait));
  // Somebody already holds the console, yet the page must still reach those who wait.
  ConsolePeer holder(Path());
  holder.Send(RequestLine(RequestKind::kAttach));
  ASSERT_TRUE(holder.ExpectBytes(std::string(kAttachedLine)));
  // An attach is no news for the waiters. The pause also gives the service time to list both of
  // them, since a page goes only to those waiting when it is sent out.
  EXPECT_FALSE(waiting.ExpectClosed(std::chrono::milliseconds(100)));
  seat.Paged({"JOHN", "HERE"}, "3");
  ASSERT_TRUE(waiting.ExpectClosed());
  ASSERT_TRUE(also.ExpectClosed());
  std::optional<PageNotice> page = ParsePageLine(waiting.received());
  ASSERT_TRUE(page) << waiting.received();
  EXPECT_EQ(page->node, 1);
  EXPECT_EQ(page->caller, "JOHN");
  EXPECT_EQ(page->answer, "3");
  EXPECT_EQ(also.received(), waiting.received());
}

TEST_F(ConsoleSeatTest, ConsoleThatStopsReadingNeverHoldsTheDoorAndCatchesUpWhole) {
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer stuck(Path());
  int small = 4096;
  // A small receive buffer makes the socket fill early, so the seat soon meets a console that
  // takes nothing more.
  setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  stuck.Send(RequestLine(RequestKind::kAttach));
  // Until the attach is done, printing changes only the model; the flood must start afterwards to
  // put the backlog under strain.
  for (int i = 0; i < 500 && !seat.service().Attached(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Far more than any socket holds: every call returns though nobody reads.
  for (int i = 0; i < 20000; ++i) {
    seat.screen().SetColor(i % 16);
    seat.screen().PrintLine("LINE " + std::to_string(i) + std::string(60, '*'));
  }
  seat.screen().Print("THE END");
  stuck.SkipFirst(kAttachedLine.size());
  // Reading starts only now. The peer may pass through old output first, so the condition is that
  // its screen finally equals the seat's.
  ASSERT_TRUE(stuck.ReadUntil([&] { return stuck.screen().Text() == seat.service().ScreenText(); },
                              std::chrono::milliseconds(20000)));
  // The stars alone come to 20000 times 60, or 1,200,000 bytes, so receiving fewer proves that
  // output was skipped.
  EXPECT_LT(stuck.received().size(), 20000u * 60u);  // what it missed was dropped, not queued
}

// One request and what must come of it: the line sent back and the reason passed on, where kNone
// means that the door is not asked to end at all.
struct EndRequestCase {
  const char* name;
  RequestKind request;
  bool caller_silent;
  std::string_view answer;
  AskedEnd asked;
};

TEST_F(ConsoleSeatTest, YieldIsGrantedOnlyForASilentCallerAndEndAlways) {
  const EndRequestCase cases[] = {
      {"yield with a silent caller", RequestKind::kYield, true, kYieldedLine, AskedEnd::kNoCaller},
      {"yield with a caller who sent", RequestKind::kYield, false, kKeptLine, AskedEnd::kNone},
      {"end with a silent caller", RequestKind::kEnd, true, kEndedLine, AskedEnd::kBySysOp},
      {"end with a caller who sent", RequestKind::kEnd, false, kEndedLine, AskedEnd::kBySysOp},
  };
  for (const EndRequestCase& c : cases) {
    for (const auto serving :
         {ConsoleSeat::Serving::kFromTheStart, ConsoleSeat::Serving::kInTheDoorsWaits}) {
      ConsoleSeat seat(dir_, 1, -1, serving);
      std::atomic<int> ends{0};
      std::atomic<AskedEnd> asked{AskedEnd::kNone};
      // Set on the service directly, with an end function that only records the call;
      // TakeEndRequests would raise the real end of the door inside the test's process.
      seat.service().SetEndRequests({[&] { return c.caller_silent; },
                                     [&](AskedEnd why) {
                                       asked = why;
                                       ++ends;
                                     }});
      ConsolePeer console(Path());
      console.Send(RequestLine(c.request));
      // Served in the door's waits: the door waits for input meanwhile.
      std::atomic<bool> answered{false};
      std::thread door_waits;
      if (serving == ConsoleSeat::Serving::kInTheDoorsWaits) {
        door_waits = std::thread([&] {
          while (!answered) seat.input_wait().WaitForInputFor(std::chrono::milliseconds(10));
        });
      }
      EXPECT_TRUE(console.ExpectClosed()) << c.name;
      // Set before the join, or the waiting thread would never leave its loop.
      answered = true;
      if (door_waits.joinable()) door_waits.join();
      EXPECT_EQ(console.received(), c.answer) << c.name;
      // The service calls the end function before it closes the client, so once the close has been
      // seen both records are final.
      EXPECT_EQ(asked.load(), c.asked) << c.name;
      EXPECT_EQ(ends.load(), c.asked == AskedEnd::kNone ? 0 : 1) << c.name;
      // The door goes on serving until it ends: the screen is still there.
      ConsolePeer status(Path());
      status.Send(RequestLine(RequestKind::kStatus));
      // With the helper thread joined, nobody serves a seat that relies on the door's waits, so
      // only the threaded one can be expected to answer.
      if (serving == ConsoleSeat::Serving::kFromTheStart) {
        EXPECT_TRUE(status.ExpectClosed()) << c.name;
        EXPECT_TRUE(ParseStatusLine(status.received())) << c.name;
      }
    }
  }
}

TEST_F(ConsoleSeatTest, WithoutEndRequestsNoConsoleCanEndTheDoor) {
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer yield(Path());
  yield.Send(RequestLine(RequestKind::kYield));
  ASSERT_TRUE(yield.ExpectClosed());
  EXPECT_EQ(yield.received(), kKeptLine);
  ConsolePeer end(Path());
  end.Send(RequestLine(RequestKind::kEnd));
  ASSERT_TRUE(end.ExpectClosed());
  // With no way to end the door, END is closed without a word, while YIELD is told that the door
  // stays.
  EXPECT_EQ(end.received(), "");
}

// A seat on node 1 of `dir` grants a YIELD; exits with the status the door's end gives.
[[noreturn]] void YieldToAConsole(const std::string& dir) {
  // Kills the child if anything below hangs, so that the parent's test cannot wait forever.
  alarm(10);
  ConsoleSeat seat(dir, 1, -1);
  seat.TakeEndRequests([] { return true; });
  ConsolePeer console(ConsoleSocketPath(dir, 1));
  console.Send(RequestLine(RequestKind::kYield));
  pollfd end = {EndSignalFd(), POLLIN, 0};
  // Each way to fail has its own status: 3 when no end signal came, 4 for a wrong reason, 5 when
  // nothing was thrown. Only a real end through RunMain gives 0.
  if (poll(&end, 1, 5000) != 1) _exit(3);
  if (seat.asked_end() != AskedEnd::kNoCaller) _exit(4);
  _exit(RunMain("calldoor", [] {
    ThrowIfEndSignal();
    return 5;
  }));
}

TEST_F(ConsoleSeatTest, GrantedYieldEndsTheDoorAsAtAHangUp) {
  // The seat runs a thread, so the child is started as a fresh run of the test program and does
  // not continue from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(YieldToAConsole(dir_), testing::ExitedWithCode(0), "");
}

TEST_F(ConsoleSeatTest, OtherUsersCannotEndTheDoor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ConsoleSeat seat(dir_, 1, -1);
  std::atomic<int> ends{0};
  seat.service().SetEndRequests({[] { return true; }, [&](AskedEnd) { ++ends; }});
  // Opens the directory and the socket to everyone, so that file permissions let the other user
  // connect and only the service's check of the peer can refuse.
  chmod(dir_.c_str(), 0755);
  chmod(Path().c_str(), 0666);
  for (const RequestKind kind : {RequestKind::kYield, RequestKind::kEnd}) {
    const std::string line = RequestLine(kind);
    pid_t child = fork();
    if (child == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      int fd = ConnectConsoleSocket(Path());
      if (fd < 0) _exit(3);
      // The door may already have closed the connection; without MSG_NOSIGNAL the child would die
      // of SIGPIPE instead of reporting.
      send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      char buffer[64];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // An end of stream (0) and a reset (-1) both mean that nothing was answered. Statuses 2 and
      // 3 mark a child that never got as far as asking, which fails the test too.
      _exit(n <= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
  }
  EXPECT_EQ(ends.load(), 0);
}

TEST_F(ConsoleSeatTest, OtherUsersAreTurnedAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ConsoleSeat seat(dir_, 1, -1);
  seat.screen().Print("SECRET");
  // Even a socket opened up by mistake lets nobody else in.
  chmod(dir_.c_str(), 0755);
  chmod(Path().c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = ConnectConsoleSocket(Path());
    if (fd < 0) _exit(3);
    // The request is 23 bytes long with its newline, so a complete and valid ATTACH goes
    // unanswered.
    send(fd, "BRELLIX-CONSOLE ATTACH\n", 23, MSG_NOSIGNAL);
    char buffer[64];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    _exit(n <= 0 ? 0 : 1);  // closed (or reset) unanswered
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user was answered";
}

}  // namespace
}  // namespace brellix

namespace brellix {
namespace {

// The tune runner through the seat: the program's terminal is the console's screen, 80x25, and
// the console's keys reach it.
TEST_F(ConsoleSeatTest, TuneProgramDrawsOnTheConsoleAndTakesItsKeys) {
  // The stream is a temporary, closed at the end of this statement; a file still open for writing
  // could not be executed. The script reports its terminal's size, waits for one byte and then
  // says it is done.
  std::ofstream("SONGX.EXE") << "#!/bin/sh\n"
                                "printf '\\033[2J\\033[2;3HPLAYING %s' \"$(stty size)\"\n"
                                "head -c1 >/dev/null\n"
                                "printf '\\r\\nDONE'\n";
  chmod("SONGX.EXE", 0755);
  ConsoleSeat seat(dir_, 1, -1);
  ConsolePeer console(Path());
  console.Send(RequestLine(RequestKind::kAttach));
  console.SkipFirst(kAttachedLine.size());
  // Run returns only when the program has ended, and the program waits for a key, so it needs a
  // thread while the test types. The lower-case name must still find SONGX.EXE.
  std::thread tune([&] { seat.runner().Run("songx.exe"); });
  EXPECT_TRUE(console.ExpectScreen("PLAYING 25 80"));
  // No Enter follows, so the program's terminal must pass on single bytes rather than whole lines.
  console.Send("q");
  tune.join();
  EXPECT_TRUE(console.ExpectScreen("DONE"));
  // The script moved to row 2, column 3, which gives the empty first line and the two blanks
  // before the text.
  EXPECT_EQ(seat.service().ScreenText(), "\n  PLAYING 25 80\nDONE");
  EXPECT_EQ(seat.keyboard().Poll(), "") << "the key went to the tune, not to the door";
}

TEST_F(ConsoleSeatTest, TuneThatCannotStartIsOneLineOnTheScreen) {
  ConsoleSeat seat(dir_, 1, -1);
  // Run comes back normally when the program is missing; the failure shows only as text on the
  // console's screen.
  seat.runner().Run("SONGZ.EXE");
  EXPECT_EQ(seat.service().ScreenText(),
            "calldoor: SONGZ.EXE: cannot start: No such file or directory");
}

}  // namespace
}  // namespace brellix
