#include "door/history_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace brellix {
namespace {

// Two nodes whose calls interleave, a page nobody answered, a chat still running, a paging-off
// call and a line that is no record.
constexpr const char* kHistory =
    "2026-12-24T10:00:00+0100\t1\tcall\tANN LEE\tDover\t\n"
    "2026-12-24T10:00:05+0100\t1\tpage\tANN LEE\tDover\t1\n"
    "2026-12-24T10:00:06+0100\t2\tcall\tBOB\tKent\t\n"
    "2026-12-24T10:00:07+0100\t2\tpage\tBOB\tKent\t4\n"
    "2026-12-24T10:00:20+0100\t1\tpage\tANN LEE\tDover\t2\n"
    "2026-12-24T10:00:35+0100\t1\tchat\tANN LEE\tDover\tsysop\n"
    "garbage without tabs\n"
    "2026-12-24T10:01:00+0100\t2\tend\tBOB\tKent\thang-up\n"
    "2026-12-24T10:03:40+0100\t1\tchat-end\tANN LEE\tDover\t185\n"
    "2026-12-24T10:03:40+0100\t1\tend\tANN LEE\tDover\texit\n"
    "2026-12-24T11:00:00+0100\t3\tcall\tCY\tYork\t\n"
    "2026-12-24T11:00:00+0100\t3\tend\tCY\tYork\tpaging-off\n"
    "2026-12-24T12:00:00+0100\t1\tcall\tDEE\tHull\t\n"
    "2026-12-24T12:00:09+0100\t1\tpage\tDEE\tHull\t5\n"
    "2026-12-24T12:01:09+0100\t1\tchat\tDEE\tHull\tsysop\n";

// Repeated here as a literal, so a changed heading fails both tests.
constexpr const char* kHeading =
    "TIME                 NODE  CALLER                    ANSWER  ANSWERED  CHAT\n";

// The chat at 10:00:35 answers both of node 1's pages: 30 seconds after 10:00:05 and 15 after
// 10:00:20. Both rows share its 185 seconds, shown as 3:05. Node 2's page lies between them and
// stays "no", which shows that nodes are kept apart.
TEST(PageTableTest, ShowsEachPageWithItsAnswerAndChat) {
  EXPECT_EQ(PageTable(kHistory, 10),
            std::string(kHeading) +
                "2026-12-24 10:00:05     1  ANN LEE                   1       0:30      3:05\n"
                "2026-12-24 10:00:07     2  BOB                       4       no        -\n"
                "2026-12-24 10:00:20     1  ANN LEE                   2       0:15      3:05\n"
                "2026-12-24 12:00:09     1  DEE                       5       1:00      ...\n");
}

// Four pages with a count of 1 leave the newest. An empty history still gives the heading,
// followed by the placeholder line.
TEST(PageTableTest, KeepsTheLastPagesOnly) {
  EXPECT_EQ(PageTable(kHistory, 1),
            std::string(kHeading) +
                "2026-12-24 12:00:09     1  DEE                       5       1:00      ...\n");
  EXPECT_EQ(PageTable("", 5), std::string(kHeading) + "(no pages yet)\n");
}

// Each page row knows the chat that answered it (where a kept chat is found), in the table's order.
TEST(PageTableReaderTest, EachRowNamesTheChatThatAnsweredIt) {
  PageTableReader reader(3);
  reader.Add(kHistory);
  reader.Table();
  const auto chats = reader.AnsweringChats();
  ASSERT_EQ(chats.size(), 3u) << "the last three pages";
  EXPECT_EQ(chats[0].node, "2");
  EXPECT_EQ(chats[0].time, "") << "BOB's page was never answered";
  EXPECT_EQ(chats[1].node, "1");
  EXPECT_EQ(chats[1].time, "2026-12-24T10:00:35+0100");
  EXPECT_EQ(chats[2].time, "2026-12-24T12:01:09+0100") << "a chat still running counts";
}

// The reader gives the same table however the history is cut into pieces: one byte at a time
// (a record spanning many reads) and in pieces that end mid-line.
TEST(PageTableReaderTest, GivesTheSameTableForAnyPieces) {
  const std::string whole = PageTable(kHistory, 10);
  for (std::size_t size : {1, 2, 7, 64, 4096}) {
    SCOPED_TRACE(size);
    PageTableReader reader(10);
    const std::string_view history = kHistory;
    for (std::size_t at = 0; at < history.size(); at += size) reader.Add(history.substr(at, size));
    EXPECT_EQ(reader.Table(), whole);
  }
}

struct KeptCase {
  const char* name;
  std::size_t count;
  std::string history;
  std::string rows;  // the table after the heading
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class PageTableKeptTest : public ::testing::TestWithParam<KeptCase> {};

// Only the last pages are held while reading, and what they wait for still reaches them.
TEST_P(PageTableKeptTest, ShowsTheLastPagesWithWhatAnsweredThem) {
  const KeptCase& c = GetParam();
  EXPECT_EQ(PageTable(c.history, c.count), std::string(kHeading) + c.rows);
}

constexpr const char* kPage1 = "2026-12-24T10:00:05+0100\t1\tpage\tANN\tDover\t1\n";
constexpr const char* kPage2 = "2026-12-24T10:00:15+0100\t1\tpage\tANN\tDover\t2\n";
constexpr const char* kChat = "2026-12-24T10:00:35+0100\t1\tchat\tANN\tDover\tsysop\n";
constexpr const char* kChatEnd = "2026-12-24T10:01:35+0100\t1\tchat-end\tANN\tDover\t60\n";
constexpr const char* kRow2Chat =
    "2026-12-24 10:00:15     1  ANN                       2       0:20      1:00\n";

INSTANTIATE_TEST_SUITE_P(
    Streams, PageTableKeptTest,
    ::testing::Values(
        // The first page of the call leaves the table before the chat that answers both.
        KeptCase{"OlderPageOfTheCallDropped", 1, std::string(kPage1) + kPage2 + kChat + kChatEnd,
                 kRow2Chat},
        // A page of another node pushes out a page that a later chat would have answered.
        KeptCase{"DroppedPageNotAnsweredLater", 1,
                 std::string(kPage1) + "2026-12-24T10:00:06+0100\t2\tpage\tBOB\tKent\t4\n" + kChat +
                     kChatEnd,
                 "2026-12-24 10:00:06     2  BOB                       4       no        -\n"},
        // A line longer than a record can be is skipped whole, its end included; the records
        // around it count.
        KeptCase{"OverlongLineSkipped", 5,
                 std::string(kPage1) + std::string(PageTableReader::kMaxRecordBytes, 'X') +
                     "2026-12-24T10:00:09+0100\t1\tpage\tEVE\tYork\t3\n" + kPage2 + kChat +
                     kChatEnd,
                 "2026-12-24 10:00:05     1  ANN                       1       0:30      1:00\n" +
                     std::string(kRow2Chat)},
        // A last record without its line end still counts.
        KeptCase{"LastLineWithoutEnd", 5,
                 std::string(kPage2) + std::string(kChat).substr(0, std::strlen(kChat) - 1),
                 "2026-12-24 10:00:15     1  ANN                       2       0:20      ...\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix
