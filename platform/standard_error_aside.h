// Standard error kept for the SysOp, when it is not the caller's line.
//
// A door on the caller's standard I/O or socket must never write to the caller what is meant for
// the SysOp, yet its standard error is often where the SysOp looks: the terminal a door was
// tried from, a file the BBS collects, the journal under systemd. StandardErrorAside, made before
// the door moves any descriptor, keeps a close-on-exec copy of descriptor 2 unless 2 is the same
// open file as one of the caller's line descriptors given (compared by device and inode: a
// pseudo-terminal, a pipe, a socket shared with the caller); Forget drops it later, once the
// line turns out to be on another descriptor that 2 also is. WriteLine writes one line (a line
// end added) with one write, every byte below 32 as '?', so the line never acts on a terminal;
// nothing happens when there is no copy or the write fails. It never changes descriptor 2.
#pragma once

#include <sys/types.h>

#include <span>
#include <string_view>

namespace brellix {

class StandardErrorAside {
 public:
  explicit StandardErrorAside(std::span<const int> line_fds);
  ~StandardErrorAside();
  StandardErrorAside(const StandardErrorAside&) = delete;
  StandardErrorAside& operator=(const StandardErrorAside&) = delete;

  // Drops the copy when descriptor `line_fd` is the same open file as the kept standard error.
  void ForgetIfSameAs(int line_fd);
  void WriteLine(std::string_view line) const;
  bool kept() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  // What standard error is (looked at once): a descriptor on the same device and inode is the
  // same open file.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace brellix
