// brellix-console runs beside a door under test: each console on a terminal of its own, and what
// it shows read back as a screen by playing its bytes onto a screen model.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/screen_model.h"
#include "tests/built_programs.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {

// The screen a terminal shows after `bytes`.
inline ScreenModel ScreenOf(const std::string& bytes) {
  ScreenModel screen;
  AnsiInterpreter(screen).Feed(bytes);
  return screen;
}

// Waits until the console's screen shows `text`.
inline bool ConsoleShows(Harness& console, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (ScreenOf(console.SysopOutput()).Text().find(text) != std::string::npos) return true;
    console.Pump(milliseconds(50));
  }
  return ScreenOf(console.SysopOutput()).Text().find(text) != std::string::npos;
}

// A console program on a terminal of its own, kept in `consoles`, run with `args` against the
// door directory `dir`; `before` (when given) gets its terminal's settings before it starts.
inline Harness& StartConsoleIn(std::vector<std::unique_ptr<Harness>>& consoles,
                               const std::string& dir, const std::vector<std::string>& args,
                               termios* before = nullptr) {
  consoles.push_back(std::make_unique<Harness>());
  Harness& console = *consoles.back();
  std::vector<std::string> all = {"--dir", dir};
  all.insert(all.end(), args.begin(), args.end());
  EXPECT_TRUE(console.ok()) << console.error();
  if (before != nullptr) *before = console.SysopSettings();
  EXPECT_TRUE(console.Start(kConsole, all));
  return console;
}

}  // namespace brellix::e2e
