// The tuneplayer program itself, run in a pseudo-terminal as the door runs a tune program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_pty.h"
#include "tunes/test_block.h"
#include "tunes/tune_player_mark.h"
#include "tunes/tune_program.h"
#include "tunes/tune_render.h"

extern char** environ;

namespace brellix {
namespace {

using testing_blocks::BlockFields;
using testing_blocks::BuildBlock;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tune program made from the built player and `fields`, in the test's scratch directory.
std::string MakeProgram(const std::string& name, const BlockFields& fields) {
  const std::string path = ::testing::TempDir() + "/" + name;
  const std::vector<std::uint8_t> program =
      JoinTuneProgram(ReadAll(BRELLIX_TUNEPLAYER_PATH), BuildBlock(fields));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()),
             static_cast<std::streamsize>(program.size()));
  chmod(path.c_str(), 0755);
  return path;
}

BlockFields Banner(BlockFields fields) {
  fields.banner_flag = 1;
  for (int line = 1; line <= 8; ++line) {
    fields.banner.push_back(line == 7 ? "Press \"SPACEBAR\" to abort the page" : "line");
  }
  return fields;
}

// The built player carries its mark, and so does a tune program joined from it; a program that
// only checks for the mark (this test, as tunetool) does not.
TEST(TunePlayerMark, IsInThePlayerAndItsTuneProgramsOnly) {
  const std::vector<std::uint8_t> player = ReadAll(BRELLIX_TUNEPLAYER_PATH);
  ASSERT_FALSE(player.empty());
  EXPECT_TRUE(IsTunePlayer(player));
  EXPECT_TRUE(IsTunePlayer(JoinTuneProgram(player, BuildBlock({}))));
  EXPECT_FALSE(IsTunePlayer(ReadAll("/proc/self/exe")));
  EXPECT_TRUE(IsElfFile(ReadAll("/proc/self/exe")));
}

struct Child {
  pid_t pid = -1;
  int error_pipe = -1;
};

