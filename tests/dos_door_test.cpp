// CALLDOOR.EXE on an emulated PC (DOSBox): the caller on DOSBox's Hayes modem over TCP, the
// door on COM1's UART. The bytes the caller receives are checked against the same expected
// texts as the Linux door's, and after every run the serial interrupt vectors, the 8259's mask
// and COM1's registers must be as the BBS left them (PORTSTAT.COM, before and after the door in
// the same session).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include "tests/door_expectations.h"
#include "tests/dos_caller.h"
#include "tests/dos_programs.h"

namespace brellix::e2e {
namespace {

const std::string kSixGoodbye =
    "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n";

std::string ReadBuilt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A call at 57600 bit/s, so DOSBox's UART (which keeps the line's pace) sends the menus quickly.
Call FastCall(std::string graphics = "NG") {
  Call call;
  call.speed = "57600";
  call.graphics = std::move(graphics);
  return call;
}

struct DoorSetUp {
  std::string page_state = "YES";
  Call call = FastCall();
  bool caller = true;      // a caller on the modem; otherwise no modem at all
  std::string keys{};      // typed at the BBS machine before the door starts ("~" is Enter)
  std::string door_sys{};  // replaces the DOOR.SYS made from `call` when set
  bool no_door_sys = false;
};

class DosDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DosBoxPath().empty()) GTEST_SKIP() << "dosbox is not installed";
  }

  void TearDown() override {
    if (session_.joinable()) session_.join();
  }

  // Starts the DOSBox session in the background; with a caller, connects and waits for the
  // door's first bytes to be on their way.
  bool Start(const DoorSetUp& setup) {
    DosBoxJob job = DosProgramJob("CALLDOOR.EXE");
    job.files = {
        {"PAGE.DAT", setup.page_state + "\r\n"},
        {"CONFIG.DAT", std::string(kConfigDat)},
        {"ANSWER.COM", ReadBuilt(BRELLIX_DOS_TOOLS_DIR "/answer.com")},
        {"PORTSTAT.COM", ReadBuilt(BRELLIX_DOS_TOOLS_DIR "/portstat.com")},
        {"KEYS.COM", ReadBuilt(BRELLIX_DOS_TOOLS_DIR "/keys.com")},
        {"SONGC.EXE", ReadBuilt(BRELLIX_DOS_TUNES_DIR "/SONGC.EXE")},
    };
    if (!setup.no_door_sys) {
      job.files.emplace_back("DOOR.SYS",
                             setup.door_sys.empty() ? DoorSys(setup.call) : setup.door_sys);
    }
    if (setup.caller) {
      job.modem_listen_port = port_;
      job.before.push_back("ANSWER.COM");
    }
    job.before.push_back("PORTSTAT.COM > PB.TXT");
    if (!setup.keys.empty()) job.before.push_back("KEYS.COM " + setup.keys);
    job.after.push_back("PORTSTAT.COM > PA.TXT");
    job.bring_back = {"PB.TXT", "PA.TXT", "PAGE.DAT"};
    job.time_limit_seconds = 90;
    session_ = std::thread([this, job] { outcome_ = RunInDosBox(DosBoxPath(), job); });
    if (!setup.caller) return true;
    return caller_.Connect(30);
  }

  // Waits for the end of the session (the caller, if any, sees the line close).
  const DosBoxOutcome& Finish() {
    if (session_.joinable()) session_.join();
    return outcome_;
  }

  // The session ended cleanly with `status`, and the door left the PC as it found it.
  void ExpectEndedWith(int status) {
    const DosBoxOutcome& outcome = Finish();
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.exit_status, status);
    const auto before = FileAfter(outcome, "PB.TXT");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(FileAfter(outcome, "PA.TXT"), before) << "before the door: " << *before;
  }

  // The last line the door showed on the screen.
  std::string LastScreenLine() {
    const std::string text = ScreenText(Finish());
    const std::size_t end = text.empty() ? 0 : text.size() - 1;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
  }

  int port_ = FreeTcpPort();
  ModemCaller caller_{port_};
  std::thread session_;
  DosBoxOutcome outcome_;
};

TEST_F(DosDoor, PlainMenuThenSixHandsTheCallerBack) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  EXPECT_EQ(caller_.received(), PlainMenuBytes());
  const std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("6\r"));
  ASSERT_TRUE(caller_.Expect("Returning to the BBS\r\n")) << caller_.received();
  EXPECT_EQ(caller_.Since(mark), "6" + kSixGoodbye);
  EXPECT_TRUE(caller_.ExpectClosed());
  ExpectEndedWith(0);
  EXPECT_EQ(FileAfter(outcome_, "PAGE.DAT"), "YES\r\n");
}

