/*
 * Runs DoorLog against real files in a fresh directory from mkdtemp, so appending, permissions and
 * a failing open are tested on the file system itself. Each test removes its directory as its last
 * step, which an earlier failed ASSERT skips.
 */
#include "door/door_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "testing/file_text.h"

namespace brellix {
namespace {

using testing::FileText;

TEST(DoorLog, AppendsOneStampedLinePerWriteWithControlBytesShownAsQuestionMarks) {
  std::string dir = (std::filesystem::temp_directory_path() / "doorlog-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/calldoor.log";
  std::ofstream(path) << "earlier line\n";
  DoorLog log(path, 4);
  log.Write("calldoor: DOOR32.SYS: is not a text file");
  log.Write("name\r\nwith\x1b[2J");
  const std::string text = FileText(path);
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex("earlier line\n"
                 "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d node 4: calldoor: DOOR32.SYS: "
                 "is not a text file\n"
                 "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d node 4: name\\?\\?with\\?\\[2J\n")))
      << text;
  std::filesystem::remove_all(dir);
}

TEST(DoorLog, AMissingLogIsMadeForTheOwnerOnlyAndAnUnwritableOneLosesTheLineQuietly) {
  std::string dir = (std::filesystem::temp_directory_path() / "doorlog-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  DoorLog(dir + "/calldoor.log", 1).Write("x");
  struct stat info;
  ASSERT_EQ(stat((dir + "/calldoor.log").c_str(), &info), 0);
  // The mask drops the file type bits that stat also puts in st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NO_THROW(DoorLog(dir + "/no/such/dir/calldoor.log", 1).Write("lost"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brellix
