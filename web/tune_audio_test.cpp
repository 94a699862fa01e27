#include "web/tune_audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace brellix {
namespace {

// What stands at SONGB.EXE's name in the door directory when the web console starts: whatever it
// is, the start goes on at once, answer 3 has no sound, and one line says why.
TEST(RenderPageSounds, ATuneProgramThatIsNoTrustedRegularFileGivesALineAndNoSound) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
    const char* said;
  } cases[] = {
      {"a FIFO nobody writes", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "not a regular file"},
      {"a link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file"},
      {"a file the group may change",
       [](const std::string& p) {
         std::ofstream(p) << "not a tune";
         chmod(p.c_str(), 0664);
       },
       "chmod go-w "},
      {"a file that holds no tune", [](const std::string& p) { std::ofstream(p) << "MZ"; },
       "holds no tune"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/brellix-tunes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    c.plant(dir + "/SONGB.EXE");
    std::vector<std::string> problems;
    const PageSounds sounds = RenderPageSounds(dir, problems);
    EXPECT_EQ(sounds.count("3"), 0u);
    EXPECT_EQ(sounds.count("2"), 1u) << "the beeps need no file";
    std::string songb;
    for (const auto& line : problems) {
      if (line.find("SONGB.EXE") != std::string::npos) songb = line;
    }
    EXPECT_NE(songb.find(c.said), std::string::npos) << songb;
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  }
}

}  // namespace
}  // namespace brellix