TEST_F(DosDoor, AnsiMenuAnAnswerNotOnTheMenuAndLowerCaseSix) {
  ASSERT_TRUE(Start({.call = FastCall("GR")}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  EXPECT_EQ(caller_.received(), "\f" + AnsiMenuBytes());
  std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("7\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "7\r\n\f\f" + AnsiMenuBytes());
  mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "\r\n\fHay, thats not on the Menu!!!!\r\n\f\f" + AnsiMenuBytes());
  mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("6\r"));
  ASSERT_TRUE(caller_.Expect("Returning to the BBS\r\n")) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "6" + kSixGoodbye);
  ExpectEndedWith(0);
}

TEST_F(DosDoor, ATuneProgramPlaysAndTheMenuComesBack) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("4\r"));
  // SONGC.EXE plays for about five seconds before the menu returns.
  ASSERT_TRUE(caller_.Expect(kPrompt, 45)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark),
            "4\r\n\fPlease wait.... I am now WARNING the SysOp....\f" + PlainMenuBytes());
  mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("6\r"));
  ASSERT_TRUE(caller_.Expect("Returning to the BBS\r\n")) << caller_.received().substr(mark);
  ExpectEndedWith(0);
}

TEST_F(DosDoor, ChatEndedByTheCaller) {
  ASSERT_TRUE(Start({.call = FastCall("GR")}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("a\r"));
  ASSERT_TRUE(caller_.Expect("May I help you?\r\n\r\n")) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "A\r\n\f" + Greeting(true));
  mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("hello\r"));
  ASSERT_TRUE(caller_.Expect("HELLO\r\n")) << caller_.received().substr(mark);
  ASSERT_TRUE(caller_.Send("exit\r"));
  ASSERT_TRUE(caller_.Expect(kChatEnd)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "HELLO\r\nEXIT" + kChatEnd);
  ExpectEndedWith(0);
  EXPECT_NE(ScreenText(outcome_).find("SYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS..."),
            std::string::npos);
}

TEST_F(DosDoor, ChatOpenedAndEndedByTheSysOp) {
  ASSERT_TRUE(Start({.keys = "A~EXIT~"}));
  ASSERT_TRUE(caller_.Expect(kChatEnd)) << caller_.received();
  EXPECT_EQ(caller_.received(), PlainMenuBytes() + "A\r\n\f" + Greeting(false) + "EXIT" + kChatEnd);
  ExpectEndedWith(0);
}

TEST_F(DosDoor, CallerHangingUpAtThePromptEndsTheDoor) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  caller_.Close();
  ExpectEndedWith(0);
}

TEST_F(DosDoor, PagingOffTellsTheCallerInColour) {
  ASSERT_TRUE(Start({.page_state = "NO", .call = FastCall("GR")}));
  ASSERT_TRUE(caller_.Expect("Now returning you to the BBS.\r\n")) << caller_.received();
  EXPECT_EQ(caller_.received(), "\f\x1b[0;1m" + std::string(kNotice));
  ExpectEndedWith(0);
  EXPECT_EQ(FileAfter(outcome_, "PAGE.DAT"), "NO\r\n");
}

TEST_F(DosDoor, UnsupportedPortShowsTheErrorAndEndsWithStatusOne) {
  Call call = FastCall();
  call.port = "COM6:";
  ASSERT_TRUE(Start({.call = call, .caller = false}));
  ExpectEndedWith(1);
  EXPECT_EQ(LastScreenLine(), "ERROR: THIS COM PORT IS NOT SUPPORTED!");
}

struct FileFailure {
  const char* name;
  DoorSetUp setup;
  const char* line;
};

void PrintTo(const FileFailure& c, std::ostream* os) { *os << c.name; }

class DosDoorFileFailure : public DosDoor, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(DosDoorFileFailure, ShowsOneLineAndEndsWithStatusOne) {
  ASSERT_TRUE(Start(GetParam().setup));
  ExpectEndedWith(1);
  EXPECT_EQ(LastScreenLine(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DosDoorFileFailure,
    ::testing::Values(FileFailure{"MissingDropFile",
                                  {.caller = false, .no_door_sys = true},
                                  "CALLDOOR: DOOR.SYS: file not found"},
                      FileFailure{"ShortDropFile",
                                  {.caller = false, .door_sys = "COM1:\r\n57600\r\n8\r\n"},
                                  "CALLDOOR: DOOR.SYS: holds only 3 of the 22 items needed"},
                      FileFailure{
                          "NoUartOnCom3",
                          {.call = Call{.port = "COM3:", .speed = "57600"}, .caller = false},
                          "CALLDOOR: COM3: no serial port there"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
