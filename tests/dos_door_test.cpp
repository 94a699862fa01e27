// CALLDOOR.EXE on an emulated PC (DOSBox): the caller on DOSBox's Hayes modem over TCP, the
// door on COM1's UART. The bytes the caller receives are checked against the same expected
// texts as the Linux door's, and after every run the serial interrupt vectors, the 8259's mask
// and COM1's registers must be as the BBS left them (PORTSTAT.COM, before and after the door in
// the same session).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_expectations.h"
#include "tests/dos_caller.h"
#include "tests/dos_programs.h"
#include "tests/fat12_image.h"
#include "tunes/dos/speaker_tones.h"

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
  bool sound = false;  // record the PC speaker (DOSBox then keeps the sound card's pace)
  // The door directory on a DOS disk (drive A:) with a read-only PAGE.DAT, instead of on C:.
  bool read_only_page_dat = false;
  // SONGC.EXE is PORTSTAT.COM, which shows the serial state while the door runs.
  bool state_as_tune = false;
  // PAGE.DAT only as PAGE.BAK, as a power cut in the middle of its replacement leaves it.
  bool page_dat_as_backup = false;
  bool no_config_dat = false;
  // More files for the door directory (a BAK someone kept ...).
  std::vector<std::pair<std::string, std::string>> more_files{};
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
        {"SONGC.EXE", setup.state_as_tune ? ReadBuilt(BRELLIX_DOS_TOOLS_DIR "/portstat.com")
                                          : ReadBuilt(BRELLIX_DOS_TUNES_DIR "/SONGC.EXE")},
    };
    if (setup.page_dat_as_backup) job.files[0].first = "PAGE.BAK";
    if (setup.no_config_dat) job.files.erase(job.files.begin() + 1);
    job.files.insert(job.files.end(), setup.more_files.begin(), setup.more_files.end());
    if (!setup.no_door_sys) {
      job.files.emplace_back("DOOR.SYS",
                             setup.door_sys.empty() ? DoorSys(setup.call) : setup.door_sys);
    }
    if (setup.read_only_page_dat) {
      job.floppy = MakeFloppy({{"PAGE.DAT", job.files[0].second, 0x21},
                               {"CONFIG.DAT", job.files[1].second},
                               {"DOOR.SYS", DoorSys(setup.call)}});
    }
    if (setup.caller) {
      if (port_ <= 0) {
        ADD_FAILURE() << "no free TCP port below the kernel's local port range for the modem";
        return false;
      }
      job.modem_listen_port = port_;
      job.before.push_back("ANSWER.COM");
    }
    job.before.push_back("PORTSTAT.COM > PB.TXT");
    if (!setup.keys.empty()) job.before.push_back("KEYS.COM " + setup.keys);
    job.after.push_back("PORTSTAT.COM > PA.TXT");
    job.bring_back = {"PB.TXT", "PA.TXT", "PAGE.DAT", "PAGE.BAK"};
    job.time_limit_seconds = 90;
    job.sound = setup.sound;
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

TEST_F(DosDoor, APageDatLeftOnlyAsItsBackupByAPowerCutIsReadAndPutBack) {
  ASSERT_TRUE(Start({.page_dat_as_backup = true}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  ASSERT_TRUE(caller_.Send("6\r"));
  ASSERT_TRUE(caller_.Expect("Returning to the BBS\r\n")) << caller_.received();
  EXPECT_TRUE(caller_.ExpectClosed());
  ExpectEndedWith(0);
  EXPECT_EQ(FileAfter(outcome_, "PAGE.DAT"), "YES\r\n");
  EXPECT_EQ(FileAfter(outcome_, "PAGE.BAK"), std::nullopt);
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
  // The notice goes out just before the tune starts.
  ASSERT_TRUE(caller_.Expect("WARNING the SysOp....")) << caller_.received().substr(mark);
  // While the tune plays the receive interrupt fills the ring far past its 1024 bytes; what
  // does not fit is lost, and the next prompt throws away what did.
  ASSERT_TRUE(caller_.Send(std::string(3000, 'q')));
  // SONGC.EXE plays for about five seconds before the menu returns.
  ASSERT_TRUE(caller_.Expect(kPrompt, 45)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark),
            "4\r\n\fPlease wait.... I am now WARNING the SysOp....\f" + PlainMenuBytes());
  mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("6\r"));
  ASSERT_TRUE(caller_.Expect("Returning to the BBS\r\n")) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark), "6" + kSixGoodbye);
  ExpectEndedWith(0);
}

