#include "platform/posix_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

class PosixFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brellix-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    umask(022);
  }
  void TearDown() override { std::system(("chmod -R u+w " + dir_ + "; rm -rf " + dir_).c_str()); }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  void Make(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(At(name), std::ios::binary) << bytes;
    chmod(At(name).c_str(), mode);
  }

  std::string Contents(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every entry of the scratch directory, hidden ones included.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  static std::string ReadAll(std::istream& in) {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
  PosixFiles files_;
};

TEST_F(PosixFilesTest, OpenReadFindsTheFileWhateverItsCase) {
  mkdir(At("BBS").c_str(), 0755);
  Make("PAGE.DAT", "YES\r\n");
  Make("door.sys", "COM1:\r\n");
  Make("BBS/DOOR.SYS", "COM2:\r\n");
  const struct {
    std::string asked;
    std::string expected;
  } cases[] = {
      {"PAGE.DAT", "YES\r\n"},
      {"page.dat", "YES\r\n"},
      {"DOOR.SYS", "COM1:\r\n"},
      {"bbs/Door.Sys", "COM2:\r\n"},
  };
  for (const auto& c : cases) {
    auto in = files_.OpenRead(At(c.asked));
    EXPECT_EQ(ReadAll(*in), c.expected) << c.asked;
  }
}

TEST_F(PosixFilesTest, OpenReadStreamsALargeFileWhole) {
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i % 256);
  Make("BIG.SYS", big);
  auto in = files_.OpenRead(At("big.sys"));
  EXPECT_EQ(ReadAll(*in), big);
}

TEST_F(PosixFilesTest, OpenReadFailsNamingThePathAsGiven) {
  mkdir(At("DOOR.SYS").c_str(), 0755);
  const struct {
    std::string asked;
    std::string reason;
  } cases[] = {
      {"missing.dat", "No such file or directory"},
      {"nodir/config.dat", "No such file or directory"},
      {"door.sys", "is a directory"},
  };
  for (const auto& c : cases) {
    try {
      files_.OpenRead(At(c.asked));
      ADD_FAILURE() << c.asked << " opened";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, At(c.asked));
      EXPECT_EQ(failure.reason, c.reason) << c.asked;
    }
  }
}

// A read that fails (here the process's own memory at address 0, which gives EIO) is a run-time
// failure naming the file, never a quiet end of the file that a reader would take for a short
// file.
TEST_F(PosixFilesTest, ReadErrorIsARunTimeFailure) {
  auto in = files_.OpenRead("/proc/self/mem");
  try {
    in->get();
    ADD_FAILURE() << "read on";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, "/proc/self/mem");
    EXPECT_EQ(failure.reason, "Input/output error");
  }
}

TEST_F(PosixFilesTest, ReplaceWritesOneFileUnderTheExistingName) {
  const struct {
    const char* name;
    std::string existing;  // "" when there is no file yet
    std::string existing_bytes;
    mode_t existing_mode;
    std::string expected_name;
    mode_t expected_mode;
  } cases[] = {
      {"new file", "", "", 0, "PAGE.DAT", 0644},
      {"lower-case file replaced", "page.dat", "NO\r\n", 0644, "page.dat", 0644},
      {"longer file cut to the new text", "PAGE.DAT", "YES,MORE\r\nLINES\r\n", 0644, "PAGE.DAT",
       0644},
      {"permission bits kept", "Page.Dat", "NO\r\n", 0640, "Page.Dat", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -f " + dir_ + "/* " + dir_ + "/.[!.]*").c_str());
    if (!c.existing.empty()) Make(c.existing, c.existing_bytes, c.existing_mode);
    files_.Replace(At("PAGE.DAT"), "YES\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{c.expected_name});
    EXPECT_EQ(Contents(c.expected_name), "YES\r\n");
    struct stat info;
    ASSERT_EQ(stat(At(c.expected_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected_mode);
  }
}

TEST_F(PosixFilesTest, ReplaceThroughALinkKeepsTheLink) {
  mkdir(At("real").c_str(), 0755);
  Make("real/PAGE.DAT", "NO\r\n");
  ASSERT_EQ(symlink("real/PAGE.DAT", At("PAGE.DAT").c_str()), 0);
  files_.Replace(At("page.dat"), "YES\r\n");
  struct stat info;
  ASSERT_EQ(lstat(At("PAGE.DAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Contents("real/PAGE.DAT"), "YES\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"PAGE.DAT", "real"}));
}

TEST_F(PosixFilesTest, ReplaceRefusedLeavesEverythingAsItWas) {
  const struct {
    const char* name;
    std::string setup;  // shell commands run in the scratch directory
    std::string asked;
    std::string reason;
  } cases[] = {
      {"read-only file", "printf 'NO\\r\\n' > PAGE.DAT; chmod a-w PAGE.DAT", "page.dat",
       "read-only file"},
      {"directory in its place", "mkdir page.dat", "PAGE.DAT", "is a directory"},
      {"missing directory", "", "nodir/PAGE.DAT", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("chmod -R u+w " + dir_ + "; rm -rf " + dir_ + "/*").c_str());
    std::system(("cd " + dir_ + " && " + (c.setup.empty() ? "true" : c.setup)).c_str());
    std::set<std::string> before = Entries();
    std::string old_bytes = Contents("PAGE.DAT");
    try {
      files_.Replace(At(c.asked), "YES\r\n");
      ADD_FAILURE() << "replaced";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, At(c.asked));
      EXPECT_EQ(failure.reason, c.reason);
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Contents("PAGE.DAT"), old_bytes);
  }
}

// A disk that fills up while writing: the file size limit stands in for it, in a child process
// so the limit stays there.
TEST_F(PosixFilesTest, FullDiskFailsAndKeepsTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Make("PAGE.DAT", "NO\r\n");
  auto fill_the_disk = [this]() -> int {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      files_.Replace(At("PAGE.DAT"), std::string(10000, 'Y'));
      return 2;
    } catch (const RunTimeFailure& failure) {
      if (failure.reason != "File too large") return 3;
    }
    if (Contents("PAGE.DAT") != "NO\r\n") return 4;
    if (Entries() != std::set<std::string>{"PAGE.DAT"}) return 5;
    return 0;
  };
  EXPECT_EXIT(
      {
        int code = fill_the_disk();
        TearDown();
        _exit(code);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brellix
