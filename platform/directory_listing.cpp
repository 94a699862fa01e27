#include "platform/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace brellix {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

const std::vector<std::string>* DirectoryListing::Names(const std::string& directory) {
  const std::string path = directory.empty() ? "." : directory;
  Reading* reading = nullptr;
  for (Reading& kept : readings_) {
    if (kept.directory == path) reading = &kept;
  }
  if (reading != nullptr && reading->whole) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return nullptr;
    if (info.st_dev == reading->device && info.st_ino == reading->inode &&
        SameTime(info.st_mtim, reading->modified) && SameTime(info.st_ctim, reading->changed)) {
      return &reading->names;
    }
  }
  if (reading == nullptr) {
    readings_.push_back({});
    reading = &readings_.back();
    reading->directory = path;
  }
  reading->whole = false;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return nullptr;
  // The times are those of the directory that was opened, taken before its entries are read: a
  // change while they are read shows as a newer time at the next call.
  struct stat opened;
  if (fstat(dirfd(dir), &opened) != 0) {
    closedir(dir);
    return nullptr;
  }
  reading->names.clear();
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    reading->names.emplace_back(entry->d_name);
  }
  closedir(dir);
  reading->whole = true;
  reading->device = opened.st_dev;
  reading->inode = opened.st_ino;
  reading->modified = opened.st_mtim;
  reading->changed = opened.st_ctim;
  return &reading->names;
}

}  // namespace brellix
