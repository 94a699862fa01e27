// ScratchDirFixture: a test fixture with a directory of its own, for the tests of code that makes,
// replaces and locks the files of a directory.
//
// SetUp makes "/tmp/brellix-PREFIX-XXXXXX" (PREFIX given to the constructor) and fails the test
// at once when it cannot; TearDown removes it with everything in it, write permission given back
// first (so a test may take it away), and fails the test when that fails. At names an entry of
// the directory; Make writes a file whole and gives it `mode`; Contents reads a file back whole
// ("" when it cannot be read); Entries lists every entry, hidden ones included. Nothing here
// follows or removes anything outside the directory.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "testing/file_text.h"

namespace brellix::testing {

class ScratchDirFixture : public ::testing::Test {
 protected:
  explicit ScratchDirFixture(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string pattern = "/tmp/brellix-" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    EXPECT_EQ(std::system(("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()), 0);
  }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  void Make(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(At(name), std::ios::binary) << bytes;
    chmod(At(name).c_str(), mode);
  }

  std::string Contents(const std::string& name) const { return FileText(At(name)); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  std::string dir_;

 private:
  std::string prefix_;
};

}  // namespace brellix::testing
