// Asking the SysOp for the web console's password on the terminal.
//
// AskNewPassword asks twice on standard error and reads the answers from standard input with the
// terminal's echo off (its mode is put back on every way out, a signal included); when standard
// input is no terminal (a script), it reads two lines from it instead. It gives the password, or
// nullopt with `error` set: the two differ, the password is empty or shorter than
// kMinPasswordLength, or input ended. Nothing it reads is ever shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace brellix {

inline constexpr std::size_t kMinPasswordLength = 8;

std::optional<std::string> AskNewPassword(std::string& error);

}  // namespace brellix
