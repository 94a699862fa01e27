// Runs one DOS program in DOSBox, headless, and brings back what it did.
//
// Each run gets its own scratch directory (removed afterwards), mounted as drive C:, holding the
// program, the text for its standard input when one is given (KEY.TXT) and a batch file that
// runs the job's first commands, with sound waits a moment (LINGER.COM) for DOSBox's mixer to
// settle after its start, then runs the program as `PROG < KEY.TXT > OUT.TXT` between two looks at
// the PC's state (PCSTATE.COM: the timer-tick vector and the speaker bits), then writes the exit
// status it left to RC.TXT (found with an IF ERRORLEVEL chain, since DOSBox's own status says
// nothing), copies the text screen (SCREEN.COM), waits a moment (LINGER.COM) so the last sound
// reaches the file, and leaves. DOSBox gets no window (SDL's dummy video), no keyboard, no user
// configuration (HOME is the scratch directory) and writes its sound through SDL's disk driver,
// paced block by block like a sound card. The whole run is killed after `time_limit_seconds`.
//
// For the door and the page switch programs a job can also bring more files for drive C: (a
// name ending in "!" is made read-only there, which DOSBox shows as the DOS read-only
// attribute; DOSBox 0.74 shows none on a folder drive), a name ending in "/" is made a folder,
// commands to run before and after the program in the same session (a checker that reads the PC's
// state), DOSBox's modem on COM1 answering TCP callers on a port, and names of files to bring back
// from drive C: afterwards.
//
// RunInDosBox returns an error text, and nothing else, when DOSBox cannot be started, runs over
// its time, or ends without leaving an exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brellix {

struct DosBoxJob {
  std::string program;  // an 8.3 file name such as "SONGC.EXE"
  std::vector<std::uint8_t> image;
  std::optional<std::string> standard_input;
  bool capture_output = true;  // false: the program writes to the screen
  int time_limit_seconds = 60;
  std::vector<std::pair<std::string, std::string>> files{};  // name (8.3) and bytes
  std::vector<std::string> before{};                         // batch lines run before the program
  std::vector<std::string> after{};                          // batch lines run after the program
  int modem_listen_port = 0;  // >0: serial1 is DOSBox's modem, answering TCP on this port
  std::vector<std::string> bring_back{};  // files of drive C: read afterwards
  bool sound = true;                      // false: no sound device, no pacing by the sound output
  // Not empty: a 1.44 MB disk image mounted as drive A:, the program's current drive (the
  // program itself still runs from C:).
  std::vector<std::uint8_t> floppy{};
};

struct DosBoxOutcome {
  std::string error;  // empty when the program ran and its exit status was read
  int exit_status = -1;
  std::string output;  // what the program wrote to standard output
  // The tick vector and speaker bits just before and just after the program, as PCSTATE.COM
  // prints them: "SSSS:OOOO B".
  std::string state_before;
  std::string state_after;
  // The text screen just after the program (25 rows of 80 characters; empty if unreadable) and
  // its cursor.
  std::vector<std::string> screen;
  int cursor_row = -1;
  int cursor_column = -1;
  std::vector<std::int16_t> sound;  // the left channel
  int sample_rate = 0;
  // The files named in `bring_back`, as found on drive C: afterwards (absent when missing).
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  std::string log;                   // DOSBox's own output
  std::vector<std::uint8_t> floppy;  // the disk image of drive A: afterwards
};

// The DOSBox executable found at build time, or "" when there is none.
std::string DosBoxPath();

DosBoxOutcome RunInDosBox(const std::string& dosbox, const DosBoxJob& job);

}  // namespace brellix
