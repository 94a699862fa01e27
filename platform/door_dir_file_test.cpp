/*
 * Tests the file opener and its shorthands against what can stand at a name: plain files, links, a
 * FIFO, a folder and files of other accounts. The fixture builds a fresh directory of such entries
 * for each test. The simpler tests go through ReadSmallFile, ReadDoorDirFile and AppendLine. The
 * table of owners and modes calls OpenDoorDirFile directly, checks TrustRefusal's line as well,
 * and runs only as root because it gives files away.
 */
#include "platform/door_dir_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace brellix {
namespace {

namespace fs = std::filesystem;

class DoorDirFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "doordir-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "plain") << "node 3\n";
    std::ofstream(dir_ / "elsewhere") << "planted\n";
    // The target is an ordinary readable file, so only the link itself can be the reason for a
    // refusal, and any write through it would show in "elsewhere".
    fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Folds the three outcomes into one string, so a test can compare contents, "missing: " or
  // "refused: " with a single expectation.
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
  // rfind from position 0 matches only at the start, so this asks for the prefix and leaves the
  // system's wording open.
  EXPECT_EQ(Read("none").rfind("missing: ", 0), 0u);
  EXPECT_EQ(Read("link"), "refused: Too many levels of symbolic links");
  EXPECT_EQ(Read("fifo"), "refused: not a regular file");  // and never waits on it
  EXPECT_EQ(Read("folder"), "refused: not a regular file");
  EXPECT_EQ(Read("plain", 3), "refused: longer than 3 bytes");
}

TEST_F(DoorDirFileTest, AppendsToANewPrivateFileAndNeverThroughALink) {
  AppendLine((dir_ / "history").string(), "one\n");
  AppendLine((dir_ / "history").string(), "two\n");
  EXPECT_EQ(Contents(dir_ / "history"), "one\ntwo\n");
  // mkdtemp makes the directory with mode 0700; without the group's search bit, RecordFileMode
  // picks 0600.
  EXPECT_EQ(fs::status(dir_ / "history").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  AppendLine((dir_ / "link").string(), "lost\n");
  // Nobody reads this FIFO, so a blocking open for writing would hang the test; the non-blocking
  // one fails with ENXIO and the line is dropped.
  AppendLine((dir_ / "fifo").string(), "lost\n");
  EXPECT_EQ(Contents(dir_ / "elsewhere"), "planted\n");
  EXPECT_EQ(OpenForAppend((dir_ / "folder").string()), -1);
}

// The checks of the one opener, on what an account that may write the directory can put at a
// name. Owners other than root are `nobody`'s, so these rows need root.
TEST_F(DoorDirFileTest, RefusesWhatAnotherAccountMayHaveMadeOrChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another account";
  // The expected messages say "nobody", so this number must belong to that account on the machine
  // running the test.
  constexpr uid_t kOther = 65534;
  using R = DoorDirResult;
  const DoorDirRules directing = {.trust = DoorDirRules::kDirecting};
  const DoorDirRules program = {.links = DoorDirRules::kTrustedLink,
                                .trust = DoorDirRules::kDirecting};
  const DoorDirRules record = {.access = DoorDirRules::kAppend,
                               .trust = DoorDirRules::kRecord,
                               .one_name = true,
                               .create = false};
  // chmod sets the exact mode whatever the umask did at creation. An ASSERT in these helpers
  // leaves only the helper; the row then still runs and its own checks fail.
  const auto make = [&](const char* name, mode_t mode, uid_t owner) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "page-command id\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner, 0), 0);
  };
  // lchown gives away the link itself; chown would follow it to the target.
  const auto link = [&](const char* name, const std::string& to, uid_t owner) {
    fs::create_symlink(to, dir_ / name);
    ASSERT_EQ(lchown((dir_ / name).c_str(), owner, 0), 0);
  };
  // Each row plants its entry as "f", opens it under its rules and compares the problem. An empty
  // `said` is found in any line, so such a row checks only the problem.
  const struct {
    const char* name;
    std::function<void()> plant;
    DoorDirRules rules;
    R::Problem problem;
    const char* said;  // in TrustRefusal's line
  } cases[] = {
      {"root's file, 0644", [&] { make("f", 0644, 0); }, directing, R::kNone, ""},
      {"root's file the group may write", [&] { make("f", 0664, 0); }, directing,
       R::kWritableByOthers,
       "mode 0664, so other accounts may change it: refused; mend it with: "
       "chmod go-w "},
      {"root's file anyone may write", [&] { make("f", 0606, 0); }, directing, R::kWritableByOthers,
       "chmod go-w "},
      {"another account's file", [&] { make("f", 0644, kOther); }, directing, R::kUntrustedOwner,
       "owned by nobody with mode 0644, not by root"},
      {"another account's file anyone may write", [&] { make("f", 0666, kOther); }, directing,
       R::kUntrustedOwner, "&& chmod go-w "},
      {"the directory owner's file",
       [&] {
         // The same owner and mode were refused two rows earlier; here the file passes because its
         // owner now owns the directory too.
         make("f", 0644, kOther);
         ASSERT_EQ(chown(dir_.c_str(), kOther, 0), 0);
       },
       directing, R::kNone, ""},
      {"a link where no link may be", [&] { link("f", (dir_ / "plain").string(), 0); }, directing,
       R::kLink, ""},
      {"root's link to the installed program",
       [&] {
         make("installed", 0755, 0);
         link("f", (dir_ / "installed").string(), 0);
       },
       program, R::kNone, ""},
      {"another account's link to root's program",
       [&] {
         // The target would pass, so this refusal comes from the lstat of the link before anything
         // is opened.
         make("installed", 0755, 0);
         link("f", (dir_ / "installed").string(), kOther);
       },
       program, R::kUntrustedOwner, "a symbolic link made by nobody"},
      {"root's link to another account's program",
       [&] {
         // The reverse case: root's link is followed, and the refusal comes from the owner of the
         // opened file.
         make("installed", 0755, kOther);
         link("f", (dir_ / "installed").string(), 0);
       },
       program, R::kUntrustedOwner, "owned by nobody"},
      {"a link to /dev/zero", [&] { link("f", "/dev/zero", 0); }, program, R::kNotRegular, ""},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo((dir_ / "f").c_str(), 0644), 0); }, program, R::kNotRegular,
       ""},
      {"another account's log anyone may write", [&] { make("f", 0666, kOther); }, record,
       R::kUntrustedOwner, ""},
      {"a log that is a hard link of another file",
       [&] { fs::create_hard_link(dir_ / "plain", dir_ / "f"); }, record, R::kHardLinked, ""},
      {"root's log", [&] { make("f", 0600, 0); }, record, R::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one directory, so leftovers are cleared first. A missing name is no error,
    // and for a link only the link goes.
    fs::remove(dir_ / "f");
    fs::remove(dir_ / "installed");
    // An earlier row gives the directory to kOther; left that way, kOther would be a trusted owner
    // in the rows after it.
    ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
    c.plant();
    DoorDirResult result;
    const std::string path = (dir_ / "f").string();
    const int fd = OpenDoorDirFile(path, c.rules, result);
    if (fd >= 0) close(fd);
    EXPECT_EQ(fd >= 0, c.problem == R::kNone);
    EXPECT_EQ(result.problem, c.problem) << ProblemText(result);
    // Asked for accepted files as well, where the problem is kNone and the line is just the path
    // and a colon.
    const std::string line = TrustRefusal(path, result);
    EXPECT_NE(line.find(c.said), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The table cannot hold the scratch path, so rows that expect a chmod are checked again with
    // the full path after the command.
    if (std::string(c.said).find("chmod go-w ") != std::string::npos) {
      EXPECT_NE(line.find("chmod go-w " + path), std::string::npos) << line;
    }
  }
}

