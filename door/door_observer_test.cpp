// What the door tells its observer, and when: at every prompt, on a page before its beeps or
// tune, at the start of a chat; and where the drop file's items come from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/door_fixture.h"
#include "testing/fake_door_observer.h"

namespace brellix::testing {
namespace {

// The quotation marks in the name have to reach the observer unchanged, so the expected strings
// below carry them too.
const CallFiles kCall = {.name = "ANN \"Q\" LEE", .location = "Dover"};

struct AnswerCase {
  const char* name;
  std::vector<InputEvent> answer;
  std::vector<std::string> calls;
};

class ObservedAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Plays one scripted answer at the menu and compares the list of observer calls, then checks the
// state captured during each call. The snapshots are needed because a final look could not tell
// whether a page was reported before or after its beeps.
TEST_P(ObservedAnswer, TellsTheObserver) {
  DoorHarness h;
  FakeDoorObserver observer;
  h.door.SetObserver(&observer);
  h.LoadCall(kCall);
  h.fake.input_wait.Script(GetParam().answer);
  // At each call: what the caller has been sent, how many beeps, which tunes so far.
  std::vector<std::string> moments;
  std::vector<bool> after_prompt;
  // Runs inside each observer call, so both vectors get one entry per recorded call and share
  // their index with observer.calls.
  observer.on_call = [&](const std::string&) {
    const std::string got = h.fake.line.Received();
    after_prompt.push_back(
        got.ends_with("Please enter selection from 1 to 6 then press (ENTER)\r\n"));
    // Keeps the text after the last LF, then the beep and tune counts, as in "\fPlease
    // wait....|0|0". With no LF yet, npos + 1 wraps to 0 and the whole text is kept.
    moments.push_back(got.substr(got.rfind('\n') + 1) + "|" + std::to_string(h.fake.beeper.beeps) +
                      "|" + std::to_string(h.fake.runner.started.size()));
  };
  // PageMenu goes on asking, so the run is ended by an exception: the script runs out of input, or
  // the door ends the program. Both are accepted here, and the checks below judge what was
  // recorded.
  try {
    h.door.PageMenu();
  } catch (const ScriptExhausted&) {
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(observer.calls, GetParam().calls);
  for (std::size_t i = 0; i < observer.calls.size(); ++i) {
    if (observer.calls[i].starts_with("paged")) {
      // After the notice, before the first beep or the tune.
      EXPECT_TRUE(moments[i].starts_with("\fPlease wait....")) << moments[i];
      EXPECT_TRUE(moments[i].ends_with("|0|0")) << moments[i];
    }
    if (observer.calls[i].starts_with("menu")) {
      EXPECT_TRUE(after_prompt[i]) << "the prompt has just been sent";
    }
  }
}

// A second "menu" entry means the door came back to its prompt after the answer. Answer 6 has just
// the first one, because the caller is handed back, and the chat case ends in "chat" since its
// script runs dry there.
INSTANTIATE_TEST_SUITE_P(
    Door, ObservedAnswer,
    ::testing::Values(
        AnswerCase{"Tune",
                   {Key("1"), Key("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "paged ANN \"Q\" LEE / Dover 1",
                    "menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"Beeps",
                   {Caller("2"), Caller("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "paged ANN \"Q\" LEE / Dover 2",
                    "menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"LastTune",
                   {Caller("5"), Key("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "paged ANN \"Q\" LEE / Dover 5",
                    "menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"BackToTheBbsIsNoPage", {Key("6"), Key("\r")}, {"menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"OffTheMenuIsNoPage",
                   {Key("7"), Key("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"EmptyIsNoPage",
                   {Key("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "menu ANN \"Q\" LEE / Dover"}},
        AnswerCase{"Chat",
                   {Key("A"), Key("\r")},
                   {"menu ANN \"Q\" LEE / Dover", "chat ANN \"Q\" LEE / Dover"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObservedChat, IsToldBeforeTheChatScreenIsShown) {
  DoorHarness h;
  FakeDoorObserver observer;
  h.door.SetObserver(&observer);
  h.LoadCall(kCall);
  // ChatMode is entered directly rather than through the menu, so the test itself fills the
  // caller's items from the drop file's.
  h.door.CallerItems = h.door.DropItems;
  std::string screen_then;
  observer.on_call = [&](const std::string&) { screen_then = h.fake.screen.shown; };
  // With nothing scripted, the first wait for input throws, which ends the chat after its opening
  // steps.
  h.fake.input_wait.Script({});
  EXPECT_THROW(h.door.ChatMode(), ScriptExhausted);
  EXPECT_EQ(observer.calls, std::vector<std::string>{"chat ANN \"Q\" LEE / Dover"});
  EXPECT_EQ(screen_then.find("{clear}"), std::string::npos);
}

// Stands in for a drop file with fixed answers: item 0 is the port, 1 the speed, 9 the name and 10
// the location. The count asked for must be at least 11, because index 10 is written without a
// check.
class NamedDropItems : public DropItemReader {
 public:
  std::vector<std::string> ReadDropItems(std::size_t count) override {
    ++reads;
    std::vector<std::string> items(count);
    items[0] = "COM2:";
    items[1] = "9600";
    items[9] = "FROM THE READER";
    items[10] = "Elsewhere";
    return items;
  }
  int reads = 0;
};

TEST(DropItemReaderSeam, ReplacesConfigDatsDropFileAtStartAndAtEveryPrompt) {
  DoorHarness h;
  NamedDropItems reader;
  h.door.SetDropItemReader(&reader);
  h.PutCall(kCall);
  h.fake.files.Remove("nodes\\node1\\DOOR.SYS");  // never needed
  // Answer 7 is off the menu, so the door asks a second time and then finds the script empty. That
  // gives the two prompts counted below.
  h.fake.input_wait.Script({Key("7"), Key("\r")});
  EXPECT_THROW(h.door.Run(), ScriptExhausted);
  EXPECT_EQ(reader.reads, 3);  // start-up, then each of two prompts
  EXPECT_EQ(h.door.ConfigItems.at(1), "nodes\\node1\\DOOR.SYS");  // CONFIG.DAT still read
  EXPECT_EQ(h.door.PortItem(), "COM2:");
  // The port number 2 and the speed 9600 can only have come from the reader's "COM2:" and "9600".
  EXPECT_EQ(h.fake.line.opens.at(0), (FakeSerialLine::OpenCall{2, 0, 8, 0, 9600, 0}));
  EXPECT_NE(h.fake.screen.shown.find("CALLER: FROM THE READER"), std::string::npos);
}

TEST(DropItemReaderSeam, DoorSysFileReadsADropFileAtItsOwnPath) {
  DoorHarness h;
  h.PutCall(kCall);
  // The caller of kCall is already in place under the usual path, so reading "SEVEN" shows that
  // the reader went to its own path. The location "Node, 7" comes back as "Node" because the comma
  // ends the item.
  h.fake.files.Put("node7/DOOR.SYS", DoorSys({.name = "SEVEN", .location = "Node, 7"}));
  DoorSysFile reader(h.fake.files, "node7/DOOR.SYS");
  const auto items = reader.ReadDropItems(12);
  EXPECT_EQ(items.at(9), "SEVEN");
  EXPECT_EQ(items.at(10), "Node");
}

}  // namespace
}  // namespace brellix::testing
