// TestAccount: a system account of the test's own, made with useradd as the package and a BBS
// machine make theirs (a group of its own, no home, no login shell), and removed with userdel,
// its group with it, when it goes. Needs root.
//
// The account is named "brx" + ROLE + the test's process id, so tests run side by side never
// share one. name() is "" where it could not be made (not root, or useradd refused): the test
// skips or fails on that itself. `groups` (useradd's --groups) puts it in further groups.
// With Removal::kChecked a userdel that fails fails the test (a process of the account still
// running is one reason); kUnchecked is for tests whose programs may outlive them by a moment.
// SetprivWords gives the words that run a program as the account, ahead of the program's own.
// Owns gives a directory and everything in it to the account and its group, links themselves
// rather than what they name.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brellix::testing {

class TestAccount {
 public:
  enum class Removal { kChecked, kUnchecked };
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
  Removal removal_;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace brellix::testing
