/*
 * Runs the door directory functions against real files in a fresh temporary directory, made and
 * removed for each test. Write lays out a page state, a history or chats byte for byte, the
 * function under test reads or changes it, and the results or Read's bytes are compared. The tests
 * cover refusals as much as successes: a missing file, a linked or world-writable chats/, and
 * names that are not a kept chat's. Those must give an empty result with a sentence in error, or a
 * page without a chat.
 */
#include "web/door_dir_tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/posix_files.h"

namespace brellix {
namespace {

class DoorDirTools : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char name[] = "/tmp/brellix-web-tools-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps CR LF as written. The temporary stream closes at the end of the statement,
    // so the bytes are in the file before the code under test opens it.
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
  PosixFiles files;
};

TEST_F(DoorDirTools, PagingSwitchesAsTheSwitchesDoWhateverTheNamesCase) {
  Write("page.dat", "YES\r\n");
  std::string error;
  ASSERT_EQ(PagingIn(files, dir, error), std::optional<bool>(true)) << error;
  ASSERT_TRUE(SwitchPagingIn(files, dir, false, error)) << error;
  EXPECT_EQ(Read("page.dat"), "NO\r\n") << "the file the door reads, in its own case";
  // Where file names ignore case, both spellings exist but are one file, which is fine. Only a
  // second, separate PAGE.DAT beside page.dat fails here.
  EXPECT_FALSE(std::filesystem::exists(dir + "/PAGE.DAT") &&
               !std::filesystem::equivalent(dir + "/PAGE.DAT", dir + "/page.dat"));
  EXPECT_EQ(PagingIn(files, dir, error), std::optional<bool>(false));
  ASSERT_TRUE(SwitchPagingIn(files, dir, true, error)) << error;
  EXPECT_EQ(Read("page.dat"), "YES\r\n");
}

TEST_F(DoorDirTools, AFailureIsASentenceAndNeverEndsTheProgram) {
  std::string error;
  // nullopt and not false: paging that cannot be read must not pass for paging that is off.
  EXPECT_EQ(PagingIn(files, dir, error), std::nullopt) << "no PAGE.DAT yet";
  EXPECT_NE(error.find("page state"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(SwitchPagingIn(files, dir + "/no such directory", true, error));
  EXPECT_NE(error.find("could not be switched on"), std::string::npos) << error;
}

TEST_F(DoorDirTools, HistoryRowsAreTheConsolesTableMadeSafe) {
  std::string error;
  ASSERT_TRUE(HistoryRows(dir, 20, error).has_value()) << "no history yet is no rows: " << error;
  Write("calldoor.history",
        "2026-12-24T14:52:03+0100\t1\tcall\tALICE \x1b[2J\tSpringfield\t\n"
        "2026-12-24T14:52:09+0100\t1\tpage\tALICE \x1b[2J\tSpringfield\t4\n");
  const auto rows = HistoryRows(dir, 20, error);
  ASSERT_TRUE(rows.has_value()) << error;
  // At least the heading and the row of the one page.
  ASSERT_GE(rows->size(), 2u);
  std::string all;
  for (const std::string& row : *rows) all += row + "\n";
  EXPECT_NE(all.find("ALICE"), std::string::npos) << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos) << "no escape reaches the page";
}

TEST_F(DoorDirTools, CallStartsGiveEachNodesLastCallWithItsTimeAsABrowserReadsIt) {
  std::string error;
  // Node 1 calls twice with a page between, so the later call must win and the page record must
  // not count. Node 2 has a negative offset, and the last line has no tabs at all.
  Write("calldoor.history",
        "2026-12-24T14:52:03+0100\t1\tcall\tALICE\tSpringfield\t\n"
        "2026-12-24T14:53:00+0100\t1\tpage\tALICE\tSpringfield\t4\n"
        "2026-12-24T15:10:00-0500\t2\tcall\tBOB \x82\tShelbyville\t\n"
        "2026-12-24T15:20:00+0100\t1\tcall\tCAROL\tCapital City\t\n"
        "not a record\n");
  const auto calls = CallStarts(dir, error);
  ASSERT_TRUE(calls.has_value()) << error;
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_EQ(calls->at(1).caller, "CAROL") << "the node's last call";
  EXPECT_EQ(calls->at(1).location, "Capital City");
  EXPECT_EQ(calls->at(1).time, "2026-12-24T15:20:00+01:00");
  EXPECT_EQ(calls->at(2).time, "2026-12-24T15:10:00-05:00");
  EXPECT_EQ(calls->at(2).caller, "BOB \xc3\xa9") << "CP437 0x82 is e acute";
}

// A history of three calls with chats, and the chats/ the door keeps: each answered page finds
// its chat's file, written in the second the history records or the next one.
TEST_F(DoorDirTools, EachAnsweredPageFindsItsKeptChat) {
  // Bob's chat is recorded at 10:00:59 and its file is named 10:01:00, so the extra second must
  // carry into the minute. For Cy there are only near misses, a ".txt.bak" file and one of node
  // 33. Dee's page has no chat record.
  Write("calldoor.history",
        "2026-12-24T10:00:05+0100\t1\tpage\tANN\tDover\t1\n"
        "2026-12-24T10:00:35+0100\t1\tchat\tANN\tDover\tsysop\n"
        "2026-12-24T10:00:40+0100\t2\tpage\tBOB\tKent\t4\n"
        "2026-12-24T10:00:59+0100\t2\tchat\tBOB\tKent\tsysop\n"
        "2026-12-24T11:00:00+0100\t3\tpage\tCY\tYork\t2\n"
        "2026-12-24T11:00:09+0100\t3\tchat\tCY\tYork\tsysop\n"
        "2026-12-24T12:00:00+0100\t1\tpage\tDEE\tHull\t5\n");
  std::filesystem::create_directory(dir + "/chats");
  std::filesystem::permissions(dir + "/chats", std::filesystem::perms(0700));
  for (const char* name : {"20261224-100035-node1.txt", "20261224-100100-node2.txt",
                           "20261224-110009-node3.txt.bak", "20261224-110009-node33.txt"}) {
    // The text is the same in each file because HistoryPages goes by the names alone.
    Write(std::string("chats/") + name, "10:00:35 chat with ANN\n");
  }
  std::string error;
  const auto pages = HistoryPages(dir, 20, error);
  ASSERT_TRUE(pages.has_value()) << error;
  ASSERT_EQ(pages->size(), 5u) << "the heading and four pages";
  const char* expected[] = {"", "20261224-100035-node1.txt", "20261224-100100-node2.txt", "", ""};
  for (std::size_t i = 0; i < pages->size(); ++i) {
    EXPECT_EQ((*pages)[i].chat_log, expected[i]) << (*pages)[i].row;
  }
  EXPECT_NE((*pages)[1].row.find("ANN"), std::string::npos);
}

TEST_F(DoorDirTools, AChatsFolderThatIsNotTheDoorsGivesNoKeptChat) {
  Write("calldoor.history",
        "2026-12-24T10:00:05+0100\t1\tpage\tANN\tDover\t1\n"
        "2026-12-24T10:00:35+0100\t1\tchat\tANN\tDover\tsysop\n");
  const std::string elsewhere = dir + "/elsewhere";
  std::filesystem::create_directory(elsewhere);
  Write("elsewhere/20261224-100035-node1.txt", "10:00:35 chat with ANN\n");
  // The order counts: the first case links to elsewhere, and the second renames that folder away,
  // so it could not come first.
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a link to another folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere, dir + "/chats"); }},
      {"a folder every account may change",
       [&] {
         std::filesystem::rename(elsewhere, dir + "/chats");
         std::filesystem::permissions(dir + "/chats", std::filesystem::perms(0777));
       }},
  };
  for (const auto& [name, make] : cases) {
    // Removes the link the first case made, not the folder it points to. On the first pass there
    // is nothing to remove, which is no error.
    std::filesystem::remove(dir + "/chats");
    make();
    std::string error;
    const auto pages = HistoryPages(dir, 20, error);
    // The history itself is still readable, so the page keeps its row and only the chat's name is
    // missing.
    ASSERT_TRUE(pages.has_value()) << name << ": " << error;
    ASSERT_EQ(pages->size(), 2u) << name;
    EXPECT_EQ((*pages)[1].chat_log, "") << name;
    EXPECT_EQ(ReadChatLog(dir, "20261224-100035-node1.txt", error), std::nullopt) << name;
  }
}

