/*
 * Builds small screens by hand and checks which keys PlanAnswer sends now and which it leaves for
 * the prompt. AtPrompt supplies the menu screen that most cases start from.
 */
#include "web/answer_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace brellix {
namespace {

// The door's local screen at its prompt: the menu's last lines, the cursor below them.
ScreenModel AtPrompt(std::string typed = "") {
  ScreenModel screen;
  screen.PrintLine("CALLER: DORA DALE                       FROM: Ogdenville");
  screen.PrintLine("SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!");
  screen.Print(typed);
  return screen;
}

TEST(AnswerPlan, AtThePromptAAndEnterGoAtOnce) {
  const ScreenModel screen = AtPrompt();
  EXPECT_TRUE(AtAnswerPrompt(screen));
  const AnswerPlan plan = PlanAnswer(screen);
  EXPECT_EQ(plan.keys_now, "A\r");
  EXPECT_FALSE(plan.answer_at_prompt);
}

TEST(AnswerPlan, WhatWasTypedAtThePromptIsErasedFirst) {
  // Two glyphs leave the cursor at column 2, so two erase keys precede the answer, and the nonzero
  // column alone makes AtAnswerPrompt false.
  const ScreenModel screen = AtPrompt("3X");
  EXPECT_FALSE(AtAnswerPrompt(screen));
  EXPECT_EQ(PlanAnswer(screen).keys_now,
            "\x7f\x7f"
            "A\r");
}

TEST(AnswerPlan, DuringTheBeepsNothingIsTypedUntilThePromptIsBack) {
  ScreenModel screen = AtPrompt("2");
  // Moves the cursor off the row below the SysOp's line while that line stays on the screen, which
  // is what selects the waiting plan.
  screen.PrintLine("");
  screen.PrintLine("");
  EXPECT_FALSE(AtAnswerPrompt(screen));
  const AnswerPlan plan = PlanAnswer(screen);
  EXPECT_EQ(plan.keys_now, "");
  EXPECT_TRUE(plan.answer_at_prompt);
  // The next cycle draws the menu again and waits below the SysOp's line.
  screen.Clear();
  EXPECT_FALSE(AtAnswerPrompt(screen)) << "a cleared screen is not the prompt";
  screen.PrintLine("SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!");
  EXPECT_TRUE(AtAnswerPrompt(screen));
}

TEST(AnswerPlan, ATuneIsCutWithEnterAndAnsweredAtThePrompt) {
  ScreenModel screen;
  screen.Clear();
  screen.MoveTo(10, 20);
  screen.Print("William Tell Overture");
  // The SysOp's line is nowhere on this screen, so the last case of PlanAnswer applies.
  const AnswerPlan plan = PlanAnswer(screen);
  EXPECT_EQ(plan.keys_now, "\r");
  EXPECT_TRUE(plan.answer_at_prompt);
}

}  // namespace
}  // namespace brellix
