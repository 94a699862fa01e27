// DoorLog: the door's log file, calldoor.log in the door directory, for the doors whose caller
// is on standard I/O or a socket (nobody reads their terminal).
//
// Write appends one line, "YYYY-MM-DD HH:MM:SS node N: TEXT", local time, with a single write
// to a file opened for appending (made with mode 0600 when missing), so the lines of several
// nodes sharing the directory never mix. Bytes below 32 in TEXT are written as '?', so a line
// stays one line whatever a file name or reason holds. A log that cannot be written loses the
// line; nothing else happens.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

inline constexpr const char* kDoorLogName = "calldoor.log";

class DoorLog {
 public:
  DoorLog(std::string path, int node) : path_(std::move(path)), node_(node) {}

  void Write(std::string_view text) const;
  const std::string& path() const { return path_; }
  void SetNode(int node) { node_ = node; }

 private:
  std::string path_;
  int node_;
};

}  // namespace brellix