TEST_F(DoorDirTools, AKeptChatIsReadAsTextWithNoEscapeAndOnlyByItsName) {
  std::filesystem::create_directory(dir + "/chats");
  // Set outright because the mode of a new directory depends on the umask, and a folder that
  // others may write would be refused.
  std::filesystem::permissions(dir + "/chats", std::filesystem::perms(0700));
  const std::string name = "20261224-100035-node1.txt";
  // The literal is split after \x9b because a hex escape takes every hex digit that follows, and
  // "31" would become part of it.
  Write("chats/" + name,
        "10:00:35 chat with ANN \x82\n10:00:40 CALLER: HI \x1b[2J\x9b"
        "31m\n");
  std::string error;
  const auto lines = ReadChatLog(dir, name, error);
  ASSERT_TRUE(lines.has_value()) << error;
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0], "10:00:35 chat with ANN \xc3\xa9") << "CP437 0x82 is e acute";
  EXPECT_EQ((*lines)[1].find('\x1b'), std::string::npos) << (*lines)[1];
  // These two bytes are U+009B in UTF-8, the single character that some terminals take for ESC and
  // "[".
  EXPECT_EQ((*lines)[1].find("\xc2\x9b"), std::string::npos) << "no C1 CSI either";
  EXPECT_NE((*lines)[1].find("HI "), std::string::npos);

  // The link points to a proper kept chat and has a proper name, so being a link is the only
  // ground for refusing it.
  std::filesystem::create_symlink(dir + "/chats/" + name, dir + "/chats/20261224-100036-node1.txt");
  Write("secret.txt", "the SysOp's own notes\n");
  // Another account's file at a kept chat's name (only root can make one here).
  Write("chats/20261224-100037-node1.txt", "planted\n");
  // Without root the file keeps our own account and would be accepted, so the list below puts an
  // empty name in its place, which is refused by its form.
  if (getuid() == 0) {
    ASSERT_EQ(chown((dir + "/chats/20261224-100037-node1.txt").c_str(), 65534, 65534), 0);
  }
  // The names with ".." must fail on their form, before any open. One of them starts with a real
  // chat's name and ends in ".txt", so checking the two ends alone would let it through. "node01"
  // differs from a kept name only by its leading zero.
  const std::string refused_names[] = {
      "20261224-100036-node1.txt",  // a link
      getuid() == 0 ? "20261224-100037-node1.txt" : "",
      "../secret.txt",
      "../calldoor.history",
      "20261224-100035-node1.txt/../../secret.txt",
      "20261224-100035-node01.txt",
      "",
  };
  for (const std::string& refused : refused_names) {
    // Cleared so that the sentence left by the name before cannot satisfy the check for this one.
    error.clear();
    EXPECT_EQ(ReadChatLog(dir, refused, error), std::nullopt) << refused;
    EXPECT_FALSE(error.empty()) << refused;
  }
}

