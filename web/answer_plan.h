// PlanAnswer: what to type so that one tap on Answer answers a page whatever the door is doing.
//
// The door takes the SysOp's A and Enter only at its menu prompt; a key while a tune plays only
// cuts the tune (the door then shows its menu again), and keys typed while it beeps wait for
// the prompt. PlanAnswer reads the node's screen as the console mirrors it:
//
//   - at the prompt (the cursor on the line below "SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT
//     MODE!", anything typed there erased with as many Backspaces): type A and Enter now;
//   - the menu on the screen but the door not at its prompt (the beeps, the menu being drawn):
//     type nothing yet, and A and Enter once the prompt is back;
//   - anything else (a tune program's own screen): Enter to cut the tune, then A and Enter once
//     the prompt is back (an Enter that reaches the prompt instead only shows the menu again).
//
// `what` says it in the SysOp's words, for the page. It never types anything but these keys.
#pragma once

#include <string>

#include "console/screen_model.h"

namespace brellix {

struct AnswerPlan {
  std::string keys_now;           // to type at once ("" for none)
  bool answer_at_prompt = false;  // type A and Enter when AtAnswerPrompt becomes true
  std::string what;
};

// Whether the door waits at its menu prompt with nothing typed.
bool AtAnswerPrompt(const ScreenModel& screen);

AnswerPlan PlanAnswer(const ScreenModel& screen);

// The keys that answer at the prompt: A and Enter.
inline constexpr std::string_view kAnswerKeys = "A\r";

}  // namespace brellix
