// The DOS programs under test and what the DOSBox tests share: a job that runs one of them in
// a door directory on drive C:, and readers of what it left (the screen as text, a file).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tunes/dos/dosbox_run.h"

namespace brellix::e2e {

#define REQUIRE_DOSBOX()                                                                     \
  if (DosBoxPath().empty()) {                                                                \
    GTEST_SKIP() << "dosbox is not installed; install it with: sudo apt-get install dosbox"; \
  }

// A job that runs the built DOS program `name` (BELLUP.EXE, CALLDOOR.EXE ...) on the screen.
inline DosBoxJob DosProgramJob(const std::string& name) {
  DosBoxJob job;
  job.program = name;
  std::ifstream in(std::string(BRELLIX_DOS_PROGRAMS_DIR) + "/" + name, std::ios::binary);
  job.image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  job.capture_output = false;
  job.sound = false;
  job.time_limit_seconds = 60;
  return job;
}

// The screen's rows down to the cursor's, spaces at their ends dropped, each ended by "\n".
inline std::string ScreenText(const DosBoxOutcome& outcome) {
  std::string text;
  for (int row = 0; row < outcome.cursor_row && row < static_cast<int>(outcome.screen.size());
       ++row) {
    std::string line = outcome.screen[row];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

inline std::optional<std::string> FileAfter(const DosBoxOutcome& outcome, const std::string& name) {
  for (const auto& [file, bytes] : outcome.files) {
    if (file == name) return bytes;
  }
  return std::nullopt;
}

}  // namespace brellix::e2e
