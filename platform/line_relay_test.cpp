/*
 * Feeds bytes to the pipe from StartLineRelay and checks what arrives in a log file in a fresh
 * temporary directory. The relay writes from another process, so after closing the pipe a test
 * polls the file through WaitForLines until the expected line ends are there, and only then
 * compares.
 */
#include "platform/line_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "testing/file_text.h"

namespace brellix {
namespace {

using testing::FileText;

// Waits, bounded, until the file at `path` holds `lines` line ends.
std::string WaitForLines(const std::string& path, long lines) {
  // Gives up after about 5 s (500 tries of 10 ms) and returns what is there, so a missing line
  // shows as a failed comparison, not as a hang.
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = FileText(path);
    if (std::count(text.begin(), text.end(), '\n') >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

TEST(LineRelay, EachLineGetsTheStampAndLabelControlBytesShownAndTheLastLineAtTheEnd) {
  std::string dir = (std::filesystem::temp_directory_path() / "relay-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/log";
  const int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(log, 0);
  const int relay = StartLineRelay(log, " node 3: ");
  // Closed before anything is written: the relay has to work on its own copy of the descriptor.
  close(log);
  ASSERT_GE(relay, 3);
  EXPECT_NE(fcntl(relay, F_GETFD) & FD_CLOEXEC, 0);
  const std::string input =
      "first\nsec\x1b[2Jond\r\n" + std::string(kLineRelayPiece + 5, 'x') + "\nno line end";
  ASSERT_EQ(write(relay, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(relay);  // the last holder: the relay writes what is left and ends
  // Five line ends: first, sec, the 4005 x's cut into 4000 and 5, and the tail that was sent
  // without one.
  const std::string text = WaitForLines(path, 5);
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d node 3: ";
  EXPECT_TRUE(
      std::regex_match(text, std::regex(stamp + "first\n" + stamp + "sec\\?\\[2Jond\\?\n" + stamp +
                                        "x{" + std::to_string(kLineRelayPiece) + "}\n" + stamp +
                                        "xxxxx\n" + stamp + "no line end\n")))
      << text;
  std::filesystem::remove_all(dir);
}

TEST(LineRelay, TheStampIsTheLocalTimeOfNow) {
  std::string dir = (std::filesystem::temp_directory_path() / "relay-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/log";
  const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::time_t before = std::time(nullptr);
  const int relay = StartLineRelay(log, ": ");
  close(log);
  ASSERT_EQ(write(relay, "x\n", 2), 2);
  close(relay);
  const std::string text = WaitForLines(path, 1);
  std::tm written = {};
  ASSERT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &written), nullptr) << text;
  // Lets mktime work out whether summer time applies; the zero from the initialiser would say it
  // does not and could put the result an hour off.
  written.tm_isdst = -1;
  EXPECT_LE(std::abs(std::difftime(std::mktime(&written), before)), 5.0) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brellix
