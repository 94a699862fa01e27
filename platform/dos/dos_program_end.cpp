/*
 * Gathers each way of ending the program into one order: the end action first, then any failure
 * line, then the exit to DOS. The action, program name and screen sit in file-level variables
 * filled in by the setup calls.
 */
#include "platform/dos/dos_program_end.h"

#include <cstdint>
#include <string>

#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

const char* program_name = "BRELLIX";
BiosScreen* failure_screen = nullptr;
void (*end_action)(void*) = nullptr;
void* end_context = nullptr;

void RunEndAction() {
  void (*action)(void*) = end_action;
  // Cleared before the call, so an action that itself fails and comes back here is not run a
  // second time.
  end_action = nullptr;
  if (action != nullptr) action(end_context);
}

[[noreturn]] void Fail(std::string_view file, std::string_view reason) {
  RunEndAction();
  // Until SetUpProgramEnd has run there is no screen, and a failure ends with status 1 but no
  // line.
  if (failure_screen != nullptr) {
    failure_screen->SetColor(7);
    failure_screen->PrintGlyphs(program_name);
    failure_screen->PrintGlyphs(": ");
    failure_screen->PrintGlyphs(file);
    failure_screen->PrintGlyphs(": ");
    failure_screen->PrintGlyphs(reason);
    failure_screen->Print("\r\n");
  }
  dos::Exit(1);
}

}  // namespace

void SetUpProgramEnd(const char* program, BiosScreen& screen) {
  program_name = program;
  failure_screen = &screen;
}

void SetEndAction(void (*action)(void* context), void* context) {
  end_action = action;
  end_context = context;
}

void EndProgram(int status) {
  RunEndAction();
  dos::Exit(static_cast<std::uint8_t>(status));
}

void FailRunTime(std::string file, std::string reason) { Fail(file, reason); }

}  // namespace brellix

extern "C" void DosFatal(const char* what) { brellix::Fail("internal error", what); }
