// NewEntries: makes new entries in one directory, opened once by descriptor, for a program that
// runs as root in a directory another account may write (brellix-setup). Nothing it does
// follows a link or replaces an entry: a name that is there (a file, a link, anything), or that
// another account makes there first, is left as it is and the call fails with EEXIST.
//
// Open opens the directory at `path`, making it (mode 0777 less the umask) and its missing
// parents when `make` is true; the last component must be a directory, not a link to one
// (ELOOP). Every entry made afterwards is made relative to that descriptor, so a directory
// renamed or replaced by a link after the open is not followed either.
//
// MakeFile writes `bytes` to a new regular file `name` with `mode` (exactly, the umask aside)
// and gives it to `owner` when one is set; the name appears only once the file is whole (an
// unnamed file linked in at the end, or where the file system has none, a new file removed
// again when a write fails). MakeLink makes the symbolic link `name` -> `target`, owned by
// `owner`. MakeDirectory makes the subdirectory `name` (mode 0777 less the umask) and opens it
// as Open does. Own gives the directory itself to `owner`. Each gives 0 or the errno of the
// failure. Names lists the entries (not "." and ".."), unsorted.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

struct EntryOwner {
  uid_t uid;
  gid_t gid;
};

class NewEntries {
 public:
  static std::unique_ptr<NewEntries> Open(const std::string& path, bool make, int& error);
  ~NewEntries();
  NewEntries(const NewEntries&) = delete;
  NewEntries& operator=(const NewEntries&) = delete;

  std::vector<std::string> Names() const;
  int MakeFile(const std::string& name, std::string_view bytes, mode_t mode,
               std::optional<EntryOwner> owner);
  int MakeLink(const std::string& name, const std::string& target, std::optional<EntryOwner> owner);
  std::unique_ptr<NewEntries> MakeDirectory(const std::string& name,
                                            std::optional<EntryOwner> owner, int& error);
  int Own(EntryOwner owner);

 private:
  explicit NewEntries(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace brellix
