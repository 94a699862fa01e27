/*
 * Checks the argument reader with tables of words, and the directory layout with real files in a
 * scratch tree. The DoorSetup fixture builds the programs and samples and fills in request_; a
 * test adjusts these, calls RunSetup and then examines out_, err_ and the directory, in some cases
 * through the map that Entries makes. The two tests that give files to other accounts need root
 * and skip themselves without it. The last one forks a child that keeps changing the directory
 * while setup runs.
 */
#include "setup/door_setup.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/file_text.h"

namespace brellix {
namespace {

namespace fs = std::filesystem;

// One row: the words given and the fields expected back. The name only labels a failure.
struct Parsed {
  const char* name;
  std::vector<std::string> words;
  bool help, version;
  std::string owner, dir;
};

// The rows with help or version expect an empty dir even when one was given, because the parser
// returns before it collects directories.
TEST(SetupArguments, HelpAndVersionWinAndTheOwnerAndDirAreRead) {
  const Parsed cases[] = {
      {"ShortHelp", {"-h"}, true, false, "", ""},
      {"HelpBesideADir", {"/srv/door", "--help"}, true, false, "", ""},
      {"VersionBesideAnUnknownOption", {"-x", "-V"}, false, true, "", ""},
      {"LongVersion", {"--version"}, false, true, "", ""},
      {"JustADir", {"/srv/door"}, false, false, "", "/srv/door"},
      {"OwnerThenDir", {"--owner", "bbs", "/srv/door"}, false, false, "bbs", "/srv/door"},
      {"OwnerWithEquals", {"/srv/door", "--owner=bbs"}, false, false, "bbs", "/srv/door"},
      {"ADirThatStartsWithADashAfterTheEnd", {"--", "-door"}, false, false, "", "-door"},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<SetupArguments> arguments = ParseSetupArguments(c.words, error);
    // An assertion, not an expectation, since the lines below dereference the result.
    ASSERT_TRUE(arguments.has_value()) << error;
    EXPECT_EQ(arguments->help, c.help);
    EXPECT_EQ(arguments->version, c.version);
    EXPECT_EQ(arguments->owner, c.owner);
    EXPECT_EQ(arguments->dir, c.dir);
  }
}

// Besides unknown options, the rows cover an owner without a value and the wrong number of DIRs.
// The expected message also serves as the trace label.
TEST(SetupArguments, AnythingElseThatStartsWithADashIsRefusedByName) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-node", "5"}, "unknown option '-node'"},
      {{"/srv/door", "--force"}, "unknown option '--force'"},
      {{"--owner"}, "--owner needs the door's account"},
      {{"--owner=", "/srv/door"}, "--owner needs the door's account"},
      {{}, "no DIR given"},
      {{"one", "two"}, "one DIR only"},
  };
  for (const auto& [words, message] : cases) {
    SCOPED_TRACE(message);
    std::string error;
    EXPECT_FALSE(ParseSetupArguments(words, error).has_value());
    EXPECT_EQ(error, message);
  }
}

// A scratch tree: the installed programs (two programs, a file that is not one, a folder), the
// samples, and the door directory to make.
class DoorSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "setup-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path only after this
    // call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The tools folder has execute permission like a program, so it would be linked if setup did
    // not insist on regular files.
    fs::create_directories(root_ / "lib/tools");
    for (const char* program : {"calldoor", "SONGA.EXE"}) {
      std::ofstream(root_ / "lib" / program) << "#!/bin/sh\n";
      // Without the execute bit these would be passed over, as README below is.
      fs::permissions(root_ / "lib" / program, fs::perms::owner_all);
    }
    std::ofstream(root_ / "lib/README") << "not a program";
    fs::create_directories(root_ / "examples");
    for (const char* sample :
         {"PAGE.DAT", "CONFIG.DAT", "DOOR.SYS", "DOOR32.SYS", "DOOR32-SOCKET.SYS"}) {
      // Each sample contains its own name, so a copy made from the wrong sample shows in the
      // comparison.
      std::ofstream(root_ / "examples" / sample) << sample << " SAMPLE\r\n";
    }
    std::ofstream(root_ / "examples/calldoor.conf") << "# calldoor.conf: options\n";
    // The door directory is only named here, not made, so each test chooses what setup finds. The
    // owner stays empty and as_root false, which lets the plain tests run under any account.
    request_.dir = (root_ / "door").string();
    request_.programs = (root_ / "lib").string();
    request_.examples = (root_ / "examples").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  int RunSetup() {
    // Both streams are emptied first, so after a second run they hold that run's lines alone.
    out_.str("");
    err_.str("");
    return SetUpDoorDirectory(request_, out_, err_);
  }

  // Every entry below the door directory: a link as "-> TARGET", a folder as "/", a file by
  // its bytes and mode.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(request_.dir)) {
      const std::string name = entry.path().lexically_relative(request_.dir).string();
      // Links must be tested first: is_directory follows them, and a link to a folder would be
      // listed as a folder.
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "/";
      } else {
        struct stat info = {};
        lstat(entry.path().c_str(), &info);
        std::ostringstream mode;
        // The mask keeps the permission bits and drops the file type, so a plain file with mode
        // 0644 is recorded as "644".
        mode << std::oct << (info.st_mode & 07777);
        entries[name] = testing::FileText(entry.path()) + " " + mode.str();
      }
    }
    return entries;
  }

  fs::path root_;
  SetupRequest request_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The lower-case config.dat is planted beforehand, so one run shows both the making of new entries
