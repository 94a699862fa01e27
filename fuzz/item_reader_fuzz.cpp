// Fuzz target: the item reader behind PAGE.DAT, CONFIG.DAT and the drop file.
//
// The first byte picks one of two checks.
//   Any file: the input is the file. Reading 1, 2, ... N items gives, for each count, either
//     exactly that many items of at most 32767 bytes or a run-time failure naming the file; a
//     longer read begins with what the shorter one gave, and once a count fails every larger
//     count fails for the same reason ("holds only K of the ..." with K one less than the first
//     count that failed, or the same over-long item).
//   Written items: the input describes a list of items and how a BBS or an editor might lay it
//     out (commas or any kind of line end, spaces before an item, quotes where the item needs
//     them or where the writer likes them, junk after a closing quote, a Ctrl-Z and anything
//     after the last item). Reading the file back gives exactly the items meant; an item longer
//     than 32767 bytes fails naming its number; one item more than was written is "holds only".
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/item_files.h"
#include "fuzz/fuzz_check.h"
#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

const std::string kPath = "DOOR.SYS";

struct Outcome {
  std::optional<std::vector<std::string>> items;  // set when the read succeeded
  std::string failure;                            // the reason otherwise
};

Outcome Read(const std::string& file, std::size_t count) {
  testing::FakeFiles files;
  files.Put(kPath, file);
  try {
    return {ReadItems(files, kPath, count), ""};
  } catch (const RunTimeFailure& failure) {
    FUZZ_CHECK(failure.file == kPath, "a failure names the file read");
    FUZZ_CHECK(!failure.reason.empty(), "a failure gives its reason");
    return {std::nullopt, failure.reason};
  }
}

std::string HoldsOnly(std::size_t held, std::size_t needed) {
  return "holds only " + std::to_string(held) + " of the " + std::to_string(needed) +
         " items needed";
}

std::string TooLong(std::size_t number) {
  return "item " + std::to_string(number) + " is longer than 32767 bytes";
}

void AnyFile(FuzzedDataProvider& in) {
  const std::size_t most = in.ConsumeIntegralInRange<std::size_t>(1, 24);
  const std::string file = in.ConsumeRemainingBytesAsString();
  std::optional<std::vector<std::string>> previous;
  std::string first_failure;
  for (std::size_t count = 1; count <= most; ++count) {
    Outcome outcome = Read(file, count);
    if (!first_failure.empty()) {
      FUZZ_CHECK(!outcome.items, "a larger count fails once a smaller one has");
      if (first_failure.starts_with("holds only")) {
        FUZZ_CHECK(outcome.failure == HoldsOnly(previous ? previous->size() : 0, count),
                   "the count of items held stays the same");
      } else {
        FUZZ_CHECK(outcome.failure == first_failure, "the same item stays too long");
      }
      continue;
    }
    if (!outcome.items) {
      first_failure = outcome.failure;
      FUZZ_CHECK(
          outcome.failure == HoldsOnly(count - 1, count) || outcome.failure == TooLong(count),
          "the first failing count fails at its own last item");
      continue;
    }
    FUZZ_CHECK(outcome.items->size() == count, "exactly the items asked for");
    for (const std::string& item : *outcome.items) {
      FUZZ_CHECK(item.size() <= kMaxTextLength, "no item is longer than the longest text");
      FUZZ_CHECK(item.find('\x1a') == std::string::npos, "Ctrl-Z ends the file");
    }
    if (previous) {
      FUZZ_CHECK(std::equal(previous->begin(), previous->end(), outcome.items->begin()),
                 "a longer read begins with the shorter one");
    }
    previous = std::move(outcome.items);
  }
}

bool NeedsQuotes(const std::string& item) {
  return item.find_first_of(",\r\n") != std::string::npos || item.starts_with(' ') ||
         item.ends_with(' ');
}

std::string WithoutAny(std::string text, std::string_view bytes) {
  std::erase_if(text, [&](char c) { return bytes.find(c) != std::string_view::npos; });
  return text;
}

void WrittenItems(FuzzedDataProvider& in) {
  static constexpr const char* kSeparators[] = {",", "\r\n", "\n", "\r"};
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 30);
  // What follows the last item: nothing, the DOS end-of-file mark and anything, or anything.
  const int tail = in.ConsumeIntegralInRange(0, 2);
  std::vector<std::string> items;
  std::string file;
  std::string previous_separator;
  std::size_t too_long = 0;  // the number of the first over-long item, 0 for none
  bool long_item_given = false;
  for (std::size_t number = 1; number <= count; ++number) {
    std::string item;
    if (!long_item_given && in.ConsumeIntegralInRange(0, 15) == 15) {
      long_item_given = true;
      // An item at the limit or just past it.
      item.assign(kMaxTextLength + in.ConsumeIntegralInRange(0, 1),
                  in.ConsumeIntegralInRange('!', '~'));
    } else {
      item = WithoutAny(in.ConsumeRandomLengthString(64), "\x1a");
    }
    while (item.starts_with('"')) item.erase(0, 1);
    const bool last = number == count;
    const std::string separator = kSeparators[in.ConsumeIntegralInRange(0, 3)];
    const std::string leading(in.ConsumeIntegralInRange(0, 2), ' ');
    bool quoted = NeedsQuotes(item) || in.ConsumeBool();
    // Anything after the last item would run on into an unquoted one without a separator.
    const bool separated = !last || tail == 2 || in.ConsumeBool();
    if (!quoted && item.empty()) {
      // At the end of the file an empty unquoted item is no item; after a bare CR, an empty
      // line ended by LF would make one line end of the two.
      if (!separated) quoted = true;
      if (leading.empty() && previous_separator == "\r" && separator.starts_with('\n')) {
        quoted = true;
      }
    }
    if (quoted) item = WithoutAny(item, "\"");
    if (item.size() > kMaxTextLength && too_long == 0) too_long = number;
    items.push_back(item);

    file += leading;
    if (quoted) {
      file += '"' + item + '"';
      file += WithoutAny(in.ConsumeRandomLengthString(8), ",\r\n\x1a");
    } else {
      file += item;
    }
    if (separated) {
      file += separator;
      previous_separator = separator;
    }
  }
  if (tail == 1) file += '\x1a';
  if (tail != 0) file += in.ConsumeRemainingBytesAsString();

  Outcome outcome = Read(file, count);
  if (too_long != 0) {
    FUZZ_CHECK(outcome.failure == TooLong(too_long), "an over-long item fails naming its number");
    return;
  }
  FUZZ_CHECK(outcome.items.has_value(), "every item written is read");
  FUZZ_CHECK(*outcome.items == items, "the items read back are the items written");
  if (tail != 2) {
    FUZZ_CHECK(Read(file, count + 1).failure == HoldsOnly(count, count + 1),
               "no item beyond those written");
  }
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    brellix::WrittenItems(in);
  } else {
    brellix::AnyFile(in);
  }
  return 0;
}
