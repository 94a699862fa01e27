// Input no BBS should give the door, and the door's answer to each: one clear line and status 1,
// or a run that carries on as if nothing had happened; never a crash, a hang or a byte obeyed by
// the SysOp's terminal. Files that are not files (FIFOs, devices, the terminal), loops of links,
// a drop file of a gigabyte, a CONFIG.DAT that points at itself, a caller's name of NUL bytes and
// broken UTF-8, 100 kB of escape sequences from the SysOp's terminal, a storm of window-size
// changes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

// The door directory's entries with their kind, and the bytes of small regular files: never
// opens a FIFO or reads a huge file.
std::map<std::string, std::string> Listing(const Harness& h) {
  std::map<std::string, std::string> entries;
  for (const auto& name : h.ListDir()) {
    if (name == "COM1") continue;
    struct stat info;
    const std::string path = h.dir() + "/" + name;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t length = readlink(path.c_str(), target, sizeof target);
      entries[name] = "link to " + std::string(target, length > 0 ? length : 0);
    } else if (S_ISREG(info.st_mode) && info.st_size < (1 << 20)) {
      entries[name] = h.ReadFile(name).value_or("<unreadable>");
    } else {
      entries[name] =
          "kind " + std::to_string(info.st_mode & S_IFMT) + " size " + std::to_string(info.st_size);
    }
  }
  return entries;
}

void Link(Harness& h, const std::string& name, const std::string& target) {
  h.Remove(name);
  ASSERT_EQ(symlink(target.c_str(), (h.dir() + "/" + name).c_str()), 0) << name;
}

void Fifo(Harness& h, const std::string& name) {
  h.Remove(name);
  mkfifo((h.dir() + "/" + name).c_str(), 0644);
}

// A file of `size` bytes that takes no disk: a hole, read back as NUL bytes, after `head`.
void Sparse(Harness& h, const std::string& name, const std::string& head, off_t size) {
  h.WriteFile(name, head);
  ASSERT_EQ(truncate((h.dir() + "/" + name).c_str(), size), 0) << name;
}

std::string Config(const std::string& drop_path) {
  return "BRELLIX\r\n" + drop_path + "\r\nUNUSED\r\nUNUSED\r\n";
}

constexpr off_t kGigabyte = off_t{1} << 30;

