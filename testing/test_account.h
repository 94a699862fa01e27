// TestAccount: a system account of the test's own, made with useradd as the package and a BBS
// machine make theirs (a group of its own, no home, no login shell), and removed with userdel,
// its group with it, when it goes. Needs root.
//
// The account is named "brx" + ROLE + the test's process id, so tests run side by side never
// share one. name() is "" where it could not be made (not root, or useradd refused): the test
// skips or fails on that itself. `groups` (useradd's --groups) puts it in further groups.
// With Removal::kChecked the account is removed at once and a userdel that fails fails the test
// (a process of the account still running is one reason). kAfterItsProgramsEnd is for tests whose
// programs may outlive them by a moment (a door ending after its caller hung up): it waits until
// no process runs as the account (ten seconds at most), then removes it without checking.
// SetprivWords gives the words that run a program as the account, ahead of the program's own.
// Owns gives a directory and everything in it to the account and its group, links themselves
// rather than what they name.
#pragma once

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brellix::testing {

class TestAccount {
 public:
  enum class Removal { kChecked, kAfterItsProgramsEnd };
  // Which groups a program run as the account has: its own group alone, or every group it is in.
  enum class Groups { kOwnOnly, kAll };

  explicit TestAccount(const std::string& role, const std::string& groups = "",
                       Removal removal = Removal::kChecked)
      : removal_(removal) {
    if (geteuid() != 0) return;
    const std::string name = "brx" + role + std::to_string(getpid());
    const std::string add =
        "useradd --system --user-group --no-create-home --home-dir /nonexistent "
        "--shell /usr/sbin/nologin " +
        (groups.empty() ? "" : "--groups " + groups + " ") + name + " >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) return;
    const passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) return;
    name_ = name;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  ~TestAccount() {
    if (name_.empty()) return;
    if (removal_ == Removal::kAfterItsProgramsEnd) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (HasProcesses() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const bool removed = std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) == 0;
    if (removal_ == Removal::kChecked) {
      EXPECT_TRUE(removed) << "userdel " << name_;
    }
    if (getgrnam(name_.c_str()) != nullptr) {
      [[maybe_unused]] const int status =
          std::system(("groupdel " + name_ + " >/dev/null 2>&1").c_str());
    }
  }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  std::vector<std::string> SetprivWords(Groups groups) const {
    return {"setpriv", "--reuid=" + name_, "--regid=" + name_,
            groups == Groups::kAll ? "--init-groups" : "--clear-groups"};
  }

  bool Owns(const std::string& dir) const {
    return std::system(("chown -hR " + name_ + ":" + name_ + " '" + dir + "'").c_str()) == 0;
  }

 private:
  // Whether a process runs as the account: its real, effective, saved or file system user id, as
  // userdel finds them.
  bool HasProcesses() const {
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return false;
    while (const dirent* entry = readdir(proc.get())) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream ids(line.substr(4));
        for (uid_t id; ids >> id;) {
          if (id == uid_) return true;
        }
        break;
      }
    }
    return false;
  }

  Removal removal_;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace brellix::testing
