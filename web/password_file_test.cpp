/*
 * Exercises the password file on a real directory under /tmp, made anew for each test. One test
 * follows a hash from HashPassword to disk and back to VerifyPassword, the other walks through
 * refusals and looks for a telling phrase in the error.
 */
#include "web/password_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace brellix {
namespace {

class PasswordFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char name[] = "/tmp/brellix-web-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    // The file goes first because rmdir removes just an empty directory.
    unlink(PasswordFilePath(dir).c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(PasswordFileTest, AHashWrittenIsReadBackAndChecksOnlyItsPassword) {
  const std::string hash = HashPassword("correct horse");
  ASSERT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  ASSERT_EQ(WritePasswordFile(dir, hash), "");
  struct stat info {};
  ASSERT_EQ(stat(PasswordFilePath(dir).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string error;
  std::optional<std::string> read = ReadPasswordFile(dir, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, hash);
  EXPECT_TRUE(VerifyPassword(*read, "correct horse"));
  EXPECT_FALSE(VerifyPassword(*read, "correct hors"));
  EXPECT_FALSE(VerifyPassword(*read, ""));
  // A fresh salt makes a second hash of the same password differ.
  EXPECT_NE(HashPassword("correct horse"), hash) << "salted";
}

TEST_F(PasswordFileTest, AFileThatCannotBeTrustedIsRefusedWithTheReason) {
  std::string error;
  EXPECT_FALSE(ReadPasswordFile(dir, error));
  EXPECT_NE(error.find("--set-password"), std::string::npos) << error;

  ASSERT_EQ(WritePasswordFile(dir, HashPassword("a password")), "");
  ASSERT_EQ(chmod(PasswordFilePath(dir).c_str(), 0644), 0);
  EXPECT_FALSE(ReadPasswordFile(dir, error));
  EXPECT_NE(error.find("other users"), std::string::npos) << error;

  // Writing again puts the mode back to 0600, so the read passes the mode check and reaches the
  // content check.
  ASSERT_EQ(WritePasswordFile(dir, "plain text password"), "");
  EXPECT_FALSE(ReadPasswordFile(dir, error));
  EXPECT_NE(error.find("no Argon2id"), std::string::npos) << error;
}

}  // namespace
}  // namespace brellix
