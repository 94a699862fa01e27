/*
 * Hashes the console's password, checks a password against a hash, and keeps the hash in one file.
 * HashPassword's result goes to WritePasswordFile, and what ReadPasswordFile gives back goes to
 * VerifyPassword. The reader accepts only what the writer leaves: this user's regular file, closed
 * to others, holding one Argon2id string.
 */
#include "web/password_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_replace.h"
#include "platform/door_dir_file.h"

namespace brellix {

std::string PasswordFilePath(const std::string& dir) { return dir + "/brellix-web.pass"; }

std::string HashPassword(std::string_view password) {
  // sodium_init gives 1 when the library is already set up, so only a negative result is a failure
  // and each call may repeat it.
  if (sodium_init() < 0) return "";
  char hash[crypto_pwhash_STRBYTES];
  // The string written to hash carries the salt and the limits and ends in NUL, so VerifyPassword
  // needs nothing else.
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return "";
  }
  return hash;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string WritePasswordFile(const std::string& dir, const std::string& hash) {
  const std::string path = PasswordFilePath(dir);
  // The newline is stripped again by ReadPasswordFile, and mode 0600 is what its permission check
  // demands.
  if (auto failure = ReplaceAtomically(path, hash + "\n", 0600)) {
    return "cannot " + std::string(failure->step) + " " + path + ": " +
           std::strerror(failure->error);
  }
  return "";
}

std::optional<std::string> ReadPasswordFile(const std::string& dir, std::string& error) {
  const std::string path = PasswordFilePath(dir);
  // Opened as every file of the door directory is (no link, no waiting, a regular file only);
  // the password's own rule is stricter than a directing file's: this account's, mode 0600.
  DoorDirResult result;
  const int fd = OpenDoorDirFile(path, {}, result);
  if (fd < 0) {
    error = result.problem == DoorDirResult::kMissing
                ? "no password is set for the web console in " + dir +
                      "; set one with: brellix-web --dir " + dir + " --set-password"
            : result.problem == DoorDirResult::kDirectory ||
                    result.problem == DoorDirResult::kNotRegular
                ? path + " is not a regular file"
            : result.problem == DoorDirResult::kLink
                ? "cannot open " + path + ": " + std::strerror(ELOOP)
                : "cannot open " + path + ": " + ProblemText(result);
    return std::nullopt;
  }
  const struct stat& info = result.info;
  std::string text;
  if (info.st_uid != geteuid()) {
    error = path + " belongs to another user; set the password again as this user";
  } else if ((info.st_mode & 077) != 0) {
    // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 & 077 is 0.
    error = path +
            " can be read or changed by other users; it must have mode 0600 (mend it "
            "with: chmod 0600 " +
            path + ")";
  } else {
    char buffer[512];
    // A failed read or an empty file leaves text empty, which then fails the prefix check below.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // crypto_pwhash_STRBYTES counts the closing NUL, so a valid string is at least one character
    // shorter.
    if (text.rfind("$argon2id$", 0) != 0 || text.size() >= crypto_pwhash_STRBYTES) {
      error = path + " holds no Argon2id password hash; set the password again";
      text.clear();
    }
  }
  close(fd);
  // Empty text marks every refusal after the open, each with error already set.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace brellix
