// The names in a directory, read with one scan and read again only when the directory changed.
//
// DirectoryListing::Names gives the entries of `directory` ("" or "." for the current one) in the
// order the directory hands them out, "." and ".." left out, or null when the directory cannot be
// read (missing, not a directory, no read permission). A reading is kept and given again while
// the directory still has the device, inode, modification and change times it had when it was
// read, so each use costs one stat of the directory instead of a scan; an entry made, removed or
// renamed changes those times, and the kernel gives a directory that has been looked at a fresh
// time at its next change. Forget drops every reading (a caller that changed the directory itself
// says so). It only reads: it never creates, opens for writing or changes anything.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace brellix {

class DirectoryListing {
 public:
  const std::vector<std::string>* Names(const std::string& directory);
  void Forget() { readings_.clear(); }

 private:
  struct Reading {
    std::string directory;
    bool whole = false;  // names holds a whole reading
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified = {};
    timespec changed = {};
    std::vector<std::string> names;
  };
  std::vector<Reading> readings_;  // one per directory asked about, a few at most
};

}  // namespace brellix
