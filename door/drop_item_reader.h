// Where the door reads the call's drop file items from.
//
// The door reads the drop file at start-up (items 1 to 22) and again at every menu prompt
// (items 1 to 12, so a caller's name changed by the BBS meanwhile shows). ReadDropItems gives
// at least `count` items in DOOR.SYS order, or ends the program through FailRunTime naming the
// file, as ReadItems does. Without a reader of its own the door reads CONFIG.DAT's item 2 with
// ReadItems. DoorSysFile reads a DOOR.SYS at a path of its own (calldoor --drop), through the
// same Files and by the same item rule.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "door/item_files.h"
#include "platform/files.h"

namespace brellix {

class DropItemReader {
 public:
  virtual ~DropItemReader() = default;
  virtual std::vector<std::string> ReadDropItems(std::size_t count) = 0;
};

class DoorSysFile : public DropItemReader {
 public:
  DoorSysFile(Files& files, std::string path) : files_(files), path_(std::move(path)) {}

  std::vector<std::string> ReadDropItems(std::size_t count) override {
    return ReadItems(files_, path_, count);
  }

 private:
  Files& files_;
  std::string path_;
};

}  // namespace brellix