TEST_F(DoorDirFileTest, ReadsADirectingFileOnlyUpToItsLimit) {
  DoorDirResult result;
  // The file is exactly 7 bytes: a limit equal to the length is accepted, one less is refused with
  // no partial contents.
  EXPECT_EQ(ReadDoorDirFile((dir_ / "plain").string(), 7, {}, result), "node 3\n");
  EXPECT_EQ(ReadDoorDirFile((dir_ / "plain").string(), 6, {}, result), std::nullopt);
  EXPECT_EQ(result.problem, DoorDirResult::kTooLong);
  EXPECT_EQ(ProblemText(result), "longer than 6 bytes");
}

// A record file is readable by the group only where the group shares the directory.
TEST_F(DoorDirFileTest, ARecordFileIsMadeForTheGroupOnlyWhereItSharesTheDirectory) {
  const struct {
    mode_t directory;
    mode_t made;
  } cases[] = {{0700, 0600}, {0750, 0640}, {02770, 0640}};
  // This umask would cut 0640 down to 0600, so the group rows pass only because the opener sets
  // the mode again after making the file.
  const mode_t umask_before = umask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    // The mode is chosen only when the file is made, so a log left from the previous row would
    // keep its old mode.
    fs::remove(dir_ / "calldoor.log");
    ASSERT_EQ(chmod(dir_.c_str(), c.directory), 0);
    // The directory's group must be one of this account's for the group bit to be given, whatever
    // group the temporary directory passed on.
    ASSERT_EQ(chown(dir_.c_str(), geteuid(), getegid()), 0);
    AppendLine((dir_ / "calldoor.log").string(), "line\n");
    struct stat info;
    ASSERT_EQ(stat((dir_ / "calldoor.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.made);
  }
  // The umask belongs to the whole process, so later tests would inherit the changed one.
  umask(umask_before);
}

}  // namespace
}  // namespace brellix
