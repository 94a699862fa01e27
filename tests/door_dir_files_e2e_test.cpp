// The door directory's files under attack by the accounts of a real BBS machine, made by the test
// with useradd: the door's account owning the directory, a SysOp of its group, and an outsider.
// Each row plants what such an account can plant and runs the built programs as the account a
// BBS (or root) would run them as; what must happen is that nothing is obeyed, written through
// or stopped. Needs root (skipped with a message otherwise).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_account.h"
#include "tests/built_programs.h"
#include "tests/door_expectations.h"

namespace brellix::e2e {
namespace {

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Account = testing::TestAccount;

// The words that run a command as `account`, with all its groups, ahead of the command on a
// shell line.
std::string Runs(const Account& account) {
  std::string words;
  for (const std::string& word : account.SetprivWords(Account::Groups::kAll)) words += word + " ";
  return words;
}

struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

class DoorDirFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make the accounts with useradd";
    if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
    door_.emplace("door");
    if (door_->name().empty()) GTEST_SKIP() << "useradd could not make the door's account";
    member_.emplace("sysop", door_->name());
    outsider_.emplace("other");
    ASSERT_FALSE(member_->name().empty() || outsider_->name().empty());
    char pattern[] = "/tmp/brellix-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    dir_ = base_ + "/door";
    // The shared set-up: the door's account owns the directory, its group may write it.
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir_.c_str(), door_->uid(), door_->gid()), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 02770), 0);
    Put("PAGE.DAT", "NO\r\n", *door_);
    Put("CONFIG.DAT", std::string(kConfigDat), *door_);
    Put("DOOR.SYS", DoorSys({}), *door_);
    // A file only root may read, outside the door directory.
    ASSERT_EQ(mkdir((base_ + "/root-only").c_str(), 0700), 0);
    victim_ = base_ + "/root-only/SECRET";
    std::ofstream(victim_) << "YES, root's own\r\n";
    chmod(victim_.c_str(), 0600);
  }
  void TearDown() override {
    if (!base_.empty()) {
      EXPECT_TRUE(Shell("rm -rf '" + base_ + "'"));
    }
  }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  // Writes a file of the directory as `owner` would have made it, with `mode`.
  void Put(const std::string& name, const std::string& bytes, const Account& owner,
           mode_t mode = 0644) {
    std::ofstream(At(name), std::ios::binary) << bytes;
    ASSERT_EQ(chown(At(name).c_str(), owner.uid(), owner.gid()), 0);
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
  }
  void LinkAs(const std::string& name, const std::string& to, const Account& owner) {
    unlink(At(name).c_str());
    ASSERT_EQ(symlink(to.c_str(), At(name).c_str()), 0);
    ASSERT_EQ(lchown(At(name).c_str(), owner.uid(), owner.gid()), 0);
  }

  // Runs `command` in the door directory as `as` (root when null), the caller's keys `keys` on
  // its standard input.
  Ran Run(const Account* as, const std::string& command, const std::string& keys = "") {
    const std::string out = base_ + "/output";
    const std::string line = "cd '" + dir_ + "' && printf '" + keys + "' | " +
                             (as ? Runs(*as) : std::string()) + command + " >'" + out + "' 2>&1";
    Ran ran;
    const int status = std::system(line.c_str());
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.output = Contents(out);
    unlink(out.c_str());
    return ran;
  }
  Ran Door(const Account* as, const std::string& keys = "6\\r") {
    return Run(as, kCalldoor + " --stdio --exit-pause 0", keys);
  }

  std::optional<Account> door_, member_, outsider_;
  std::string base_, dir_, victim_;
};

bool IsRegular(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What an account may plant, who then runs which program, and what must come of it.
struct Attack {
  const char* name;
  std::function<void(DoorDirFiles&)> plant;
  std::function<Ran(DoorDirFiles&)> run;
  int status;
  std::vector<std::string> said;  // each in the program's output or calldoor.log
  std::function<void(DoorDirFiles&)> check;
};

class Attacks : public DoorDirFiles, public ::testing::WithParamInterface<Attack> {
 public:
  // The fixture's parts the table's rows reach.
  using DoorDirFiles::At;
  using DoorDirFiles::Door;
  using DoorDirFiles::LinkAs;
  using DoorDirFiles::Put;
  using DoorDirFiles::Run;
  const Account& door() const { return *door_; }
  const Account& member() const { return *member_; }
  const Account& outsider() const { return *outsider_; }
  const std::string& victim() const { return victim_; }
  const std::string& dir() const { return dir_; }
};

void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }

