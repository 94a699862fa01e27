/*
 * Keeps a text file for each chat, open from the chat's start until the caller leaves, another
 * chat begins or the object is destroyed. fd_ carries the state: at -1 Write and Close do nothing,
 * so a file that could not be made turns logging off for that chat without an error.
 */
#include "door/chat_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "door/record_text.h"
#include "platform/door_dir_file.h"

namespace brellix {

ChatLog::ChatLog(std::string directory, int node, std::function<bool()> typed_locally, Clock clock)
    : directory_(std::move(directory)),
      node_(node),
      typed_locally_(std::move(typed_locally)),
      clock_(std::move(clock)) {}

ChatLog::~ChatLog() { Close(); }

void ChatLog::InChat(const CallerInfo& caller) {
  // Ends a log still open; with fd_ set, the loop below would make no new file.
  Close();
  const std::string chats = directory_ + "/" + kChatDirectory;
  // The SysOps' group reads the chats where it shares the door directory, nobody else ever.
  const bool shared = RecordFileMode(chats) == 0640;
  // An existing folder is accepted here and keeps its mode; its owner and mode are judged below.
  if (mkdir(chats.c_str(), shared ? 0750 : 0700) != 0 && errno != EEXIST) return;
  const int dir = open(chats.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat folder;
  // Judged through the open descriptor, which openat uses too, so the folder checked is the one
  // written into.
  if (fstat(dir, &folder) != 0 || !TrustedOwner(folder.st_uid, DirectoryOwnerOf(chats)) ||
      (folder.st_mode & S_IWOTH) != 0) {
    close(dir);  // another account's folder, or one every account may change: no log
    return;
  }
  const mode_t mode = shared && (folder.st_mode & S_IXGRP) ? 0640 : 0600;
  const auto now = clock_();
  const std::string stem = LocalTime(now, "%Y%m%d-%H%M%S") + "-node" + std::to_string(node_);
  // O_EXCL refuses a taken name with EEXIST: a second chat in the same second on this node gets
  // "-2". After "-99" the chat is not kept.
  for (int copy = 1; copy < 100 && fd_ < 0; ++copy) {
    const std::string name = stem + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".txt";
    fd_ = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) fchmod(fd_, mode);  // the umask may have taken the group's bit
    if (fd_ < 0 && errno != EEXIST) break;
  }
  close(dir);
  Write(LocalTime(now, "%H:%M:%S") + " chat with " + RecordText(caller.name) + " of " +
        RecordText(caller.location) + " on node " + std::to_string(node_) + ", " +
        LocalTime(now, "%Y-%m-%d"));
}

void ChatLog::ChatTyped(const CallerInfo&, const std::string& line) {
  // Without a function to ask, every line is marked CALLER.
  const bool sysop = typed_locally_ && typed_locally_();
  Write(LocalTime(clock_(), "%H:%M:%S") + (sysop ? " SYSOP: " : " CALLER: ") + RecordText(line));
}

void ChatLog::Leaving(const CallerInfo&, CallEnd) { Close(); }

void ChatLog::Write(const std::string& line) {
  if (fd_ < 0) return;
  const std::string text = line + "\n";
  ssize_t written;
  do {
    written = write(fd_, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
}

void ChatLog::Close() {
  if (fd_ < 0) return;
  // Must come before close. Setting fd_ to -1 afterwards keeps the destructor from ending the same
  // log twice.
  Write(LocalTime(clock_(), "%H:%M:%S") + " chat ended");
  close(fd_);
  fd_ = -1;
}

}  // namespace brellix
