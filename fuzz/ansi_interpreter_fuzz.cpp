// Fuzz target: the console's ANSI interpreter, over anything a tune program (or any program the
// door starts) might write to its terminal, in writes of any size.
//
// Whatever the bytes: the cursor stays on the 80x25 screen and every colour is 0-15; how the
// bytes were split into writes never changes the screen; the echo a console is sent holds only
// UTF-8 glyphs, LF, and CSI sequences of digits and ';' ending in H, m, J or r (cursor, colour,
// erase, scroll region), so nothing a program writes can reach a console's terminal as any
// other command; and the echo, played on a fresh screen, draws that same screen: cell by cell
// (as the glyphs look), the cursor and the colours.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/screen_model.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/text_checks.h"
#include "platform/cp437.h"

namespace brellix {
namespace {

void CheckModel(const ScreenModel& model) {
  FUZZ_CHECK(model.row() >= 0 && model.row() < kScreenRows && model.column() >= 0 &&
                 model.column() < kScreenColumns,
             "the cursor stays on the screen");
  FUZZ_CHECK(model.foreground() >= 0 && model.foreground() < 16 && model.background() >= 0 &&
                 model.background() < 16,
             "the colours are the PC's");
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const ScreenCell& cell = model.cell(row, column);
      FUZZ_CHECK(cell.foreground < 16 && cell.background < 16, "every cell has PC colours");
    }
  }
}

// Whether the two screens look the same: glyphs compared as drawn.
bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
  if (a.row() != b.row() || a.column() != b.column() || a.foreground() != b.foreground() ||
      a.background() != b.background()) {
    return false;
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const ScreenCell& x = a.cell(row, column);
      const ScreenCell& y = b.cell(row, column);
      if (Cp437Glyph(x.glyph) != Cp437Glyph(y.glyph) || x.foreground != y.foreground ||
          x.background != y.background) {
        return false;
      }
    }
  }
  return true;
}

void CheckEcho(std::string_view echo) {
  while (!echo.empty()) {
    const std::size_t escape = echo.find('\x1b');
    CountSafeText(echo.substr(0, escape), "\n");
    if (escape == std::string_view::npos) return;
    echo.remove_prefix(escape);
    FUZZ_CHECK(echo.size() >= 3 && echo[1] == '[', "only CSI sequences");
    std::size_t end = 2;
    while (end < echo.size() && ((echo[end] >= '0' && echo[end] <= '9') || echo[end] == ';')) {
      ++end;
    }
    FUZZ_CHECK(
        end < echo.size() && std::string_view("HmJr").find(echo[end]) != std::string_view::npos,
        "only cursor, colour, erase and scroll region sequences");
    echo.remove_prefix(end + 1);
  }
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brellix;
  FuzzedDataProvider in(data, size);
  std::vector<std::string> writes;
  std::string all;
  while (in.remaining_bytes() > 0) {
    writes.push_back(in.ConsumeRandomLengthString(64));
    all += writes.back();
  }

  ScreenModel model;
  AnsiInterpreter interpreter(model);
  std::string echo;
  for (const std::string& write : writes) {
    interpreter.Feed(write, &echo);
    CheckModel(model);
  }
  CheckEcho(echo);

  ScreenModel at_once;
  AnsiInterpreter(at_once).Feed(all);
  FUZZ_CHECK(SameScreen(model, at_once), "the split into writes changes nothing");

  ScreenModel console;
  AnsiInterpreter(console).Feed(echo);
  FUZZ_CHECK(SameScreen(model, console), "the echo draws the same screen");
  return 0;
}
