// The node's console socket in the door directory: made so that only its owner can ever reach
// it, told apart from one a dead door left behind, and its peers identified.
//
// ListenConsoleSocket makes a listening, non-blocking Unix-domain stream socket at `path`, mode
// 0600: bind makes the file under a umask of 0177, so there is never a moment when another user
// could connect (the umask is the process's: only call it while no other thread makes files,
// as a door making its seat at the start). A socket already
// at `path` is tried with a connect: when a door answers (or is too busy to), another door runs
// on this node and nothing is touched; when nobody listens, the socket is a dead door's and is
// replaced. Anything else at `path` (a file, a folder) is never removed. On failure it returns -1
// with the reason in `error` (kAnotherDoorRuns when a door runs there), and nothing of its own is
// left at `path`. `identity` receives the socket file's device and inode, so that
// RemoveConsoleSocket removes only our own file. The probe, the removal of a dead door's socket
// and the bind are one step under the door directory's lock (the lock PAGE.DAT's readers and
// writers take), so two doors started at once on a node with a dead door's socket never both
// run; a lock held elsewhere for over a second ends the program as for PAGE.DAT.
//
// ListenOnFreeNode does the same for the lowest node from 1 to kNodeLimit whose console socket
// is not held by a live door (a dead door's socket is replaced; a node whose name anything else
// holds is passed over), all under one hold of the lock, so doors started at once never pick the
// same node. It sets `node` and returns the listening socket, or -1 with `error`.
//
// Given `held`, both hand the lock they bound under over to it when they succeed, instead of
// letting it go (nullptr where there are no locks): a door that goes on to read and rewrite
// PAGE.DAT keeps the one hold for both.
//
// ConnectConsoleSocket connects a client (blocking, close-on-exec); -1 and errno on failure. Any
// path works: one longer than a socket address holds is reached through its directory
// (/proc/self/fd/N/NAME); ENAMETOOLONG where even that cannot name it.
// PeerOf gives the connected peer's process and user (SO_PEERCRED); PeerAllowed is true for the
// door's own user and root only.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <memory>
#include <string>

#include "platform/files.h"

namespace brellix {

struct SocketIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline constexpr const char* kAnotherDoorRuns = "another door is running on this node";
inline constexpr int kNodeLimit = 999;

int ListenConsoleSocket(const std::string& path, SocketIdentity& identity, std::string& error,
                        std::unique_ptr<FileLock>* held = nullptr);
int ListenOnFreeNode(const std::string& directory, int& node, SocketIdentity& identity,
                     std::string& error, std::unique_ptr<FileLock>* held = nullptr);
void RemoveConsoleSocket(const std::string& path, const SocketIdentity& identity);

int ConnectConsoleSocket(const std::string& path);
// Fills `address` with `path`; false when the path is empty or longer than sun_path holds.
bool FillSocketAddress(const std::string& path, sockaddr_un& address);

struct Peer {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
};
Peer PeerOf(int fd);
bool PeerAllowed(const Peer& peer);
// The user's login name, or the number when it has none.
std::string UserName(uid_t uid);

}  // namespace brellix
