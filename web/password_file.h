// The SysOp's password for the web console: an Argon2id hash in a file of the door directory.
//
// PasswordFilePath is "DIR/brellix-web.pass". HashPassword gives libsodium's Argon2id string for
// a password (salted, at the interactive limits: about a tenth of a second and 64 MiB), and
// VerifyPassword checks a password against such a string; the password itself is never kept,
// written or logged. WritePasswordFile replaces the file whole with mode 0600 (never empty or
// half written). ReadPasswordFile gives the hash, or nullopt with `error` set to a sentence: no
// file (with how to set one), not a regular file, not owned by this user, readable or writable
// by others (another account could read or change it), or not an Argon2id string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brellix {

std::string PasswordFilePath(const std::string& dir);

// "" when libsodium cannot hash (out of memory).
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);

// "" on success, otherwise the reason.
std::string WritePasswordFile(const std::string& dir, const std::string& hash);
std::optional<std::string> ReadPasswordFile(const std::string& dir, std::string& error);

}  // namespace brellix