TEST_P(Attacks, NothingIsObeyedWrittenThroughOrStopped) {
  const Attack& attack = GetParam();
  auto& self = static_cast<Attacks&>(*this);
  attack.plant(self);
  const Ran ran = attack.run(self);
  const std::string log = Contents(At("calldoor.log"));
  EXPECT_EQ(ran.status, attack.status) << ran.output << log;
  for (const std::string& words : attack.said) {
    std::string expected = words;
    for (auto [from, to] : {std::pair<std::string, std::string>{"DIR", dir_},
                            {"MEMBER", member_->name()},
                            {"DOOR", door_->name()}}) {
      for (std::size_t at; (at = expected.find(from)) != std::string::npos;) {
        expected.replace(at, from.size(), to);
      }
    }
    EXPECT_NE((ran.output + log).find(expected), std::string::npos)
        << "wanted: " << expected << "\noutput: " << ran.output << "\nlog: " << log;
  }
  if (attack.check) attack.check(self);
}

Attacks* Self(DoorDirFiles& f) { return static_cast<Attacks*>(&f); }

const Attack kAttacks[] = {
    {"PlantedConfigRunsNoCommand",
     [](DoorDirFiles& f) {
       auto* a = Self(f);
       a->Put("calldoor.conf", "page-command touch " + a->dir() + "/RAN\n", a->member(), 0664);
       a->Put("PAGE.DAT", "YES\r\n", a->door());
     },
     [](DoorDirFiles& f) { return Self(f)->Door(&Self(f)->door(), "1\\r6\\r"); },
     1,
     {"DIR/calldoor.conf: owned by MEMBER with mode 0664",
      "mend it with: chown DOOR DIR/calldoor.conf && chmod go-w DIR/calldoor.conf"},
     [](DoorDirFiles& f) { EXPECT_FALSE(IsRegular(Self(f)->At("RAN"))) << "the command ran"; }},
    {"ConfigTheGroupMayChangeIsRefused",
     [](DoorDirFiles& f) {
       auto* a = Self(f);
       a->Put("calldoor.conf", "page-command touch " + a->dir() + "/RAN\n", a->door(), 0660);
     },
     [](DoorDirFiles& f) { return Self(f)->Door(&Self(f)->door()); },
     1,
     {"mend it with: chmod go-w DIR/calldoor.conf"},
     nullptr},
    {"PageDatLinkRootRunsBellDown",
     [](DoorDirFiles& f) { Self(f)->LinkAs("PAGE.DAT", Self(f)->victim(), Self(f)->member()); },
     [](DoorDirFiles& f) { return Self(f)->Run(nullptr, kBellDown); },
     0,
     {},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->victim()), "YES, root's own\r\n");
       EXPECT_TRUE(IsRegular(Self(f)->At("PAGE.DAT")));
       EXPECT_EQ(Contents(Self(f)->At("PAGE.DAT")), "NO\r\n");
     }},
    {"PageDatLinkRootRunsBellUp",
     [](DoorDirFiles& f) { Self(f)->LinkAs("PAGE.DAT", Self(f)->victim(), Self(f)->member()); },
     [](DoorDirFiles& f) { return Self(f)->Run(nullptr, kBellUp); },
     0,
     {},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->victim()), "YES, root's own\r\n");
       EXPECT_TRUE(IsRegular(Self(f)->At("PAGE.DAT")));
       EXPECT_EQ(Contents(Self(f)->At("PAGE.DAT")), "YES\r\n");
     }},
    {"PageDatLinkRootRunsTheDoor",
     [](DoorDirFiles& f) { Self(f)->LinkAs("PAGE.DAT", Self(f)->victim(), Self(f)->member()); },
     [](DoorDirFiles& f) { return Self(f)->Door(nullptr); },
     0,
     {"Forget it and go back"},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->victim()), "YES, root's own\r\n");
       EXPECT_TRUE(IsRegular(Self(f)->At("PAGE.DAT")));
       EXPECT_EQ(Contents(Self(f)->At("PAGE.DAT")), "YES\r\n");
     }},
    {"TwoSpellingsStopTheDoor",
     [](DoorDirFiles& f) { Self(f)->Put("page.dat", "YES\r\n", Self(f)->member(), 0664); },
     [](DoorDirFiles& f) { return Self(f)->Door(&Self(f)->door()); },
     1,
     {"and PAGE.DAT exist, one file in two spellings"},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->At("PAGE.DAT")), "NO\r\n");
       EXPECT_EQ(Contents(Self(f)->At("page.dat")), "YES\r\n");
     }},
    {"TwoSpellingsStopBellUp",
     [](DoorDirFiles& f) { Self(f)->Put("page.dat", "NO\r\n", Self(f)->member(), 0664); },
     [](DoorDirFiles& f) { return Self(f)->Run(&Self(f)->door(), kBellUp); },
     1,
     {"both PAGE.DAT and page.dat exist, one file in two spellings"},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->At("PAGE.DAT")), "NO\r\n");
       EXPECT_EQ(Contents(Self(f)->At("page.dat")), "NO\r\n");
     }},
    {"TwoSpellingsStopBellDown",
     [](DoorDirFiles& f) { Self(f)->Put("Page.Dat", "YES\r\n", Self(f)->member(), 0664); },
     [](DoorDirFiles& f) { return Self(f)->Run(&Self(f)->member(), kBellDown); },
     1,
     {"one file in two spellings"},
     [](DoorDirFiles& f) { EXPECT_EQ(Contents(Self(f)->At("Page.Dat")), "YES\r\n"); }},
    {"AnotherAccountsLogAndHistoryGetNothing",
     [](DoorDirFiles& f) {
       Self(f)->Put("calldoor.log", "", Self(f)->outsider(), 0666);
       Self(f)->Put("calldoor.history", "", Self(f)->outsider(), 0666);
     },
     [](DoorDirFiles& f) { return Self(f)->Door(&Self(f)->door()); },
     0,
     {"UNAVAILABLE"},
     [](DoorDirFiles& f) {
       EXPECT_EQ(Contents(Self(f)->At("calldoor.log")), "");
       EXPECT_EQ(Contents(Self(f)->At("calldoor.history")), "");
     }},
    {"TheDoorsOwnHistoryIsTheGroupsToRead",
     [](DoorDirFiles&) {},
     [](DoorDirFiles& f) { return Self(f)->Door(&Self(f)->door()); },
     0,
     {"UNAVAILABLE"},
     [](DoorDirFiles& f) {
       struct stat info;
       ASSERT_EQ(stat(Self(f)->At("calldoor.history").c_str(), &info), 0);
       EXPECT_EQ(info.st_mode & 07777, 0640u);
       EXPECT_EQ(info.st_uid, Self(f)->door().uid());
       EXPECT_FALSE(IsRegular(Self(f)->At(".calldoor.lock"))) << "the lock leaves no file";
     }},
};