TEST_F(DoorDirTools, OfALongChatOnlyItsEndIsRead) {
  std::filesystem::create_directory(dir + "/chats");
  std::filesystem::permissions(dir + "/chats", std::filesystem::perms(0700));
  std::string text;
  // Twice the limit, so the start is certain to be cut off, and the numbered lines vary in length
  // as the count grows.
  for (int i = 0; text.size() < 2 * kMaxChatLogBytes; ++i) {
    text += "10:00:00 CALLER: LINE " + std::to_string(i) + "\n";
  }
  text += "10:59:59 chat ended\n";
  Write("chats/20261224-100000-node2.txt", text);
  std::string error;
  const auto lines = ReadChatLog(dir, "20261224-100000-node2.txt", error);
  ASSERT_TRUE(lines.has_value()) << error;
  EXPECT_NE(lines->front().find("start is left out"), std::string::npos) << lines->front();
  EXPECT_EQ(lines->back(), "10:59:59 chat ended");
  EXPECT_EQ((*lines)[1].rfind("10:00:00 CALLER: LINE ", 0), 0u) << "a whole line: " << (*lines)[1];
  std::size_t bytes = 0;
  for (const std::string& line : *lines) bytes += line.size() + 1;
  // Each line counts one more for its line end; the extra 200 leaves room for the notice, which is
  // not from the file.
  EXPECT_LE(bytes, kMaxChatLogBytes + 200);
}

}  // namespace
}  // namespace brellix
