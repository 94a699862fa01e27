// Comparing console screens, for the tests of the screen model, its rendering and the seat.
//
// ReplayedOnto plays terminal bytes through the ANSI interpreter onto `shown` (a blank screen
// unless given) and returns it: what a terminal would show after them. ExpectSameScreen fails
// the test at the first cell that differs, and on a different cursor or colour.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "console/screen_model.h"

namespace brellix {

inline ScreenModel ReplayedOnto(const std::string& bytes, ScreenModel shown = {}) {
  AnsiInterpreter(shown).Feed(bytes);
  return shown;
}

inline void ExpectSameScreen(const ScreenModel& expected, const ScreenModel& actual) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_EQ(expected.cell(r, c), actual.cell(r, c)) << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ(expected.row(), actual.row());
  EXPECT_EQ(expected.column(), actual.column());
  EXPECT_EQ(expected.foreground(), actual.foreground());
  EXPECT_EQ(expected.background(), actual.background());
}

}  // namespace brellix