// A program the door starts sees the line as the door set it up: 8N1 at the drop file's speed
// (9600: divisor 12), DTR, RTS and OUT2 raised, the receive interrupt enabled, IRQ 4 unmasked
// and its vector in the door.
TEST_F(DosDoor, WhileTheDoorRunsTheUartIsSetUpForTheCall) {
  Call call = FastCall();
  call.speed = "9600";
  ASSERT_TRUE(Start({.call = call, .state_as_tune = true}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  ASSERT_TRUE(caller_.Send("4\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  ASSERT_TRUE(caller_.Send("6\r"));
  ExpectEndedWith(0);
  const std::string screen = ScreenText(outcome_);
  const std::size_t at = screen.find("0B=F000:1060 0C=");
  ASSERT_NE(at, std::string::npos) << screen;
  const std::string line = screen.substr(at, screen.find('\n', at) - at);
  EXPECT_EQ(line.substr(25), " PIC=E8 COM1=03 01 0B 000C") << line;
  EXPECT_NE(line.substr(16, 9), "F000:1060") << line;
  EXPECT_EQ(FileAfter(outcome_, "PB.TXT"), "0B=F000:1060 0C=F000:1060 PIC=F8 COM1=03 00 03 0002");
}

TEST_F(DosDoor, BeepTheSysOpSoundsEighteenBeepsOnTheSpeaker) {
  ASSERT_TRUE(Start({.sound = true}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("2\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt, 60)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark),
            "2\r\n\fPlease wait.... I am now beeping the SysOp....\f" + PlainMenuBytes());
  ASSERT_TRUE(caller_.Send("6\r"));
  ExpectEndedWith(0);
  const std::vector<SpeakerTone> tones = ListSpeakerTones(outcome_.sound, outcome_.sample_rate);
  ASSERT_EQ(tones.size(), 18u);
  for (const SpeakerTone& tone : tones) {
    EXPECT_NEAR(tone.frequency_hz, 800, 20);
    // Five whole BIOS ticks: about a quarter second.
    EXPECT_GT(tone.length_ms, 240);
    EXPECT_LT(tone.length_ms, 310);
  }
  EXPECT_EQ(outcome_.state_after.substr(outcome_.state_after.size() - 1), "0") << "speaker left on";
}

TEST_F(DosDoor, AMissingTuneProgramIsReportedAndTheMenuComesBack) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send("5\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received().substr(mark);
  EXPECT_EQ(caller_.Since(mark),
            "5\r\n\fPlease wait.... I am now playing Popeye's theme song for the SysOp....\f" +
                PlainMenuBytes());
  ASSERT_TRUE(caller_.Send("6\r"));
  ExpectEndedWith(0);
  EXPECT_NE(ScreenText(outcome_).find("CALLDOOR: SONGD.EXE: cannot start: file not found\n"),
            std::string::npos)
      << ScreenText(outcome_);
}

TEST_F(DosDoor, AFloodFromTheCallerBreaksNothing) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  const std::size_t mark = caller_.cursor();
  ASSERT_TRUE(caller_.Send(std::string(4000, 'x')));
  ASSERT_TRUE(caller_.Expect("XXXX"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(caller_.Send("\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received().substr(mark);
  const std::string echo = caller_.Since(mark);
  const std::size_t end = echo.find('\r');
  ASSERT_NE(end, std::string::npos);
  // Only what the caller typed comes back, upper-cased: at most every byte of it.
  EXPECT_EQ(echo.substr(0, end), std::string(end, 'X'));
  EXPECT_LE(end, 4000u);
  EXPECT_EQ(echo.substr(end), "\r\n\f\f" + AnsiMenuBytes());
  ASSERT_TRUE(caller_.Send("6\r"));
  ExpectEndedWith(0);
}

TEST_F(DosDoor, TheErasesShowOnTheLocalScreenAsOnLinux) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  for (const char* key : {"abc", "\b\b", "xy"}) {
    ASSERT_TRUE(caller_.Send(key));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(caller_.Send("\r"));
  ASSERT_TRUE(caller_.Expect(kPrompt));
  ASSERT_TRUE(caller_.Send("6\r"));
  ExpectEndedWith(0);
  const std::string screen = ScreenText(outcome_);
  EXPECT_NE(screen.find("AB\n\nXY\n"), std::string::npos) << screen;
}

TEST_F(DosDoor, LocalModeTakesTheAnswerFromTheKeyboard) {
  Call call = FastCall();
  call.port = "COM0:";
  ASSERT_TRUE(Start({.call = call, .caller = false, .keys = "6~"}));
  ExpectEndedWith(0);
  const std::string screen = ScreenText(outcome_);
  EXPECT_NE(screen.find("SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!\n6\n"), std::string::npos)
      << screen;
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

TEST_F(DosDoor, CallerHangingUpDuringATuneEndsTheDoorAfterIt) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(caller_.Expect(kPrompt)) << caller_.received();
  ASSERT_TRUE(caller_.Send("4\r"));
  ASSERT_TRUE(caller_.Expect("WARNING the SysOp....")) << caller_.received();
  caller_.Close();
  // The tune plays on; the door's next send finds the carrier gone and ends the door.
  ExpectEndedWith(0);
}

class DosDoorPagingOff : public DosDoor, public ::testing::WithParamInterface<bool> {};

TEST_P(DosDoorPagingOff, TellsTheCallerTheSysOpIsUnavailable) {
  const bool graphics = GetParam();
  ASSERT_TRUE(Start({.page_state = "NO", .call = FastCall(graphics ? "GR" : "NG")}));
  ASSERT_TRUE(caller_.Expect("Now returning you to the BBS.\r\n")) << caller_.received();
  EXPECT_EQ(caller_.received(), (graphics ? "\f\x1b[0;1m" : "\f") + std::string(kNotice));
  ExpectEndedWith(0);
  EXPECT_EQ(FileAfter(outcome_, "PAGE.DAT"), "NO\r\n");
}

INSTANTIATE_TEST_SUITE_P(Runs, DosDoorPagingOff, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ansi" : "Plain"; });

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
                      FileFailure{"ReadOnlyPageDatWithPagingOn",
                                  {.caller = false, .read_only_page_dat = true},
                                  "CALLDOOR: PAGE.DAT: read-only file"},
                      FileFailure{"AnItemTooLongForTheDoorsMemory",
                                  {.call = Call{.speed = "57600", .name = std::string(30000, 'N')},
                                   .caller = false},
                                  "CALLDOOR: internal error: out of memory"},
                      // Only PAGE.DAT is ever replaced, so only its BAK stands in for it: an
                      // old DOOR.BAK naming COM3 or a CONFIG.BAK is never read.
                      FileFailure{"AStaleDropFileBackupIsNotRead",
                                  {.caller = false,
                                   .no_door_sys = true,
                                   .more_files = {{"DOOR.BAK", DoorSys(Call{.port = "COM3:"})}}},
                                  "CALLDOOR: DOOR.SYS: file not found"},
                      FileFailure{"AStaleConfigBackupIsNotRead",
                                  {.caller = false,
                                   .no_config_dat = true,
                                   .more_files = {{"CONFIG.BAK", std::string(kConfigDat)}}},
                                  "CALLDOOR: config.dat: file not found"},
                      FileFailure{
                          "NoUartOnCom3",
                          {.call = Call{.port = "COM3:", .speed = "57600"}, .caller = false},
                          "CALLDOOR: COM3: no serial port there"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