INSTANTIATE_TEST_SUITE_P(DoorDirectory, Attacks, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// An account outside the group that can read the directory (README's 0755 set-up) holds an
// flock on the directory itself: every door and switch runs as if it were not there.
TEST_F(DoorDirFiles, AnOutsidersFlockOnTheDirectoryStopsNoDoor) {
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    if (setgid(outsider_->gid()) != 0 || setuid(outsider_->uid()) != 0) _exit(1);
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    // It holds the lock file too whenever it can open it.
    const int lock = open((dir_ + "/.calldoor.lock").c_str(), O_RDONLY | O_NOFOLLOW);
    if (lock >= 0) flock(lock, LOCK_EX | LOCK_NB);
    const char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 'L');
  const Ran belldown = Run(&*door_, kBellDown);
  EXPECT_EQ(belldown.status, 0) << belldown.output;
  const Ran door = Door(&*door_);
  EXPECT_EQ(door.status, 0) << door.output;
  EXPECT_NE(door.output.find("UNAVAILABLE"), std::string::npos) << door.output;
  const Ran up = Run(&*door_, kBellUp);
  EXPECT_EQ(up.status, 0) << up.output;
  EXPECT_EQ(Contents(At("PAGE.DAT")), "YES\r\n");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// The web console's password file is never readable by another account, not even for the
// moment between its making and its first byte: its new file is made 0600.
TEST_F(DoorDirFiles, ThePasswordFileIsPrivateFromItsFirstByte) {
  if (std::string(BRELLIX_WEB_PATH).empty()) GTEST_SKIP() << "brellix-web is not built here";
  if (!Shell("command -v strace >/dev/null")) GTEST_SKIP() << "needs strace";
  const std::string trace = base_ + "/trace";
  // Traced from root, run as the door's account (the leak checker of a sanitized build cannot
  // run under a tracer, so it is left out there).
  const Ran set = Run(nullptr,
                      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -e "
                      "trace=open,openat -o '" +
                          trace + "' " + Runs(*door_) + std::string(BRELLIX_WEB_PATH) + " --dir " +
                          dir_ + " --set-password",
                      "correct horse\\ncorrect horse\\n");
  if (set.status != 0 && Contents(trace).empty()) GTEST_SKIP() << "strace cannot trace here";
  EXPECT_EQ(set.status, 0) << set.output;
  std::istringstream lines(Contents(trace));
  int made = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("brellix-web.pass") == std::string::npos) continue;
    if (line.find("O_CREAT") == std::string::npos) continue;
    ++made;
    EXPECT_NE(line.find(", 0600)"), std::string::npos) << line;
  }
  EXPECT_EQ(made, 1) << Contents(trace);
  struct stat info;
  ASSERT_EQ(stat(At("brellix-web.pass").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A FIFO nobody writes and a link to /dev/zero as tune programs, and a SysOp of the group's link
// to a program: brellix-web, run as the door's account, starts and serves (neither waits on the
// FIFO nor reads /dev/zero without end, nor follows the other account's link), and says for
// each in one line that it has no sound and why.
TEST_F(DoorDirFiles, TuneProgramsThatAreAFifoOrADeviceLinkDoNotStopTheWebConsole) {
  if (std::string(BRELLIX_WEB_PATH).empty()) GTEST_SKIP() << "brellix-web is not built here";
  const Ran set = Run(&*door_, std::string(BRELLIX_WEB_PATH) + " --set-password",
                      "correct horse\\ncorrect horse\\n");
  ASSERT_EQ(set.status, 0) << set.output;
  ASSERT_EQ(mkfifo(At("SONGB.EXE").c_str(), 0644), 0);
  ASSERT_EQ(chown(At("SONGB.EXE").c_str(), member_->uid(), member_->gid()), 0);
  LinkAs("SONGC.EXE", "/dev/zero", *door_);
  LinkAs("SONGD.EXE", kCalldoor, *member_);  // another account's link to a trusted program
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t web = fork();
  if (web == 0) {
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (chdir(dir_.c_str()) != 0 || setgid(door_->gid()) != 0 || setuid(door_->uid()) != 0) {
      _exit(127);
    }
    execl(BRELLIX_WEB_PATH, BRELLIX_WEB_PATH, "--listen", "127.0.0.1:0", nullptr);
    _exit(127);
  }
  close(out[1]);
  // Everything it says up to the line that it serves (or its end).
  std::string said;
  char buffer[4096];
  while (said.find("serving ") == std::string::npos) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  kill(web, SIGTERM);
  int status = 0;
  waitpid(web, &status, 0);
  close(out[0]);
  EXPECT_NE(said.find("serving "), std::string::npos) << said;
  for (const std::string& line : std::vector<std::string>{
           "no sound for its page: cannot read ./SONGB.EXE: not a regular file",
           "no sound for its page: cannot read ./SONGC.EXE: not a regular file",
           "no sound for its page: ./SONGD.EXE: a symbolic link made by " + member_->name() +
               ", not by root, " + door_->name() + " or the directory's owner " + door_->name() +
               ": refused; if it points where it should, mend it with: chown -h " + door_->name() +
               " ./SONGD.EXE"}) {
    EXPECT_NE(said.find(line), std::string::npos) << line << "\nin\n" << said;
  }
}

}  // namespace
}  // namespace brellix::e2e
