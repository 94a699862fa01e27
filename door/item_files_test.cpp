/*
 * Checks the item rule and the page state writer against files held in memory. Two tables of cases
 * drive ReadItems through ReadFrom and FailureFrom, one for items and one for failure texts. A
 * reader that counts its bytes then shows where reading stops, and a full DOOR.SYS shows how
 * commas move item numbers. The last test covers WritePageState.
 */
#include "door/item_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

using testing::FakeFiles;

// The file is stored in upper case and opened in lower case, so this relies on FakeFiles ignoring
// case. Failures name the path as it was passed to ReadItems, here items.dat.
std::vector<std::string> ReadFrom(const std::string& content, std::size_t count) {
  FakeFiles files;
  files.Put("ITEMS.DAT", content);
  return ReadItems(files, "items.dat", count);
}

// Relies on FailRunTime throwing RunTimeFailure in the test program. ADD_FAILURE does not stop the
// test, so a read that succeeds returns an empty failure and the caller's comparisons still run.
RunTimeFailure FailureFrom(const std::string& content, std::size_t count) {
  try {
    ReadFrom(content, count);
  } catch (const RunTimeFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the read did not fail";
  return {};
}

// One row of the table: reading `count` items from `content` must give exactly `items`. `name`
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct ItemCase {
  const char* name;
  std::string content;
  std::size_t count;
  std::vector<std::string> items;
};

// GoogleTest finds this by argument lookup and prints the name in place of the content, which can
// hold control bytes or 32767 characters.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class ItemRule : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemRule, ReadsTheItemsItsAuthorMeant) {
  EXPECT_EQ(ReadFrom(GetParam().content, GetParam().count), GetParam().items);
}

// In "a,\nb" the comma ends item 1 and the LF at once ends an empty item 2. Literals are split
// after \x1a because a following c or d would be read as more hex digits. The case with a zero
// byte passes its length, since a string built from the bare literal would stop there. LongestItem
// sits exactly on the limit; its partner one byte longer is among the failures.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemRule,
    ::testing::Values(
        ItemCase{"CrLfLines", "COM1:\r\n19200\r\nGR\r\n", 3, {"COM1:", "19200", "GR"}},
        ItemCase{"LfLines", "COM1:\n19200\nGR\n", 3, {"COM1:", "19200", "GR"}},
        ItemCase{"CrLines", "COM1:\r19200\rGR\r", 3, {"COM1:", "19200", "GR"}},
        ItemCase{"MixedLineEnds", "a\r\nb\nc\rd", 4, {"a", "b", "c", "d"}},
        ItemCase{"LastLineWithoutLineEnd", "YES", 1, {"YES"}},
        ItemCase{"LeadingSpacesSkipped", "   YES\r\n", 1, {"YES"}},
        ItemCase{"TrailingSpacesDropped", "COM1:  \r\n 300 \n", 2, {"COM1:", "300"}},
        ItemCase{"InnerSpacesKept", "JOHN  Q SMITH\n", 1, {"JOHN  Q SMITH"}},
        ItemCase{"CommasSplitALine", "a,b, c\nd", 4, {"a", "b", "c", "d"}},
        ItemCase{
            "EmptyLinesAreEmptyItems", "a\n\nb\r\n\r\nc\r\rd", 7, {"a", "", "b", "", "c", "", "d"}},
        ItemCase{"CommaAtLineEndLeavesAnEmptyItem", "a,\nb", 3, {"a", "", "b"}},
        ItemCase{"QuotedItemKeepsCommasAndSpaces",
                 "\" Springfield, IL \",x\n",
                 2,
                 {" Springfield, IL ", "x"}},
        ItemCase{"QuotedItemSpansLines", "\"a\r\nb\"\nc", 2, {"a\r\nb", "c"}},
        ItemCase{"EmptyQuotedItem", "\"\",b", 2, {"", "b"}},
        ItemCase{"JunkAfterClosingQuoteSkippedToComma", "\"a\"junk,b\n", 2, {"a", "b"}},
        ItemCase{"JunkAfterClosingQuoteSkippedToLineEnd", "\"a\" junk\r\nb", 2, {"a", "b"}},
        ItemCase{"UnclosedQuoteRunsToTheEnd", "\"abc,def\nghi", 1, {"abc,def\nghi"}},
        ItemCase{"CtrlZEndsTheFile",
                 "ab\x1a"
                 "cd\r\n",
                 1,
                 {"ab"}},
        ItemCase{"CtrlZEndsAQuotedItem",
                 "\"ab\x1a"
                 "cd\"",
                 1,
                 {"ab"}},
        ItemCase{"OnlyTheFirstItemsCount", "YES,more\r\nand more\r\n", 1, {"YES"}},
        ItemCase{"BytesKeptAsTheyAre",
                 std::string("\xC9\xCD\x1b[2J\0x\n", 9),
                 1,
                 {std::string("\xC9\xCD\x1b[2J\0x", 8)}},
        ItemCase{"LongestItem", std::string(32767, 'x') + "\n", 1, {std::string(32767, 'x')}}),
    [](const auto& info) { return std::string(info.param.name); });

