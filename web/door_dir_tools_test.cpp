#include "web/door_dir_tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/posix_files.h"

namespace brellix {
namespace {

class DoorDirTools : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/brellix-web-tools-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
  PosixFiles files;
};

TEST_F(DoorDirTools, PagingSwitchesAsTheSwitchesDoWhateverTheNamesCase) {
  Write("page.dat", "YES\r\n");
  std::string error;
  ASSERT_EQ(PagingIn(files, dir, error), std::optional<bool>(true)) << error;
  ASSERT_TRUE(SwitchPagingIn(files, dir, false, error)) << error;
  EXPECT_EQ(Read("page.dat"), "NO\r\n") << "the file the door reads, in its own case";
  EXPECT_FALSE(std::filesystem::exists(dir + "/PAGE.DAT") &&
               !std::filesystem::equivalent(dir + "/PAGE.DAT", dir + "/page.dat"));
  EXPECT_EQ(PagingIn(files, dir, error), std::optional<bool>(false));
  ASSERT_TRUE(SwitchPagingIn(files, dir, true, error)) << error;
  EXPECT_EQ(Read("page.dat"), "YES\r\n");
}

TEST_F(DoorDirTools, AFailureIsASentenceAndNeverEndsTheProgram) {
  std::string error;
  EXPECT_EQ(PagingIn(files, dir, error), std::nullopt) << "no PAGE.DAT yet";
  EXPECT_NE(error.find("page state"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(SwitchPagingIn(files, dir + "/no such directory", true, error));
  EXPECT_NE(error.find("could not be switched on"), std::string::npos) << error;
}

TEST_F(DoorDirTools, HistoryRowsAreTheConsolesTableMadeSafe) {
  std::string error;
  ASSERT_TRUE(HistoryRows(dir, 20, error).has_value()) << "no history yet is no rows: " << error;
  Write("calldoor.history",
        "2026-12-24T14:52:03+0100\t1\tcall\tALICE \x1b[2J\tSpringfield\t\n"
        "2026-12-24T14:52:09+0100\t1\tpage\tALICE \x1b[2J\tSpringfield\t4\n");
  const auto rows = HistoryRows(dir, 20, error);
  ASSERT_TRUE(rows.has_value()) << error;
  ASSERT_GE(rows->size(), 2u);
  std::string all;
  for (const std::string& row : *rows) all += row + "\n";
  EXPECT_NE(all.find("ALICE"), std::string::npos) << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos) << "no escape reaches the page";
}

TEST_F(DoorDirTools, CallStartsGiveEachNodesLastCallWithItsTimeAsABrowserReadsIt) {
  std::string error;
  Write("calldoor.history",
        "2026-12-24T14:52:03+0100\t1\tcall\tALICE\tSpringfield\t\n"
        "2026-12-24T14:53:00+0100\t1\tpage\tALICE\tSpringfield\t4\n"
        "2026-12-24T15:10:00-0500\t2\tcall\tBOB \x82\tShelbyville\t\n"
        "2026-12-24T15:20:00+0100\t1\tcall\tCAROL\tCapital City\t\n"
        "not a record\n");
  const auto calls = CallStarts(dir, error);
  ASSERT_TRUE(calls.has_value()) << error;
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_EQ(calls->at(1).caller, "CAROL") << "the node's last call";
  EXPECT_EQ(calls->at(1).location, "Capital City");
  EXPECT_EQ(calls->at(1).time, "2026-12-24T15:20:00+01:00");
  EXPECT_EQ(calls->at(2).time, "2026-12-24T15:10:00-05:00");
  EXPECT_EQ(calls->at(2).caller, "BOB \xc3\xa9") << "CP437 0x82 is e acute";
}

}  // namespace
}  // namespace brellix
