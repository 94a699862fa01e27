/*
 * Hashes, checks, stores and loads the web console's password with libsodium and one file. What
 * HashPassword returns goes through WritePasswordFile to disk, and ReadPasswordFile hands it back
 * for VerifyPassword. A caller must look for HashPassword's empty result before writing, since
 * WritePasswordFile stores what it is given unchecked.
 */
#include "web/password_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_replace.h"

namespace brellix {

std::string PasswordFilePath(const std::string& dir) { return dir + "/brellix-web.pass"; }

std::string HashPassword(std::string_view password) {
  // sodium_init gives 1 when the library is already set up, so just a negative result is a
  // failure.
  if (sodium_init() < 0) return "";
  char hash[crypto_pwhash_STRBYTES];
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
  if (auto failure = ReplaceAtomically(path, hash + "\n", 0600)) {
    return "cannot " + std::string(failure->step) + " " + path + ": " +
           std::strerror(failure->error);
  }
  return "";
}

std::optional<std::string> ReadPasswordFile(const std::string& dir, std::string& error) {
  const std::string path = PasswordFilePath(dir);
  // O_NOFOLLOW makes a symbolic link at this path an error, and O_NONBLOCK keeps open from waiting
  // for a writer if it is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENOENT ? "no password is set for the web console in " + dir +
                                  "; set one with: brellix-web --dir " + dir + " --set-password"
                            : "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  // The checks ask the open descriptor and not the path, so they describe the very file that is
  // read below, even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
  } else if (info.st_uid != geteuid()) {
    error = path + " belongs to another user; set the password again as this user";
  } else if ((info.st_mode & 077) != 0) {
    error = path + " can be read or changed by other users; it must have mode 0600";
  } else {
    // Larger than crypto_pwhash_STRBYTES (128), so an overlong line is seen as too long instead of
    // being cut to fit.
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // STRBYTES counts the closing NUL, hence >=. An empty file or a failed read also ends here.
    if (text.rfind("$argon2id$", 0) != 0 || text.size() >= crypto_pwhash_STRBYTES) {
      error = path + " holds no Argon2id password hash; set the password again";
      text.clear();
    }
  }
  close(fd);
  // The refusals above leave text empty, so one test serves them after the descriptor is closed.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace brellix
