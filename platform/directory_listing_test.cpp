#include "platform/directory_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace brellix {
namespace {

class DirectoryListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brellix-listing-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Make(const std::string& name) { std::ofstream(root_ + "/" + name) << "x"; }

  // The names as a sorted list, or {"<none>"} when the directory could not be listed.
  std::vector<std::string> Sorted(const std::string& directory) {
    const std::vector<std::string>* names = listing_.Names(directory);
    if (names == nullptr) return {"<none>"};
    std::vector<std::string> sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  std::string root_;
  DirectoryListing listing_;
};

using Names = std::vector<std::string>;

// Every change made between two readings shows in the second, however quickly it follows: an
// entry made, one removed, one renamed, one renamed over another, a directory made.
TEST_F(DirectoryListingTest, FollowsEveryChangeOfTheDirectory) {
  struct Step {
    const char* what;
    std::function<void()> change;
    Names names;
  };
  const Step steps[] = {
      {"made", [&] { Make("PAGE.DAT"); }, {"PAGE.DAT"}},
      {"another made", [&] { Make("page.dat"); }, {"PAGE.DAT", "page.dat"}},
      {"removed", [&] { std::filesystem::remove(root_ + "/PAGE.DAT"); }, {"page.dat"}},
      {"renamed",
       [&] { std::filesystem::rename(root_ + "/page.dat", root_ + "/Page.Dat"); },
       {"Page.Dat"}},
      {"renamed over",
       [&] {
         Make("new");
         EXPECT_EQ(Sorted(root_), (Names{"Page.Dat", "new"}));
         std::filesystem::rename(root_ + "/new", root_ + "/Page.Dat");
       },
       {"Page.Dat"}},
      {"directory made",
       [&] { std::filesystem::create_directory(root_ + "/BBS"); },
       {"BBS", "Page.Dat"}},
      {"all removed",
       [&] {
         std::filesystem::remove(root_ + "/BBS");
         std::filesystem::remove(root_ + "/Page.Dat");
       },
       {}},
  };
  for (int round = 0; round < 20; ++round) {
    for (const Step& step : steps) {
      Sorted(root_);  // a kept reading, taken just before the change
      step.change();
      EXPECT_EQ(Sorted(root_), step.names) << step.what << ", round " << round;
    }
  }
}

// Each directory keeps its own reading.
TEST_F(DirectoryListingTest, KeepsOneReadingPerDirectory) {
  std::filesystem::create_directory(root_ + "/BBS");
  Make("PAGE.DAT");
  Make("BBS/DOOR.SYS");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Sorted(root_), (Names{"BBS", "PAGE.DAT"}));
    EXPECT_EQ(Sorted(root_ + "/BBS"), (Names{"DOOR.SYS"}));
  }
  Make("BBS/door.sys");
  EXPECT_EQ(Sorted(root_), (Names{"BBS", "PAGE.DAT"}));
  EXPECT_EQ(Sorted(root_ + "/BBS"), (Names{"DOOR.SYS", "door.sys"}));
}

TEST_F(DirectoryListingTest, GivesNothingForWhatIsNotADirectory) {
  Make("PAGE.DAT");
  EXPECT_EQ(Sorted(root_ + "/missing"), (Names{"<none>"}));
  EXPECT_EQ(Sorted(root_ + "/PAGE.DAT"), (Names{"<none>"}));
  // A directory that goes away and comes back empty is read anew.
  std::filesystem::create_directory(root_ + "/d");
  Make("d/x");
  EXPECT_EQ(Sorted(root_ + "/d"), (Names{"x"}));
  std::filesystem::remove_all(root_ + "/d");
  EXPECT_EQ(Sorted(root_ + "/d"), (Names{"<none>"}));
  std::filesystem::create_directory(root_ + "/d");
  EXPECT_EQ(Sorted(root_ + "/d"), (Names{}));
}

}  // namespace
}  // namespace brellix