// and the keeping of one that differs only in letter case.
TEST_F(DoorSetup, LaysOutTheDirectoryAndASecondRunChangesNothing) {
  fs::create_directory(request_.dir);
  std::ofstream(fs::path(request_.dir) / "config.dat") << "MINE\r\n";
  ASSERT_EQ(RunSetup(), 0) << err_.str();
  const std::map<std::string, std::string> entries = Entries();
  const std::string lib = (root_ / "lib").string();
  const std::map<std::string, std::string> expected = {
      {"calldoor", "-> " + lib + "/calldoor"},
      {"SONGA.EXE", "-> " + lib + "/SONGA.EXE"},
      {"PAGE.DAT", "PAGE.DAT SAMPLE\r\n 644"},
      {"DOOR.SYS", "DOOR.SYS SAMPLE\r\n 644"},
      {"DOOR32.SYS", "DOOR32.SYS SAMPLE\r\n 644"},
      {"DOOR32-SOCKET.SYS", "DOOR32-SOCKET.SYS SAMPLE\r\n 644"},
      {"calldoor.conf", "# calldoor.conf: options\n 644"},
      {"nodes", "/"},
      {"nodes/line1.sys", "DOOR.SYS SAMPLE\r\n 644"},
  };
  for (const auto& [name, what] : expected) {
    // A name that was not made is compared as an empty string, because at() would throw and end
    // the test early.
    EXPECT_EQ(entries.count(name) ? entries.at(name) : "", what) << name;
  }
  EXPECT_EQ(entries.count("CONFIG.DAT"), 0u) << "config.dat is CONFIG.DAT to the door";
  EXPECT_TRUE(entries.at("config.dat").starts_with("MINE\r\n"));
  EXPECT_TRUE(entries.at("wwiv-chain").starts_with("#!/bin/sh\n"));
  EXPECT_TRUE(entries.at("wwiv-chain").ends_with(" 755"));
  // Nine expected entries plus config.dat and wwiv-chain, checked separately above, make 11.
  // Anything further linked from lib would break the count.
  EXPECT_EQ(entries.size(), expected.size() + 2) << "no link to README or tools";
  EXPECT_NE(out_.str().find("kept " + request_.dir + "/CONFIG.DAT (already there)"),
            std::string::npos)
      << out_.str();
  // The full stop straight after "ready" shows that no owner is mentioned.
  EXPECT_NE(out_.str().find(request_.dir + " is ready."), std::string::npos);

  ASSERT_EQ(RunSetup(), 0) << err_.str();
  // The maps hold link targets, bytes and modes, so equality shows more than that the names are
  // unchanged.
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(out_.str().find("linked"), std::string::npos) << out_.str();
}

TEST_F(DoorSetup, RootWithoutTheDoorsAccountMakesNothingAndSaysWhatToRun) {
  // Only the flag says root here, so the refusal can be tested under an ordinary account.
  request_.as_root = true;
  EXPECT_EQ(RunSetup(), 1);
  EXPECT_FALSE(fs::exists(request_.dir));
  EXPECT_NE(err_.str().find("brellix-setup --owner ACCOUNT " + request_.dir), std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DoorSetup, ALinkAsTheDirectoryIsRefused) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", request_.dir);
  EXPECT_EQ(RunSetup(), 1);
  EXPECT_NE(err_.str().find("it is a symbolic link"), std::string::npos) << err_.str();
  // The link leads to a real folder that is still empty, which shows that nothing was made through
  // it.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(DoorSetup, AMissingSampleFailsClearlyAndTheRestIsMade) {
  // DOOR.SYS is the source of two entries, itself and nodes/line1.sys, so removing it makes two
  // copies fail in one run.
  fs::remove(root_ / "examples/DOOR.SYS");
  EXPECT_EQ(RunSetup(), 1);
  EXPECT_NE(err_.str().find("DOOR.SYS: No such file or directory"), std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find(" is not complete (see above)"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(request_.dir) / "PAGE.DAT"));
  EXPECT_FALSE(fs::exists(fs::path(request_.dir) / "DOOR.SYS"));
}

