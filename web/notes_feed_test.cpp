// The page's notes: what is unread, and that showing them never marks a later note read.
#include "web/notes_feed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brellix {
namespace {

namespace fs = std::filesystem;

class NotesFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "notes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Append(const std::string& record) {
    std::ofstream(dir_ / "calldoor.notes", std::ios::app) << record;
  }

  fs::path dir_;
};

constexpr const char* kAnn = "2026-12-24T10:00:00+0100\t1\tANN\tDover\t2\tCALL ME\n";
constexpr const char* kBob = "2026-12-24T11:00:00+0100\t3\tBOB\x1b[2J\tKent\t4\tHI\tBYE\n";

TEST_F(NotesFeedTest, ANoteAfterTheLastMessageStaysUnreadWhenTheShownAreMarked) {
  NotesFeed feed(dir_.string());
  EXPECT_EQ(feed.Message(), R"({"t":"notes","unread":0,"notes":[]})");
  Append(kAnn);
  EXPECT_TRUE(feed.Changed());
  EXPECT_EQ(feed.Message(),
            R"({"t":"notes","unread":1,"notes":[{"time":"2026-12-24T10:00:00+0100","node":"1",)"
            R"("caller":"ANN","location":"Dover","answer":"2","lines":["CALL ME"]}]})");
  EXPECT_FALSE(feed.Changed());
  Append(kBob);  // arrives while the page shows Ann's
  ASSERT_TRUE(feed.MarkRead());
  EXPECT_EQ(feed.Message(),
            R"({"t":"notes","unread":1,"notes":[{"time":"2026-12-24T11:00:00+0100","node":"3",)"
            R"("caller":"BOB?[2J","location":"Kent","answer":"4","lines":["HI","BYE"]}]})");
  ASSERT_TRUE(feed.MarkRead());
  EXPECT_EQ(feed.Message(), R"({"t":"notes","unread":0,"notes":[]})");
  // A second feed of the same account (another brellix-web, or brellix-console) agrees.
  EXPECT_EQ(NotesFeed(dir_.string()).Message(), R"({"t":"notes","unread":0,"notes":[]})");
}

}  // namespace
}  // namespace brellix
