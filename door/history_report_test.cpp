/*
 * Runs PageTable over one fixed history and compares the whole table as text, so column widths and
 * padding are checked along with the values.
 */
#include "door/history_report.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace brellix
