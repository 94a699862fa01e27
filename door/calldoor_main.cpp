// calldoor: the door the BBS starts for a call. Wires the real platform and the serial line to
// the Door and turns its end into the exit status.
//
// Objects are declared so that they go in the right order on every way out: the line (kit) is
// closed, with every byte sent, before the keyboard puts the terminal back, and the screen,
// which the runner and the failure line may still use, goes last.
#include "door/door.h"
#include "door/serial/serial_kit.h"
#include "platform/poll_input_wait.h"
#include "platform/posix_files.h"
#include "platform/posix_program_runner.h"
#include "platform/program_end.h"
#include "platform/sleep_pauser.h"
#include "platform/speaker_beeper.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_screen.h"

int main() {
  brellix::InstallEndSignals();
  return brellix::RunMain("calldoor", []() -> int {
    brellix::PosixFiles files;
    brellix::TerminalScreen screen;
    brellix::TerminalKeyboard keyboard;
    brellix::SerialKit kit;
    brellix::PollInputWait input_wait(keyboard.fd(), kit.InputEventFd());
    brellix::SpeakerBeeper beeper;
    brellix::SleepPauser pauser;
    brellix::PosixProgramRunner runner("calldoor", screen, keyboard);
    // A caller who hangs up during a tune ends the door (through the kit's carrier-loss hook).
    runner.WatchWhileRunning(kit.InputEventFd(), [&kit] { kit.SerialHasInput(); });
    brellix::Door door({files, screen, keyboard, input_wait, beeper, pauser, runner}, kit);
    door.Run();
  });
}
