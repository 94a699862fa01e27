/*
 * Tells whether the current directory can serve as a door directory and words the refusal when it
 * cannot. The text builders check nothing again, so a caller asks the matching check first.
 * `shown` only goes into the text; the lookups use the working directory.
 */
#include "platform/door_dir_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/case_insensitive_path.h"

namespace brellix {
namespace {

bool Present(const std::string& name) {
  struct stat info = {};
  // A name that cannot be looked up (EACCES) may be there: only one that is not says "missing".
  // The name as written is looked at first, so the usual spelling costs one look.
  if (lstat(name.c_str(), &info) == 0 || errno != ENOENT) return true;
  const std::string resolved = ResolveCaseInsensitive(name);
  // An unchanged name means no other spelling was found, so no second look is made; with only
  // page.dat there, PAGE.DAT resolves to it and counts.
  return resolved != name && (lstat(resolved.c_str(), &info) == 0 || errno != ENOENT);
}

std::string AccountName(uid_t uid) {
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

}  // namespace

bool LooksLikeDoorDirectory() { return Present("PAGE.DAT") || Present("CONFIG.DAT"); }

std::string NotADoorDirectory(const std::string& shown) {
  return "not a door directory (no PAGE.DAT, CONFIG.DAT); make one with: brellix-setup " + shown;
}

// Making an entry takes write and search permission; AT_EACCESS tests the effective ids, matching
// the account the refusal names.
bool CanMakeFilesHere() { return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0; }

std::string UnwritableDoorDirectory(const std::string& shown) {
  struct stat info = {};
  if (stat(".", &info) != 0) info = {};
  char mode[8];
  // The mask drops the file type bits, so 040755 prints as 0755.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const std::string account = AccountName(geteuid());
  return "the door's account " + account + " cannot write the door directory (owned by " +
         AccountName(info.st_uid) + ":" + GroupName(info.st_gid) + ", mode " + mode +
         "); give it to that account with: sudo chown -R " + account + " " + shown;
}

std::string CurrentDirectoryShown() {
  // Given null, getcwd allocates the buffer, hence the free below.
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string shown(path);
  free(path);
  return shown;
}

}  // namespace brellix
