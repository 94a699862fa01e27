// Where the caller is and which node this is, decided once at start-up from the options, the
// DOOR32.SYS file (when one is named) and the environment the BBS set.
//
// ChooseLine: --stdio and --socket FD say it outright. Otherwise a DOOR32.SYS names the line:
// comm type 2 whose handle is an open socket of this process (`is_open_socket`) is the socket
// line, anything else is standard I/O (BBSes write 2 with no live handle, or 0 with one, so the
// handle is trusted only when it is really there). Without any of these the caller is on the
// serial port of the drop file, as the door has always done.
//
// ChooseNode: 0 for --node auto (the console seat picks the node), else --node, else DOOR32.SYS
// line 11 (when 1 or more), else SBBSNNUM, else
// WWIV_INSTANCE (each when a whole number of 1 or more), else 1.
//
// CallersLineRulesFor: how the door meets a caller on standard I/O or a socket: keys of 128-254
// are text, a pasted chat keeps its later lines, --idle-limit (10 minutes unless given), and
// --exit-pause for the paging-off notice and the busy-node line (3 s unless given) and the
// farewells (1.5 s unless given), --first-key-limit (120 s unless given; first_key_left, which
// needs the clock and the line, is main's to set).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "door/door.h"
#include "door/door32_file.h"
#include "door/door_options.h"
#include "door/serial/serial_line.h"
#include "platform/input_wait.h"

namespace brellix {

enum class LineKind { kSerial, kStdio, kSocket };

struct LineChoice {
  LineKind kind = LineKind::kSerial;
  int socket_fd = -1;  // for kSocket
};

LineChoice ChooseLine(const DoorOptions& options, const Door32Call* door32,
                      const std::function<bool(int)>& is_open_socket);

// `sbbsnnum` and `wwiv_instance` are the variables' values, null when unset.
int ChooseNode(const DoorOptions& options, const Door32Call* door32, const char* sbbsnnum,
               const char* wwiv_instance);

CallersLineRules CallersLineRulesFor(const DoorOptions& options);

// What a caller hears when the node's door is still running (a caller who redials at once), so
// that the refusal is not silence: one line, sent over the opened `line` before the door fails.
// It stays on the caller's screen for `hold` (the exit pause; a BBS redraws its menu the moment a
// door ends), until then `wait` sleeps; a key from the caller ends the hold at once, and so does a
// hang-up (the line's carrier-loss hook runs, which may end the door).
inline constexpr std::string_view kNodeBusyLine =
    "The page door is busy on this node, please try again in a moment.\r\n";
void TellCallerTheNodeIsBusy(SerialLine& line, InputWait& wait, std::chrono::milliseconds hold);

// What a caller hears when the door cannot run here at all (its directory cannot be written):
// one line, sent over the opened `line` before the door fails, so the caller is not dropped in
// silence; what is wrong goes to the SysOp.
inline constexpr std::string_view kDoorCannotRunLine =
    "The page door cannot run on this node now; please tell the SysOp.\r\n";
void TellCallerTheDoorCannotRun(SerialLine& line);

}  // namespace brellix
