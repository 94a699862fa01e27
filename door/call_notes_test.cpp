// The notes file: what a record holds, what never reaches it, and two doors writing at once.
#include "door/call_notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/door_dir_file.h"
#include "testing/watched_call.h"

namespace brellix::testing {
namespace {

// Binary mode keeps the bytes as stored, so a stray control byte would show in the comparison. A
// file that cannot be opened reads as an empty string.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standing still, this clock makes the TIME field a constant that the test can spell out.
std::chrono::system_clock::time_point Christmas() {
  return std::chrono::system_clock::from_time_t(1798120323);  // 2026-12-24 13:52:03 UTC
}

TEST(CallNotesTest, OneRecordWithTheCallAndTheLinesAndNoControlByte) {
  UtcScratchDir dir;
  const std::string path = (dir.path / kNotesName).string();
  std::vector<std::string> logged;
  CallNotes notes(
      path, 3, [&](const std::string& line) { logged.push_back(line); }, Christmas);
  // Holds a tab, ESC, BEL and DEL. Each becomes one '?', while the printable rest of an escape
  // sequence stays: "\x1b[2J" is stored as "?[2J".
  notes.NoteLeft({"ANN\tLEE", "Dover\x1b[2J"}, "2", {"CALL ME\x1b]0;X\x07", "BYE\x7f"});
  EXPECT_EQ(Read(path),
            "2026-12-24T13:52:03+0000\t3\tANN?LEE\tDover?[2J\t2\tCALL ME?]0;X?\tBYE?\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, RecordFileMode(path) & ~umask(umask(0)));
  EXPECT_TRUE(logged.empty());
  // ParseNote takes a line without its LF, hence the cut of the last character. The fields come
  // back cleaned, not as the caller typed them.
  const auto note = ParseNote(Read(path).substr(0, Read(path).size() - 1));
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->caller, "ANN?LEE");
  EXPECT_EQ(note->answer, "2");
  EXPECT_EQ(note->lines, (std::vector<std::string>{"CALL ME?]0;X?", "BYE?"}));
}

// A link planted at the notes' name is never written through: the note is lost and said.
TEST(CallNotesTest, ALinkInItsPlaceIsRefusedAndLogged) {
  UtcScratchDir dir;
  const std::string path = (dir.path / kNotesName).string();
  const std::string target = (dir.path / "elsewhere").string();
  std::ofstream(target) << "kept\n";
  // The link stands before the first note, so the append meets it where it would otherwise make
  // the file.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  std::vector<std::string> logged;
  CallNotes notes(path, 1, [&](const std::string& line) { logged.push_back(line); });
  notes.NoteLeft({"ANN", "Dover"}, "1", {"HI"});
  EXPECT_EQ(Read(target), "kept\n");
  // Exactly one message for the one lost note, naming the caller.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("the note of ANN could not be kept"), std::string::npos) << logged[0];
}

// Two doors leaving long notes at the same moment: every record whole, none mixed.
TEST(CallNotesTest, TwoDoorsAtOnceGiveWholeRecords) {
  UtcScratchDir dir;
  const std::string path = (dir.path / kNotesName).string();
  constexpr int kNotesEach = 200;
  const std::string name(20000, 'N');  // a record far longer than a pipe's atomic write
  std::vector<pid_t> doors;
  for (int node = 1; node <= 2; ++node) {
    // Separate processes, each with its own CallNotes, share nothing but the file, as the doors of
    // two nodes do.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CallNotes notes(path, node, [](const std::string&) {});
      for (int i = 0; i < kNotesEach; ++i) {
        // The letter follows the node: node 1 writes 72 times 'B', node 2 'C'. A record put
        // together from both doors would pair a node with the wrong letter.
        notes.NoteLeft({name, "X"}, "1", {std::string(72, static_cast<char>('A' + node))});
      }
      // _exit keeps the child from returning into GoogleTest and running the rest of the tests a
      // second time.
      _exit(0);
    }
    doors.push_back(pid);
  }
  // Both doors must have ended before the file is read, or the counts below could come up short.
  for (pid_t pid : doors) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = Read(path);
  // Indexed by node number, so slot 0 stays unused.
  int records[3] = {};
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the file ends inside a record";
    const auto note = ParseNote(std::string_view(text).substr(at, end - at));
    ASSERT_TRUE(note.has_value());
    ASSERT_EQ(note->caller, name);
    const int node = std::stoi(note->node);
    ASSERT_EQ(note->lines,
              std::vector<std::string>{std::string(72, static_cast<char>('A' + node))});
    ++records[node];
    at = end + 1;
  }
  // Whole records alone would not show a lost one; the two counts do.
  EXPECT_EQ(records[1], kNotesEach);
  EXPECT_EQ(records[2], kNotesEach);
}

}  // namespace
}  // namespace brellix::testing
