#include "console/console_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_seat.h"
#include "platform/posix_files.h"

namespace brellix {
namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Connects `fd` to the socket at `path`, however long: a path beyond sun_path's 108 bytes is
// reached through its directory, opened, as /proc/self/fd/N/NAME. -1 and errno on failure
// (ENAMETOOLONG where even that cannot name it).
int ConnectTo(int fd, const std::string& path) {
  sockaddr_un address;
  int directory = -1;
  if (!FillSocketAddress(path, address)) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    directory =
        open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return -1;
    const std::string through =
        "/proc/self/fd/" + std::to_string(directory) + "/" + path.substr(slash + 1);
    if (!FillSocketAddress(through, address) || access("/proc/self/fd", F_OK) != 0) {
      close(directory);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  const int saved = errno;
  if (directory >= 0) close(directory);
  errno = saved;
  return result;
}

// Whether a door listens at `path`: a connect that is answered, or refused only for being busy.
// Sets `refused` when the socket is there but nobody listens.
bool DoorListens(const std::string& path, bool& refused) {
  refused = false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  int result = ConnectTo(probe, path);
  int error = result == 0 ? 0 : errno;
  close(probe);
  if (error == ECONNREFUSED) refused = true;
  return error == 0 || error == EAGAIN || error == EINPROGRESS;
}

// Binds the socket at `path`, taking the place of a dead door's, and listens on it; the caller
// holds the directory's lock. The file is made by bind with the umask set to 0177, so it is mode
// 0600 from its first moment (no other thread runs while a door makes its seat). `taken` is set
// when something keeps the name: a live door, or not a socket.
int BindListening(const std::string& path, SocketIdentity& identity, std::string& error,
                  bool& taken) {
  taken = false;
  sockaddr_un address;
  if (!FillSocketAddress(path, address)) {
    error = "path too long for a socket";
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = Reason("cannot make a socket");
    return -1;
  }
  auto fail = [&](const std::string& reason) {
    error = reason;
    close(fd);
    return -1;
  };
  for (int attempt = 0;; ++attempt) {
    const mode_t umask_before = umask(0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    umask(umask_before);
    if (bound == 0) break;
    errno = bind_error;
    if (bind_error != EADDRINUSE || attempt > 0) return fail(Reason("cannot bind"));
    struct stat found;
    if (lstat(path.c_str(), &found) != 0) continue;  // gone meanwhile: try again
    taken = true;
    if (!S_ISSOCK(found.st_mode)) return fail("exists and is not a console socket");
    bool refused = false;
    if (DoorListens(path, refused)) return fail(kAnotherDoorRuns);
    taken = false;
    if (!refused) return fail(Reason("cannot tell whether a door is running on this node"));
    // A dead door's socket: nobody listens, so it goes.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return fail(Reason("cannot remove the old socket"));
  }
  struct stat made;
  if (lstat(path.c_str(), &made) == 0) identity = {made.st_dev, made.st_ino};
  if (listen(fd, 8) != 0) {
    const std::string reason = Reason("cannot listen");
    RemoveConsoleSocket(path, identity);
    identity = {};
    return fail(reason);
  }
  return fd;
}

// The door directory's lock for the socket named `path` (nullptr where there are no locks).
std::unique_ptr<FileLock> LockFor(const std::string& path) {
  return PosixFiles().LockForUpdate(path);
}

}  // namespace

std::optional<int> ConsoleSocketNodeOf(std::string_view name) {
  constexpr std::string_view kHead = "calldoor-node";
  constexpr std::string_view kTail = ".sock";
  if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) ||
      !name.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  int node = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), node);
  if (error != std::errc() || end != digits.data() + digits.size() || node < 1) {
    return std::nullopt;
  }
  return node;
}

std::vector<int> ConsoleSocketNodes(const std::string& directory) {
  std::vector<int> nodes;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return nodes;
  while (dirent* entry = readdir(listing)) {
    if (std::optional<int> node = ConsoleSocketNodeOf(entry->d_name)) nodes.push_back(*node);
  }
  closedir(listing);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::string ConsoleSocketPath(const std::string& directory, int node) {
  std::string name = "calldoor-node" + std::to_string(node) + ".sock";
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

int ListenConsoleSocket(const std::string& path, SocketIdentity& identity, std::string& error,
                        std::unique_ptr<FileLock>* held) {
  auto lock = LockFor(path);
  bool taken = false;
  const int fd = BindListening(path, identity, error, taken);
  if (fd >= 0 && held != nullptr) *held = std::move(lock);
  return fd;
}

int ListenOnFreeNode(const std::string& directory, int& node, SocketIdentity& identity,
                     std::string& error, std::unique_ptr<FileLock>* held) {
  auto lock = LockFor(ConsoleSocketPath(directory, 1));
  for (node = 1; node <= kNodeLimit; ++node) {
    bool taken = false;
    const int fd = BindListening(ConsoleSocketPath(directory, node), identity, error, taken);
    if (fd >= 0 && held != nullptr) *held = std::move(lock);
    if (fd >= 0 || !taken) return fd;
  }
  error = "every node from 1 to " + std::to_string(kNodeLimit) + " is taken";
  return -1;
}

void RemoveConsoleSocket(const std::string& path, const SocketIdentity& identity) {
  struct stat found;
  if (lstat(path.c_str(), &found) != 0) return;
  if (found.st_dev == identity.device && found.st_ino == identity.inode) unlink(path.c_str());
}

bool FillSocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectConsoleSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (ConnectTo(fd, path) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

Peer PeerOf(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return {};
  return {credentials.pid, credentials.uid};
}

bool PeerAllowed(const Peer& peer) { return peer.uid == geteuid() || peer.uid == 0; }

std::string UserName(uid_t uid) {
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace brellix
