#include "door/notes_report.h"

#include <gtest/gtest.h>

#include <string>

namespace brellix {
namespace {

constexpr const char* kAnn = "2026-12-24T10:00:00+0100\t1\tANN\tDover\t1\tCALL ME\tSOON\n";
constexpr const char* kBob = "2026-12-24T11:00:00+0100\t2\tBOB\t\t4\tHI\n";
constexpr const char* kCy = "2026-12-24T12:00:00+0100\t1\tCY\tYork\t5\tBYE\n";

constexpr const char* kAnnShown =
    "2026-12-24 10:00:00  node 1  ANN (Dover)  paged with 1\n    CALL ME\n    SOON\n";
constexpr const char* kBobShown = "2026-12-24 11:00:00  node 2  BOB  paged with 4\n    HI\n";
constexpr const char* kCyShown = "2026-12-24 12:00:00  node 1  CY (York)  paged with 5\n    BYE\n";

std::string Notes() { return std::string(kAnn) + "not a note\n" + kBob + kCy; }

struct ListCase {
  const char* name;
  std::size_t count;
  std::uint64_t from;
  std::string listing;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class NotesListing : public ::testing::TestWithParam<ListCase> {};

// Newest first, the last `count` only, from an offset on; the same however the bytes come.
TEST_P(NotesListing, ShowsTheLastNotesNewestFirst) {
  const ListCase& c = GetParam();
  for (std::size_t size : {1, 5, 4096}) {
    SCOPED_TRACE(size);
    NotesReader reader(c.count, c.from);
    const std::string notes = Notes();
    for (std::size_t at = 0; at < notes.size(); at += size) reader.Add(notes.substr(at, size));
    EXPECT_EQ(reader.Listing(), c.listing);
    EXPECT_EQ(reader.Read(), notes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NotesListing,
    ::testing::Values(ListCase{"All", 10, 0, std::string(kCyShown) + kBobShown + kAnnShown},
                      ListCase{"LastTwo", 2, 0, std::string(kCyShown) + kBobShown},
                      ListCase{"FromAnOffset", 10, std::string(kAnn).size() + 11,
                               std::string(kCyShown) + kBobShown},
                      ListCase{"NoneAfterTheEnd", 10, 1000, "(no notes)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record still being written (no LF yet) is not shown and not counted as read.
TEST(NotesReaderTest, ARecordWithoutItsLineEndWaits) {
  NotesReader reader(10, 0);
  const std::string bob = kBob;
  reader.Add(std::string(kAnn) + bob.substr(0, bob.size() - 1));
  EXPECT_EQ(reader.Listing(), kAnnShown);
  EXPECT_EQ(reader.Read(), std::string(kAnn).size());
}

// Whether everything after a reader's marker is in the listing: only then may the marker move.
TEST(NotesReaderTest, ShownFromSaysWhetherNotesWereLeftOut) {
  NotesReader reader(1, 0);
  reader.Add(Notes());
  EXPECT_FALSE(reader.ShownFrom(0)) << "Ann and Bob were left out";
  EXPECT_TRUE(reader.ShownFrom(Notes().size() - std::string(kCy).size())) << "only Cy is new";
}

}  // namespace
}  // namespace brellix