struct Hostile {
  const char* name;
  const char* page_state;
  void (*set_up)(Harness&);
  const char* named;   // the file the line names (any letter case)
  const char* reason;  // the reason it gives
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileFiles : public DoorRun, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileFiles, FailWithOneClearLineAtOnceAndChangeNothing) {
  const Hostile& c = GetParam();
  LayOutDoor(h, c.page_state);
  c.set_up(h);
  const auto before = Listing(h);

  ASSERT_TRUE(h.Start(kCalldoor));
  const std::string text = WaitForOneFailureLine();
  EXPECT_TRUE(Upper(text).starts_with("CALLDOOR: " + std::string(c.named) + ": ")) << text;
  EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  EXPECT_EQ(Listing(h), before);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    ::testing::Values(
        Hostile{"DropFileOfAGigabyteOfNulBytes", "NO",
                [](Harness& h) { Sparse(h, "DOOR.SYS", "", kGigabyte); }, "DOOR.SYS",
                "item 1 is longer than 32767 bytes"},
        Hostile{"DropFileIsDevZero", "NO", [](Harness& h) { Link(h, "DOOR.SYS", "/dev/zero"); },
                "DOOR.SYS", "not a regular file"},
        // A FIFO may never get a writer, or one that never writes or never closes: the door
        // would wait before its first byte for as long as it pleases. It is refused unopened.
        Hostile{"DropFileIsAFifoNobodyWrites", "NO", [](Harness& h) { Fifo(h, "DOOR.SYS"); },
                "DOOR.SYS", "not a regular file"},
        Hostile{"ConfigNamesItself", "NO",
                [](Harness& h) { h.WriteFile("CONFIG.DAT", Config("config.dat")); }, "CONFIG.DAT",
                "holds only 4 of the 22 items needed"},
        Hostile{"ConfigNamesADirectory", "NO",
                [](Harness& h) {
                  h.MakeDir("NODES");
                  h.WriteFile("CONFIG.DAT", Config("NODES"));
                },
                "NODES", "is a directory"},
        // Reading the terminal would take the SysOp's keys as the drop file.
        Hostile{"ConfigNamesTheTerminal", "NO",
                [](Harness& h) { h.WriteFile("CONFIG.DAT", Config("/dev/tty")); }, "/DEV/TTY",
                "not a regular file"},
        Hostile{"DropFileIsALoopOfLinks", "NO",
                [](Harness& h) {
                  Link(h, "DOOR.SYS", "DOOR.LNK");
                  Link(h, "DOOR.LNK", "DOOR.SYS");
                },
                "DOOR.SYS", "Too many levels of symbolic links"},
        Hostile{"ConfigIsALoopOfLinks", "NO",
                [](Harness& h) { Link(h, "CONFIG.DAT", "CONFIG.DAT"); }, "CONFIG.DAT",
                "Too many levels of symbolic links"},
        Hostile{"PageDatIsALoopOfLinks", "NO", [](Harness& h) { Link(h, "PAGE.DAT", "PAGE.DAT"); },
                "PAGE.DAT", "Too many levels of symbolic links"},
        Hostile{"PageDatIsAFifo", "YES", [](Harness& h) { Fifo(h, "PAGE.DAT"); }, "PAGE.DAT",
                "not a regular file"},
        Hostile{"PageDatIsADevice", "YES", [](Harness& h) { Link(h, "PAGE.DAT", "/dev/null"); },
                "PAGE.DAT", "not a regular file"},
        Hostile{"PagingOnDropFileIsAFifo", "YES", [](Harness& h) { Fifo(h, "DOOR.SYS"); },
                "DOOR.SYS", "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The switches refuse the same PAGE.DATs and leave them as they are.
struct HostileForSwitch {
  const char* name;
  void (*set_up)(Harness&);
  const char* reason;
};

void PrintTo(const HostileForSwitch& c, std::ostream* os) { *os << c.name; }

class HostilePageDatForSwitches : public ::testing::TestWithParam<HostileForSwitch> {};

TEST_P(HostilePageDatForSwitches, FailClearlyAndLeaveItAsItIs) {
  for (const std::string& program : {kBellUp, kBellDown}) {
    SCOPED_TRACE(program);
    Harness h;
    ASSERT_TRUE(h.ok()) << h.error();
    GetParam().set_up(h);
    const auto before = Listing(h);
    ASSERT_TRUE(h.Start(program));
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
    EXPECT_NE(h.SysopText().find(": PAGE.DAT: " + std::string(GetParam().reason)),
              std::string::npos)
        << h.SysopText();
    EXPECT_EQ(Listing(h), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PageDat, HostilePageDatForSwitches,
    ::testing::Values(
        HostileForSwitch{"Fifo", [](Harness& h) { Fifo(h, "PAGE.DAT"); }, "not a regular file"},
        HostileForSwitch{"Device", [](Harness& h) { Link(h, "PAGE.DAT", "/dev/null"); },
                         "not a regular file"},
        HostileForSwitch{"LoopOfLinks", [](Harness& h) { Link(h, "PAGE.DAT", "PAGE.DAT"); },
                         "Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });

using DoorAtMenu = DoorRun;

// The caller answers 6 at the prompt (a key and Enter, each a chunk of its own).
bool Leave(Harness& h) {
  return h.WaitUntilWaiting() && h.SendCaller("6") && h.ExpectCaller("6") && h.WaitUntilWaiting() &&
         h.SendCaller("\r");
}

// Only the first 22 items of a drop file are read: a gigabyte after them costs nothing.
TEST_F(DoorAtMenu, DropFileOfAGigabyteAfterItsItemsRunsAsUsual) {
  LayOutDoor(h, "NO");
  Sparse(h, "DOOR.SYS", DoorSys({}), kGigabyte);
  ASSERT_TRUE(h.Start(kCalldoor));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "\f" + std::string(kNotice)) << Printable(h.CallerOutput());
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The caller's name and location are shown to the SysOp as the PC's glyphs: NUL bytes, broken
// UTF-8 and escape sequences in them come out as valid UTF-8 text, never as commands.
TEST_F(DoorAtMenu, NulBytesAndBrokenUtf8InTheCallersNameAreShownAsText) {
  const std::string name = std::string("JO\0HN\xff\xfe\xc3(\xe2\x82 \x1b[2J\x1b]0;owned\x07", 25);
  LayOutDoor(h, "YES", Call{.name = name, .location = std::string("\0\x80\x9b", 3) + "31m, IL"});
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt))) << Printable(h.CallerOutput());
  ASSERT_TRUE(Leave(h));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(ValidUtf8(h.SysopOutput())) << Printable(h.SysopOutput());
  EXPECT_TRUE(OnlyScreenSequences(h.SysopOutput())) << Printable(h.SysopOutput());
  EXPECT_NE(h.SysopText().find("JO"), std::string::npos);
  ExpectSettingsPutBack();
}

// 100 kB of what terminals send: arrow, function and mouse reports, OSC strings, lone ESCs, cut
// sequences. The door takes none of it as a line and none of it reaches the caller.
std::string EscapeStorm() {
  const char* const pieces[] = {"\x1b[A",
                                "\x1b[1;5C",
                                "\x1bOP",
                                "\x1b[15~",
                                "\x1b[M !!",
                                "\x1b[<0;12;7M",
                                "\x1b]11;?\x07",
                                "\x1b",
                                "\x1b[200~",
                                "\x1b[201~",
                                "\x1b[?1;2c",
                                "\x1b\x1b[B",
                                "\x1b[99999999999999999999;1R",
                                "\x1bP1$r0m\x1b\\",
                                "\x1b["};
  std::string storm;
  for (std::size_t i = 0; storm.size() < 100 * 1024; ++i) storm += pieces[i % std::size(pieces)];
  return storm;
}

TEST_F(DoorAtMenu, AHundredKilobytesOfEscapeSequencesFromTheSysOpAreShownNeverObeyed) {
  LayOutDoor(h, "YES");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt))) << Printable(h.CallerOutput());
  ASSERT_TRUE(h.WaitUntilWaiting());
  const std::size_t caller_before = h.CallerOutput().size();
  ASSERT_TRUE(h.SendKeys(EscapeStorm(), milliseconds(20000)));
  h.Settle(milliseconds(300), milliseconds(10000));
  // Whatever the storm left on the line is ended and answered; then the caller leaves.
  ASSERT_TRUE(h.SendKeys("\r"));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt), milliseconds(10000)));
  ASSERT_TRUE(Leave(h));
  const ExitResult result = h.WaitExit(milliseconds(10000));
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(OnlyScreenSequences(h.SysopOutput())) << Printable(h.SysopOutput().substr(0, 2000));
  const std::string after = h.CallerOutput().substr(caller_before);
  // What reached the caller is menus and echoes: no ESC that the SysOp's terminal sent.
  for (const char* piece : {"\x1b[A", "\x1bOP", "\x1b]11", "\x1b[M", "\x1b[<"}) {
    EXPECT_EQ(after.find(piece), std::string::npos) << Printable(piece);
  }
  ExpectSettingsPutBack();
}

// The SysOp resizes the terminal thousands of times (each a SIGWINCH to the door) at the menu:
// the door neither dies nor spins, and the caller's answer still works.
TEST_F(DoorAtMenu, AStormOfWindowSizeChangesChangesNothing) {
  LayOutDoor(h, "YES");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt))) << Printable(h.CallerOutput());
  char terminal[4096];
  const std::string fd0 = "/proc/" + std::to_string(h.pid()) + "/fd/0";
  const ssize_t length = readlink(fd0.c_str(), terminal, sizeof terminal - 1);
  ASSERT_GT(length, 0);
  terminal[length] = '\0';
  const int tty = open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  for (int i = 0; i < 5000; ++i) {
    winsize size = {static_cast<unsigned short>(24 + i % 40),
                    static_cast<unsigned short>(80 + i % 100), 0, 0};
    ioctl(tty, TIOCSWINSZ, &size);
  }
  close(tty);
  ASSERT_TRUE(h.Running());
  ASSERT_TRUE(Leave(h));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  ExpectSettingsPutBack();
}

}  // namespace
}  // namespace brellix::e2e