// Root makes the directory of the door's account: the directory and everything made in it
// belong to that account and its group.
TEST_F(DoorSetup, WithAnOwnerEverythingMadeIsTheOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: nothing can be given to another account";
  request_.as_root = true;
  // The user and group numbers differ, so mixing them up would show.
  request_.owner = EntryOwner{4242, 4343};
  request_.owner_name = "bbs";
  ASSERT_EQ(RunSetup(), 0) << err_.str();
  EXPECT_NE(out_.str().find(" is ready (it belongs to bbs)"), std::string::npos) << out_.str();
  std::vector<fs::path> paths = {request_.dir};
  for (const auto& entry : fs::recursive_directory_iterator(request_.dir)) {
    paths.push_back(entry.path());
  }
  // The directory, 2 links, 6 samples, nodes, line1.sys and wwiv-chain make 12 paths. The check
  // keeps the loop below from passing on a nearly empty list.
  EXPECT_GT(paths.size(), 10u);
  for (const fs::path& path : paths) {
    struct stat info = {};
    // lstat looks at a link itself; stat would give the owner of the installed program it points
    // to.
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, 4242u) << path;
    EXPECT_EQ(info.st_gid, 4343u) << path;
  }
}

// Another account (nobody) that may write the directory plants links to a root-only file at
// every name, over and over, while root lays the directory out: the file keeps its bytes and
// mode, and every planted link is left a link.
TEST_F(DoorSetup, RootRacedByAPlanterWritesNothingThroughALink) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "not root: no other account to race";
  const fs::path secret = root_ / "secret";
  std::ofstream(secret) << "ROOT ONLY";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(root_, fs::perms::all);  // nobody reaches the door directory
  request_.as_root = true;
  request_.owner = EntryOwner{4242, 4343};
  request_.owner_name = "bbs";
  // These are the ten names setup makes directly in the door directory. A new one in the layout
  // belongs here too, or it is not raced.
  const char* names[] = {"PAGE.DAT",          "CONFIG.DAT",    "DOOR.SYS",   "DOOR32.SYS",
                         "DOOR32-SOCKET.SYS", "calldoor.conf", "wwiv-chain", "calldoor",
                         "SONGA.EXE",         "nodes"};

  // Who wins a name depends on timing, so the race is run 20 times, each on a fresh directory that
  // everyone may write.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(request_.dir);
    fs::create_directory(request_.dir);
    fs::permissions(request_.dir, fs::perms::all);
    int ready[2];
    // The pipe holds the parent back until the child has changed its account, so setup does not
    // start before the planter is ready.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
      // Only system calls here: the child of a test process.
      close(ready[0]);
      // The order counts: groups first, then the group id, the user id last. After setuid the
      // process no longer has the right to change the other two.
      if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(2);
      }
      if (write(ready[1], "R", 1) != 1) _exit(3);
      // Has no end of its own; the parent's SIGKILL stops it.
      for (unsigned i = 0;; ++i) {
        const std::string at = request_.dir + "/" + names[i % std::size(names)];
        // Take the name from whoever holds it, then point it at root's file.
        unlink(at.c_str());
        [[maybe_unused]] int planted = symlink(secret.c_str(), at.c_str());
      }
    }
    // The parent must close its writing end, or the read below would wait forever if the child
    // exited before sending its byte.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The status is not checked, as the race may make setup succeed or fail; what counts is what
    // happened to the secret file.
    RunSetup();
    kill(planter, SIGKILL);
    // Waiting for the child's end means that the directory no longer changes while it is checked.
    waitpid(planter, nullptr, 0);

    EXPECT_EQ(testing::FileText(secret), "ROOT ONLY");
    struct stat info = {};
    ASSERT_EQ(lstat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 0u);
    for (const char* name : names) {
      const fs::path at = fs::path(request_.dir) / name;
      // The planter may have just removed a name, or setup may have won it with a file or folder;
      // only links are of interest.
      if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
      if (fs::read_symlink(at) == secret) {
        // A link to the secret must still belong to nobody. Root or 4242 as its owner would mean
        // that setup made it or gave it away.
        EXPECT_EQ(info.st_uid, nobody->pw_uid) << name << ": root's entry points at the file";
      }
    }
  }
}

}  // namespace
}  // namespace brellix