// As ItemCase, but `reason` is the exact text the failure must carry.
struct FailureCase {
  const char* name;
  std::string content;
  std::size_t count;
  std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ItemRuleFailure : public ::testing::TestWithParam<FailureCase> {};

// Both parts are compared in full, so rewording a message in ReadItems or ItemReader means
// changing the table too.
TEST_P(ItemRuleFailure, EndsTheRunNamingTheFileAndTheReason) {
  const RunTimeFailure failure = FailureFrom(GetParam().content, GetParam().count);
  EXPECT_EQ(failure.file, "items.dat");
  EXPECT_EQ(failure.reason, GetParam().reason);
}

// In "a,b," the last comma ends item 2 and nothing follows, so no third item begins; a line end
// there would have made an empty one. Spaces alone do not begin an item either. 32768 bytes is the
// shortest length that fails, and the quoted case shows that quotes do not lift the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemRuleFailure,
    ::testing::Values(
        FailureCase{"EmptyFile", "", 1, "holds only 0 of the 1 items needed"},
        FailureCase{"OnlySpaces", "   ", 1, "holds only 0 of the 1 items needed"},
        FailureCase{"TooFewLines", "a\r\nb\r\nc\r\n", 4, "holds only 3 of the 4 items needed"},
        FailureCase{"EndRightAfterAComma", "a,b,", 3, "holds only 2 of the 3 items needed"},
        FailureCase{"CtrlZBeforeTheLastItem",
                    "a\r\n\x1a"
                    "b\r\n",
                    2, "holds only 1 of the 2 items needed"},
        FailureCase{"ItemTooLong", "a\n" + std::string(32768, 'x'), 2,
                    "item 2 is longer than 32767 bytes"},
        FailureCase{"QuotedItemTooLong", "\"" + std::string(40000, 'x') + "\"", 1,
                    "item 1 is longer than 32767 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves a text one byte per refill and counts the bytes handed out in `served`.
class CountingReader : public ByteReader {
 public:
  // The base class gets a buffer of one byte, so it cannot read ahead: `served` passes the
  // consumed bytes by at most the one being peeked at.
  CountingReader(const std::string& text, std::size_t& served)
      : ByteReader(std::span<char>(&byte_, 1)), text_(text), served_(served) {}

 private:
  // Returning 0 reports the end of the text. The size is ignored because one byte is handed over
  // per call.
  std::size_t Refill(char* to, std::size_t) override {
    if (served_ == text_.size()) return 0;
    *to = text_[served_++];
    return 1;
  }

  char byte_ = 0;
  // Both references point into the CountingFiles that made the reader, which must outlive it. The
  // count thus survives after ReadItems has destroyed the reader.
  const std::string& text_;
  std::size_t& served_;
};

class CountingFiles : public Files {
 public:
  explicit CountingFiles(std::string text) : text_(std::move(text)) {}
  // Ignores the path and serves the same text for any name. `served` is not reset, so a second
  // read from one object would add to the count.
  std::unique_ptr<ByteReader> OpenRead(const std::string&) override {
    return std::make_unique<CountingReader>(text_, served);
  }
  // Does nothing, as the test using this class only reads.
  void Replace(const std::string&, std::string_view) override {}
  std::size_t served = 0;

 private:
  std::string text_;
};

// Each text goes on for a megabyte after the wanted items, so reading ahead would show in the
// count. "YES\r" is 4 bytes: the LF is left for a next item that is never asked for. A quoted item
// stops at its closing quote after 3, before the junk. In the last case item 2 first consumes the
// pending LF, then "b,", which makes 5.
TEST(ReadItems, NeverReadsPastTheLastItemRequested) {
  struct Case {
    std::string content;
    std::size_t count;
    std::size_t bytes_read;
  } cases[] = {
      {"YES\r\n" + std::string(1 << 20, 'x'), 1, 4},  // up to the CR that ends the item
      {"\"a\"junk\r\n" + std::string(1 << 20, 'x'), 1, 3},
      {"a\r\nb,c" + std::string(1 << 20, 'x'), 2, 5},
  };
  for (const Case& c : cases) {
    // A new object per case starts the count at zero.
    CountingFiles files(c.content);
    ReadItems(files, "big.dat", c.count);
    EXPECT_EQ(files.served, c.bytes_read) << c.content.substr(0, 8);
  }
}

// A DOOR.SYS as a BBS writes it, with the location on line 11.
std::string DoorSys(const std::string& location, const std::string& line_end) {
  const std::vector<std::string> lines = {"COM1:",
                                          "19200",
                                          "8",
                                          "1",
                                          "19200",
                                          "Y",
                                          "Y",
                                          "Y",
                                          "Y",
                                          "JOHN SMITH",
                                          location,
                                          "555 555-0100",
                                          "555 555-0101",
                                          "SECRET",
                                          "30",
                                          "12",
                                          "01/01/94",
                                          "3600",
                                          "60",
                                          "GR",
                                          "23",
                                          "Y",
                                          "1,2,3",
                                          "7"};
  std::string text;
  for (const auto& line : lines) text += line + line_end;
  return text;
}

TEST(ReadItems, DoorSysItemsFollowTheCommasOfLineEleven) {
  struct Case {
    const char* location;
    std::string location_item;
    std::string item_20;
    std::string graphics_item;
  } cases[] = {
      {"Springfield, IL", "Springfield", "60", "GR"},
      {"Springfield IL", "Springfield IL", "GR", "23"},
      {"Springfield, Sangamon, IL", "Springfield", "3600", "60"},
      {"\"Springfield, IL\"", "Springfield, IL", "GR", "23"},
  };
  for (const char* line_end : {"\r\n", "\n"}) {
    for (const Case& c : cases) {
      FakeFiles files;
      files.Put("DOOR.SYS", DoorSys(c.location, line_end));
      const auto items = ReadItems(files, "DOOR.SYS", 22);
      // Stops the test here on a wrong size, before the indexing below could run past the end.
      ASSERT_EQ(items.size(), 22u);
      EXPECT_EQ(items[0], "COM1:");
      EXPECT_EQ(items[1], "19200");
      EXPECT_EQ(items[9], "JOHN SMITH");
      EXPECT_EQ(items[10], c.location_item) << c.location;
      EXPECT_EQ(items[19], c.item_20) << c.location;
      EXPECT_EQ(items[20], c.graphics_item) << c.location;
    }
  }
}

// The old content is longer than the new, so leftovers would show. The log must hold the one
// replace and nothing else.
TEST(WritePageState, ReplacesPageDatWithTheWordAndCrLf) {
  FakeFiles files;
  files.Put("page.dat", "NO\r\nold junk\r\n");
  WritePageState(files, "YES");
  EXPECT_EQ(files.Content("PAGE.DAT"), "YES\r\n");
  EXPECT_EQ(files.log, std::vector<std::string>{"replace PAGE.DAT"});
}

}  // namespace
}  // namespace brellix
