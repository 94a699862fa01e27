/*
 * Takes one descriptor for a door directory at construction and uses it to list the nodes and to
 * look at and reach their sockets. Connect runs its checks in order: the name's type, the file's
 * owner, the connect itself, then the listener; the first that fails decides the result. A failed
 * open leaves the descriptor at -1, which listing and connecting test first and answer with the
 * stored error.
 */
#include "console/door_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "console/console_protocol.h"
#include "console/console_seat.h"
#include "console/console_socket.h"

namespace brellix {

DoorSockets::DoorSockets(std::string dir) : dir_(std::move(dir)) {
  // An empty `dir` means the current directory. O_PATH needs no read permission on the directory,
  // and the descriptor still serves fstat, fstatat and openat.
  fd_ = open(dir_.empty() ? "." : dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat found;
  if (fd_ >= 0 && fstat(fd_, &found) == 0) {
    owner_ = found.st_uid;
    return;
  }
  error_ = SafeText(dir_) + ": " + std::strerror(errno);
  // The message is made before this, since close may change errno.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

DoorSockets::~DoorSockets() {
  if (fd_ >= 0) close(fd_);
}

std::vector<int> DoorSockets::Nodes(std::string* error) const {
  std::vector<int> nodes;
  if (error != nullptr) error->clear();
  // An O_PATH descriptor cannot be read, so the directory is opened again through it; the new
  // descriptor also starts each listing from the first entry.
  const int listing_fd = fd_ < 0 ? -1 : openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (listing == nullptr) {
    if (error != nullptr) {
      *error =
          fd_ < 0 ? error_ : SafeText(dir_) + ": cannot list the doors: " + std::strerror(errno);
    }
    // fdopendir takes the descriptor over only when it succeeds, and closedir then closes it;
    // after a failure it is still ours.
    if (listing_fd >= 0) close(listing_fd);
    return nodes;
  }
  while (dirent* entry = readdir(listing)) {
    if (std::optional<int> node = ConsoleSocketNodeOf(entry->d_name)) nodes.push_back(*node);
  }
  closedir(listing);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

bool DoorSockets::Trusted(uid_t uid) const {
  return uid == geteuid() || uid == 0 || (fd_ >= 0 && uid == owner_);
}

std::string DoorSockets::NotTrusted(int node, uid_t uid) const {
  return "node " + std::to_string(node) + ": the console socket is held by " +
         SafeText(UserName(uid)) + " (uid " + std::to_string(uid) +
         "), not by this account, root or the door directory's owner (" +
         SafeText(UserName(owner_)) + "): not trusted, nothing sent to it";
}

DoorConnection DoorSockets::Connect(int node) const {
  using Result = DoorConnection::Result;
  const std::string name = ConsoleSocketPath("", node);
  const std::string number = "node " + std::to_string(node) + ": ";
  if (fd_ < 0) return {Result::kRefused, -1, number + error_};
  struct stat found;
  if (fstatat(fd_, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {Result::kNoDoor, -1, ""};
    return {Result::kRefused, -1,
            number + "cannot look at its console socket: " + std::strerror(errno)};
  }
  if (!S_ISSOCK(found.st_mode)) {
    return {Result::kRefused, -1,
            number + name + " is " + (S_ISLNK(found.st_mode) ? "a link" : "not a socket") +
                ": not trusted, nothing sent to it"};
  }
  if (!Trusted(found.st_uid)) return {Result::kRefused, -1, NotTrusted(node, found.st_uid)};

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return {Result::kRefused, -1, number + "cannot make a socket: " + std::strerror(errno)};
  // Through the directory's descriptor, which any path length allows; straight by the path
  // where /proc is not there to do it.
  sockaddr_un address;
  // With fd_ 5 and node 12 the address is /proc/self/fd/5/calldoor-node12.sock, 36 bytes however
  // long dir_ is.
  if (access("/proc/self/fd", X_OK) != 0 ||
      !FillSocketAddress("/proc/self/fd/" + std::to_string(fd_) + "/" + name, address)) {
    if (!FillSocketAddress(ConsoleSocketPath(dir_, node), address)) {
      close(fd);
      return {Result::kRefused, -1, number + "the path of its console socket is too long"};
    }
  }
  int connected;
  do {
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    const int error = errno;
    close(fd);
    // ENOENT means the socket file went away after fstatat; ECONNREFUSED means the file is there
    // with nobody listening.
    if (error == ENOENT || error == ECONNREFUSED) return {Result::kNoDoor, -1, ""};
    if (error == EAGAIN) {
      return {Result::kBusy, -1,
              number + "its console socket takes no connection (its queue is full)"};
    }
    const bool denied = error == EACCES || error == EPERM;
    return {Result::kRefused, -1,
            number + "cannot open its console socket: " + std::strerror(error) +
                (denied ? " (a door run by another account?)" : "")};
  }
  // A file's owner need not be its listener, and the name may lead to another socket by now, so
  // the peer of this very connection is checked too.
  const Peer peer = PeerOf(fd);
  if (!Trusted(peer.uid)) {
    close(fd);
    return {Result::kRefused, -1, NotTrusted(node, peer.uid)};
  }
  return {Result::kConnected, fd, ""};
}

}  // namespace brellix
