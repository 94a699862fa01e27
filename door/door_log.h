// DoorLog: the door's log file, calldoor.log in the door directory, for the doors whose caller
// is on standard I/O or a socket (nobody reads their terminal).
//
// Write appends one line, "YYYY-MM-DD HH:MM:SS node N: TEXT", local time, with a single write
// to a file opened for appending (made when missing with mode 0640, or 0600 where the door
// directory's group is not the door's or may not enter it), so the lines of several
// nodes sharing the directory never mix. Bytes below 32 in TEXT are written as '?', so a line
// stays one line whatever a file name or reason holds. A log that cannot be written loses the
// line; nothing else happens.
//
// Another account may be able to write the door directory, so the log is opened only as a
// regular file of one name: never through a symbolic link (O_NOFOLLOW), never waiting on a FIFO
// or a device (O_NONBLOCK, then fstat), and a hard link to some other file is refused too, as
// is a log another account owns (platform/door_dir_file.h: its lines would go to that account).
// Open
// gives such a descriptor (close-on-exec, the caller's to close), or -1. OpenForProgram gives the
// write end of a line relay (line_relay.h) into it for a program's output, so the page command's
// lines carry the time and node like the door's own; -1 when the log is refused. Check tells,
// without making the log, why an existing one is skipped ("" when it is missing or usable), for the
// one line the door shows on its console.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

inline constexpr const char* kDoorLogName = "calldoor.log";

class DoorLog {
 public:
  DoorLog(std::string path, int node) : path_(std::move(path)), node_(node) {}

  void Write(std::string_view text) const;
  int Open() const;
  int OpenForProgram() const;
  std::string Check() const;
  // What a line of node `node` starts with after its time: " node N: ".
  static std::string Label(int node);

  const std::string& path() const { return path_; }
  void SetNode(int node) { node_ = node; }

 private:
  std::string path_;
  int node_;
};

}  // namespace brellix
