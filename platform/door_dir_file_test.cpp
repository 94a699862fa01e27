/*
 * Exercises the door-directory file functions on real files. The fixture fills a fresh temporary
 * directory with a plain file, a link to a second file, a FIFO and a folder; one test reads
 * through them and the other appends. TearDown removes the whole tree, so no test sees what
 * another left.
 */
#include "platform/door_dir_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brellix {
namespace {

namespace fs = std::filesystem;

class DoorDirFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real directory name.
    std::string pattern = (fs::path(::testing::TempDir()) / "doordir-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "plain") << "node 3\n";
    std::ofstream(dir_ / "elsewhere") << "planted\n";
    fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Folds the result, the missing flag and the reason into one string, so a single comparison
  // checks all three.
  std::string Read(const char* name, std::size_t limit = 100) {
    bool missing = false;
    std::string reason;
    auto bytes = ReadSmallFile((dir_ / name).string(), limit, missing, reason);
    if (bytes) return *bytes;
    return (missing ? "missing: " : "refused: ") + reason;
  }

  static std::string Contents(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(DoorDirFileTest, ReadsOnlyARegularFileThatIsNoLink) {
  EXPECT_EQ(Read("plain"), "node 3\n");
  EXPECT_EQ(Read("none").rfind("missing: ", 0), 0u);
  EXPECT_EQ(Read("link"), "refused: Too many levels of symbolic links");
  EXPECT_EQ(Read("fifo"), "refused: not a regular file");  // and never waits on it
  EXPECT_EQ(Read("folder"), "refused: not a regular file");
  // The file holds 7 bytes; over the limit it is refused whole, not cut to "nod".
  EXPECT_EQ(Read("plain", 3), "refused: longer than 3 bytes");
}

TEST_F(DoorDirFileTest, AppendsToANewPrivateFileAndNeverThroughALink) {
  AppendLine((dir_ / "history").string(), "one\n");
  AppendLine((dir_ / "history").string(), "two\n");
  EXPECT_EQ(Contents(dir_ / "history"), "one\ntwo\n");
  EXPECT_EQ(fs::status(dir_ / "history").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  AppendLine((dir_ / "link").string(), "lost\n");
  AppendLine((dir_ / "fifo").string(), "lost\n");
  // The link's target is still unchanged, so the append did not pass through the link.
  EXPECT_EQ(Contents(dir_ / "elsewhere"), "planted\n");
  EXPECT_EQ(OpenForAppend((dir_ / "folder").string()), -1);
}

}  // namespace
}  // namespace brellix