// Starts `path` with the pty's slave as its terminal and standard error into a pipe.
Child Start(const std::string& path, const TestPty& pty) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pty.slave(), 0);
  posix_spawn_file_actions_adddup2(&actions, pty.slave(), 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  Child child;
  if (posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  child.error_pipe = err[0];
  return child;
}

// The child's exit status, waiting at most `limit`; -1 (and the child killed) when it hangs.
int Wait(Child& child, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Drain(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

// Reads the terminal until `text` has appeared (at most about five seconds).
bool Await(const TestPty& pty, const std::string& text, std::string& shown) {
  for (int i = 0; i < 5 && shown.find(text) == std::string::npos; ++i) shown += pty.Shown();
  return shown.find(text) != std::string::npos;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

struct EndCase {
  const char* name;
  std::string type;  // typed once the banner shows ("" for none)
  int signal;        // sent once the banner shows (0 for none)
  int status;
};

TEST(TunePlayerProgram, EndsWithTheKeysCodeOrOnASignalWithTheTerminalPutBack) {
  const std::string path = MakeProgram(
      "SONGT.EXE", Banner({.notes = std::vector<NoteRecord>(2000, NoteRecord{1208, 21, 1})}));
  for (const EndCase& c : std::vector<EndCase>{
           {"letter", "k", 0, 'k'},
           {"space bar", " ", 0, 32},
           {"arrow key, extended", "\x1b[A", 0, 0},
           {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
           {"SIGINT", "", SIGINT, 128 + SIGINT},
       }) {
    SCOPED_TRACE(c.name);
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    termios before = {};
    tcgetattr(pty.slave(), &before);
    Child child = Start(path, pty);
    ASSERT_GT(child.pid, 0);
    std::string shown;
    EXPECT_TRUE(Await(pty, "abort the page", shown));
    if (!c.type.empty()) pty.Type(c.type);
    if (c.signal != 0) kill(child.pid, c.signal);
    EXPECT_EQ(Wait(child), c.status);
    EXPECT_EQ(Drain(child.error_pipe), "");
    termios after = {};
    tcgetattr(pty.slave(), &after);
    EXPECT_TRUE(SameMode(before, after));
    // The banner on rows 8 to 15 (9 to 16 counted from 1), the cursor left on the next row.
    EXPECT_NE(shown.find("\x1b[9;1Hline"), std::string::npos);
    EXPECT_NE(shown.find("\x1b[17;1H"), std::string::npos);
  }
}

TEST(TunePlayerProgram, PlaysAShortTuneToItsEndWithStatusZero) {
  const std::string path = MakeProgram("SONGS.EXE", {.notes = {{2712, 20, 5}, {2416, 20, 0}}});
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  Child child = Start(path, pty);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(Wait(child), 0);
  EXPECT_EQ(Drain(child.error_pipe), "");
  EXPECT_EQ(pty.Shown(), "");  // BannerFlag 0: the screen is left alone
}

// On a machine without SDL2 the tune plays silently, in real time, to its end.
TEST(TunePlayerProgram, WithoutSdlKeepsTimeSilentlyAndEndsWithStatusZero) {
  const BlockFields fields = {.notes = std::vector<NoteRecord>(6, NoteRecord{2712, 40, 10})};
  const std::string path = MakeProgram("SONGQ.EXE", fields);
  const auto samples = RenderTune(*ParseTuneBlock(BuildBlock(fields)), 1000).size();
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  const std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
  setenv("LD_PRELOAD", BRELLIX_NO_SDL_PRELOAD, 1);
  setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(),
         1);
  const auto start = std::chrono::steady_clock::now();
  Child child = Start(path, pty);
  unsetenv("LD_PRELOAD");
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  ASSERT_GT(child.pid, 0);
  // While it plays, no SDL library is mapped: the player does not need one to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream maps("/proc/" + std::to_string(child.pid) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_EQ(mapped.find("libSDL2"), std::string::npos);
  EXPECT_EQ(Wait(child), 0);
  const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(Drain(child.error_pipe), "");
  // Real time, not as fast as it can (a lower bound only: most of the tune's own length).
  EXPECT_GE(played.count(), static_cast<long long>(samples) * 8 / 10) << "ms of " << samples;
}

TEST(TunePlayerProgram, WithoutATuneSaysSoInOneLineAndEndsWithStatusOne) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  Child child = Start(BRELLIX_TUNEPLAYER_PATH, pty);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(Wait(child), 1);
  EXPECT_EQ(Drain(child.error_pipe),
            std::string("tuneplayer: ") + BRELLIX_TUNEPLAYER_PATH + ": no tune in this program\n");
}

// A tune program whose trailer or block header lies about sizes (a bad download, a hand-edited
// file): the player says in one line that it holds no tune and ends with status 1; it never
// reads outside its file.
TEST(TunePlayerProgram, ALyingTrailerOrHeaderIsNoTune) {
  const std::vector<std::uint8_t> player = ReadAll(BRELLIX_TUNEPLAYER_PATH);
  const std::vector<std::uint8_t> block = BuildBlock({.notes = {{2712, 20, 5}, {2416, 20, 0}}});
  const std::vector<std::uint8_t> good = JoinTuneProgram(player, block);
  auto with_length = [&](std::uint64_t length) {
    std::vector<std::uint8_t> file = good;
    std::uint8_t* trailer = file.data() + (file.size() - kTuneTrailerSize);
    for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return file;
  };
  auto with_header = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + player.size() + offset);
    return file;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"length past the start of the file", with_length(0xffffffffu)},
      {"length of the whole file", with_length(good.size() - 16)},
      {"length one byte too long", with_length(block.size() + 1)},
      {"length one byte too short", with_length(block.size() - 1)},
      {"length zero", with_length(0)},
      {"note count far past the block", with_header(12, {0xff, 0xff})},
      {"note count one past the block", with_header(12, {3, 0})},
      {"banner of 255 lines that is not there", with_header(7, {1, 255})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + "/SONGL.EXE";
    unlink(path.c_str());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()),
               static_cast<std::streamsize>(c.file.size()));
    chmod(path.c_str(), 0755);
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    Child child = Start(path, pty);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(Wait(child), 1);
    const std::string error = Drain(child.error_pipe);
    EXPECT_NE(error.find(path + ": no tune in this program\n"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
  }
}

}  // namespace
}  // namespace brellix
