/*
 * Checks which pages and notes make PageCommand start its command, and what that command is given.
 * Each test calls the page methods directly and then looks at two records: what the fake starter
 * was asked to start, and the lines passed to the log callback. The starter also plays the outside
 * world, since a test can mark a started command as finished or make a start fail.
 */
#include "door/page_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fake_background_starter.h"

namespace brellix {
namespace {

using testing::FakeBackgroundStarter;

struct PageCommandTest : ::testing::Test {
  FakeBackgroundStarter starter;
  std::vector<std::string> log;
  // Declared after starter and log because members are built in order and destroyed in reverse, so
  // both exist for as long as page does.
  PageCommand page{starter, "notify-send \"Page\" \"$BRELLIX_CALLER\"", 3,
                   [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(PageCommandTest, RunsTheCommandTextAsWrittenWithTheCallInTheEnvironmentOnly) {
  const CallerInfo caller = {"$(touch PWNED)'\"; rm -rf / #", "`id` Springfield"};
  page.Paged(caller, "3");
  ASSERT_EQ(starter.started.size(), 1u);
  EXPECT_EQ(
      starter.started[0].argv,
      (std::vector<std::string>{"/bin/sh", "-c", "notify-send \"Page\" \"$BRELLIX_CALLER\""}));
  // The two 3s differ in origin: the node comes from the constructor, the answer from Paged.
  EXPECT_EQ(starter.started[0].environment,
            (std::vector<std::string>{"BRELLIX_CALLER=$(touch PWNED)'\"; rm -rf / #",
                                      "BRELLIX_LOCATION=`id` Springfield", "BRELLIX_NODE=3",
                                      "BRELLIX_ANSWER=3"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(PageCommandTest, OneAtATimeAPageWhileItRunsStartsNoneAndSaysSo) {
  page.Paged({"A", "B"}, "1");
  page.Paged({"A", "B"}, "2");
  EXPECT_EQ(starter.started.size(), 1u);
  EXPECT_EQ(log,
            std::vector<std::string>{"page command still running: none started for this page"});
  // 100 stands for the first started command; once it counts as finished, the third page starts
  // the second command.
  starter.finished.insert(100);
  page.Paged({"A", "B"}, "5");
  ASSERT_EQ(starter.started.size(), 2u);
  EXPECT_EQ(starter.started[1].environment.back(), "BRELLIX_ANSWER=5");
}

TEST_F(PageCommandTest, ACommandThatCannotStartIsLoggedAndTheNextPageTriesAgain) {
  starter.start_error = ENOENT;
  EXPECT_NO_THROW(page.Paged({"A", "B"}, "1"));
  EXPECT_EQ(log, std::vector<std::string>{std::string("page command cannot start: ") +
                                          std::strerror(ENOENT)});
  starter.start_error = 0;
  page.Paged({"A", "B"}, "2");
  // The failed start is not recorded and does not count as a running command, or this page would
  // have been refused.
  EXPECT_EQ(starter.started.size(), 1u);
}

// A note is the call's last word: it starts the command even while the page's still runs, with
// the note in the environment, never in the command text.
TEST_F(PageCommandTest, ANoteStartsItAgainWithTheNoteEvenWhileThePagesRuns) {
  page.Paged({"A", "B"}, "3");
  page.NoteLeft({"A", "B"}, "3", {"CALL ME", "$(touch PWNED)"});
  ASSERT_EQ(starter.started.size(), 2u);
  EXPECT_EQ(starter.started[1].argv, starter.started[0].argv);
  // The note's two strings arrive in one variable, joined by a newline, after the variables a page
  // has.
  EXPECT_EQ(starter.started[1].environment,
            (std::vector<std::string>{"BRELLIX_CALLER=A", "BRELLIX_LOCATION=B", "BRELLIX_NODE=3",
                                      "BRELLIX_ANSWER=3", "BRELLIX_EVENT=note",
                                      "BRELLIX_NOTE=CALL ME\n$(touch PWNED)"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(PageCommandTest, TheMenuAndTheChatStartNothing) {
  page.AtMenu({"A", "B"});
  page.InChat({"A", "B"});
  EXPECT_TRUE(starter.started.empty());
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace brellix
