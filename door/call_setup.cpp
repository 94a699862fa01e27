/*
 * Settles which line the caller is on, which node this is and which timings apply, and sends the
 * one-line refusals when the door cannot go on. ChooseLine and ChooseNode try their sources in a
 * fixed order and take the first usable one; the environment values and the socket check are
 * handed in, so neither looks at the process itself. The two Tell functions open the line before
 * they send.
 */
#include "door/call_setup.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace brellix {
namespace {

std::optional<int> NodeNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  int value = 0;
  const auto [stop, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // The whole text must be the number: "12x" stops early and is refused, "-2" parses but is below
  // 1, and a value too big for int comes back as an error.
  if (view.empty() || error != std::errc() || stop != view.data() + view.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

LineChoice ChooseLine(const DoorOptions& options, const Door32Call* door32,
                      const std::function<bool(int)>& is_open_socket) {
  if (options.stdio) return {LineKind::kStdio};
  if (options.socket_fd) return {LineKind::kSocket, *options.socket_fd};
  if (door32 == nullptr) return {LineKind::kSerial};
  // The order matters: a handle of -1 never reaches is_open_socket.
  if (door32->comm_type == 2 && door32->handle >= 0 && is_open_socket(door32->handle)) {
    return {LineKind::kSocket, door32->handle};
  }
  return {LineKind::kStdio};
}

void TellCallerTheNodeIsBusy(SerialLine& line, InputWait& wait, std::chrono::milliseconds hold) {
  line.SerialOpen(1, 0, 8, 0, 2400, 0);  // the caller's line: the numbers choose nothing
  line.SerialSendText(kNodeBusyLine);
  using Clock = std::chrono::steady_clock;
  // Fixed once, so a wake-up without input does not lengthen the hold.
  const auto deadline = Clock::now() + hold;
  while (line.SerialHasInput() == 0) {
    // Rounded up, so a remainder of 0.4 ms still waits 1 ms instead of counting as over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait.WaitForInputFor(left)) return;
  }
}

void TellCallerTheDoorCannotRun(SerialLine& line) {
  line.SerialOpen(1, 0, 8, 0, 2400, 0);  // the caller's line: the numbers choose nothing
  line.SerialSendText(kDoorCannotRunLine);
}

int ChooseNode(const DoorOptions& options, const Door32Call* door32, const char* sbbsnnum,
               const char* wwiv_instance) {
  if (options.node_auto) return 0;
  if (options.node) return *options.node;
  if (door32 != nullptr && door32->node >= 1) return door32->node;
  if (const auto node = NodeNumber(sbbsnnum)) return *node;
  if (const auto node = NodeNumber(wwiv_instance)) return *node;
  return 1;
}

CallersLineRules CallersLineRulesFor(const DoorOptions& options) {
  using std::chrono::milliseconds;
  CallersLineRules rules;
  rules.high_bytes_are_text = true;
  rules.chat_keeps_typeahead = true;
  // value_or fills in only what was not given: an explicit 0 stays 0. One exit_pause sets both
  // holds below, whose defaults differ.
  rules.idle_limit = options.idle_limit.value_or(std::chrono::minutes(10));
  rules.paging_off_hold = options.exit_pause.value_or(std::chrono::seconds(3));
  rules.farewell_hold = options.exit_pause.value_or(milliseconds(1500));
  rules.first_key_limit = options.first_key_limit.value_or(std::chrono::seconds(120));
  rules.report_unsupported_port = true;
  return rules;
}

}  // namespace brellix
