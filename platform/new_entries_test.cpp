/*
 * Runs NewEntries against a real temporary tree and reads the results back from the file system.
 * The fixture builds a root holding the directory under test, a private file and a second
 * directory for links to point at, and removes it all afterwards. The tests cover names that are
 * already taken, exact bytes and modes, links in place of the directory itself, and ownership.
 * Links are inspected with calls that do not follow them, so a link is never mistaken for its
 * target.
 */
#include "platform/new_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/file_text.h"

namespace brellix {
namespace {

namespace fs = std::filesystem;

class NewEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
    // root_ is copied from it only after the call.
    std::string pattern = (fs::path(::testing::TempDir()) / "entries-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "door";
    fs::create_directory(dir_);
    // What a planted link points at: a file only its owner may read, and a directory.
    std::ofstream(root_ / "secret") << "SECRET";
    // Set outright because the stream creates the file under the current umask. The later check
    // expects exactly read and write for the owner.
    fs::permissions(root_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root_ / "elsewhere");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opens dir_ without asking for it to be made. A failure is reported here with the error's text
  // but still returns null, so callers assert on the result before using it.
  std::unique_ptr<NewEntries> Open() {
    int error = 0;
    std::unique_ptr<NewEntries> entries = NewEntries::Open(dir_.string(), false, error);
    EXPECT_NE(entries, nullptr) << std::strerror(error);
    return entries;
  }

  fs::path root_;
  fs::path dir_;
};

// Whatever is at the name already, a planted link above all, stays as it was, and so does what
// it points at.
TEST_F(NewEntriesTest, NothingThereIsReplacedOrWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a link to a root-only file",
       [&](const fs::path& at) { fs::create_symlink(root_ / "secret", at); }},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(root_ / "nothing", at); }},
      {"a link to a directory",
       [&](const fs::path& at) { fs::create_directory_symlink(root_ / "elsewhere", at); }},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "MINE"; }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory. remove_all deletes a planted link and not what it
    // points at, so the secret and the other directory carry over from case to case.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // The same thing is planted under three names, one for each kind of entry the test then tries
    // to make.
    for (const char* name : {"file", "link", "dir"}) c.plant(dir_ / name);
    // symlink_status reads the link itself. With status, the dangling link would show as not found
    // and the link to the secret as a regular file.
    const auto before = fs::symlink_status(dir_ / "file").type();
    std::unique_ptr<NewEntries> entries = Open();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->MakeFile("file", "NEW", 0644, std::nullopt), EEXIST);
    EXPECT_EQ(entries->MakeLink("link", "/bin/sh", std::nullopt), EEXIST);
    int error = 0;
    // MakeDirectory returns an object, so its failure comes back as null with the code in error,
    // where MakeFile and MakeLink return the code directly.
    EXPECT_EQ(entries->MakeDirectory("dir", std::nullopt, error), nullptr);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(fs::symlink_status(dir_ / "file").type(), before);
    EXPECT_EQ(testing::FileText(root_ / "secret"), "SECRET");
    EXPECT_EQ(fs::status(root_ / "secret").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  }
}

TEST_F(NewEntriesTest, AFileHasItsBytesAndExactlyItsModeWhateverTheUmask) {
  // Under this mask a plain create with 0755 would yield 0700, and 0640 would yield 0600, so the
  // checks below fail unless the mode is made exact.
  const mode_t old = umask(0077);
  std::unique_ptr<NewEntries> entries = Open();
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries->MakeFile("wwiv-chain", "#!/bin/sh\n", 0755, std::nullopt), 0);
  EXPECT_EQ(entries->MakeFile("empty", "", 0640, std::nullopt), 0);
  // The mask belongs to the whole process, so it is put back before the results are checked.
  umask(old);
  struct stat info = {};
  ASSERT_EQ(lstat((dir_ / "wwiv-chain").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(testing::FileText(dir_ / "wwiv-chain"), "#!/bin/sh\n");
  ASSERT_EQ(lstat((dir_ / "empty").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(entries->Names().size(), 2u) << "no temporary name left behind";
}

TEST_F(NewEntriesTest, TheDirectoryItselfIsNeverALink) {
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "linked");
  // Both settings of the flag must refuse the link: being allowed to make directories does not
  // allow passing through one.
  for (bool make : {false, true}) {
    int error = 0;
    EXPECT_EQ(NewEntries::Open((root_ / "linked").string(), make, error), nullptr);
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(NewEntries::Open((root_ / "linked/").string(), make, error), nullptr)
        << "a trailing slash follows no link either";
  }
  int error = 0;
  std::unique_ptr<NewEntries> made =
      NewEntries::Open((root_ / "new/parents/door").string(), true, error);
  ASSERT_NE(made, nullptr) << std::strerror(error);
  EXPECT_TRUE(fs::is_directory(root_ / "new/parents/door"));
  // The link's target need not exist. read_symlink compares the stored text and does not look the
  // target up.
  EXPECT_EQ(made->MakeLink("calldoor", "/usr/lib/brellix/calldoor", std::nullopt), 0);
  EXPECT_EQ(fs::read_symlink(root_ / "new/parents/door/calldoor"), "/usr/lib/brellix/calldoor");
}

// As root, what is made is given to the door's account: the directory, files, links (the link
// itself, not what it points at) and subdirectories.
TEST_F(NewEntriesTest, WhatIsMadeBelongsToTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: nothing can be given to another account";
  // Ownership is set and compared by number, so no account with these ids has to exist on the
  // machine.
  const EntryOwner owner = {4242, 4343};
  std::unique_ptr<NewEntries> entries = Open();
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries->Own(owner), 0);
  EXPECT_EQ(entries->MakeFile("PAGE.DAT", "YES\r\n", 0644, owner), 0);
  // The target is the secret, owned by root. A change of owner that followed the link would turn
  // the secret's uid from 0 to 4242, which the last check would catch.
  EXPECT_EQ(entries->MakeLink("calldoor", (root_ / "secret").string(), owner), 0);
  int error = 0;
  std::unique_ptr<NewEntries> nodes = entries->MakeDirectory("nodes", owner, error);
  ASSERT_NE(nodes, nullptr) << std::strerror(error);
  EXPECT_EQ(nodes->MakeFile("line1.sys", "COM1:\r\n", 0644, owner), 0);
  for (const fs::path& path :
       {dir_, dir_ / "PAGE.DAT", dir_ / "calldoor", dir_ / "nodes", dir_ / "nodes/line1.sys"}) {
    // lstat gives the owner of the link calldoor itself, where stat would report the secret's.
    struct stat info = {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, owner.uid) << path;
    EXPECT_EQ(info.st_gid, owner.gid) << path;
  }
  struct stat target = {};
  ASSERT_EQ(stat((root_ / "secret").c_str(), &target), 0);
  EXPECT_EQ(target.st_uid, 0u) << "the link's target is not given away";
}

}  // namespace
}  // namespace brellix
