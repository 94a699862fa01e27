// Kept chats: a scripted chat's lines in a file of its own, who typed each, and no file through a
// link planted in the door directory.
#include "door/chat_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/watched_call.h"

namespace brellix::testing {
namespace {

namespace fs = std::filesystem;

// Each test has a scratch directory of its own as the door directory. RunChat plays a script
// through WatchedCall with a ChatLog made on that directory, and Files then lists what was left in
// it.
class ChatLogTest : public ::testing::Test {
 protected:
  // Runs a whole call whose chat is `script`, with the chat log watching.
  void RunChat(const std::vector<InputEvent>& script) {
    WatchedCall call({.name = "ANN LEE", .location = "Dover"});
    // Each look at the clock gives a time one second later, so the stamps in the file count the
    // looks. 1800000000 is 2027-01-15 08:00:00 UTC, which names the file, and the fifth look reads
    // 08:00:04.
    int looks = 0;
    ChatLog log(
        dir_.string(), 2, [&] { return call.TypedLocally(); },
        [&] { return std::chrono::system_clock::from_time_t(1800000000 + looks++); });
    call.Run(log, script);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // With no chat directory the answer is an empty list; directory_iterator would throw on a
    // missing one.
    if (!fs::is_directory(dir_ / kChatDirectory)) return names;
    for (const auto& entry : fs::directory_iterator(dir_ / kChatDirectory)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  UtcScratchDir scratch_;
  // A reference into scratch_, so scratch_ has to be declared before it.
  const fs::path& dir_ = scratch_.path;
};

TEST_F(ChatLogTest, KeepsEachLineWithItsTimeAndWhoEndedIt) {
  // The A line is not in the kept text, which starts at HELLO. The ESC byte in that line must come
  // out as '?'.
  RunChat({Caller("A"), Caller("\r"), Caller("HELLO\x1b[2J"), Caller("\r"), Key("HI ANN"),
           Key("\r"), Key("EXIT"), Key("\r")});
  ASSERT_EQ(Files(), std::vector<std::string>{"20270115-080000-node2.txt"});
  const fs::path file = dir_ / kChatDirectory / "20270115-080000-node2.txt";
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(),
            "08:00:00 chat with ANN LEE of Dover on node 2, 2027-01-15\n"
            "08:00:01 CALLER: HELLO?[2J\n"
            "08:00:02 SYSOP: HI ANN\n"
            "08:00:03 SYSOP: EXIT\n"
            "08:00:04 chat ended\n");
  // Only the owner may read the chat: mode 0600 on the file and 0700 on its directory.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / kChatDirectory).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ChatLogTest, AChatsLinkPlantedInTheDoorDirectoryKeepsNothing) {
  fs::create_directory(dir_ / "elsewhere");
  // The link bears the chat directory's own name, so a log that followed it would leave its file
  // in elsewhere.
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / kChatDirectory);
  RunChat({Key("A"), Key("\r"), Key("EXIT"), Key("\r")});
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace brellix::testing
