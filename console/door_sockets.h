// DoorSockets: a door directory's console sockets as a console reaches them (brellix-console and
// brellix-web), and the one rule for which of them it trusts.
//
// A console trusts a socket only when its listener is one of the trusted accounts: this
// program's own account, root, or the owner of the door directory (the account the BBS runs its
// doors as). Another account that can write the directory may plant a socket there; a console
// must never send it a byte (a key typed there would reach the planter), ring for it or show
// what it sends. Connect() therefore:
//
//   - looks at the name without following it: a link, or anything not a socket, is refused;
//     a socket file owned by an account outside the trusted set is refused before any connect;
//   - connects without blocking: a socket whose listen queue is full gives kBusy at once instead
//     of holding the console (a door that never accepts);
//   - asks the kernel who listens (SO_PEERCRED) and refuses an untrusted listener before a byte
//     is sent.
//
// The directory is opened once (O_PATH) and every socket is reached through that descriptor
// (/proc/self/fd/N/NAME), so a directory path of any length works, though a socket address holds
// only 108 bytes, and the owner checked is the owner of the directory the sockets are in.
// Connected descriptors are non-blocking and close-on-exec; the caller owns them. Nothing here
// blocks, writes or removes anything. Every `why` is a line for the SysOp, named fields passed
// through SafeText.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brellix {

struct DoorConnection {
  enum class Result {
    kConnected,  // `fd` is the connection to a trusted listener
    kNoDoor,     // no socket, or one a dead door left: nobody listens
    kBusy,       // a socket that takes no connection now (its queue is full)
    kRefused,    // not trusted, or it cannot be reached: `why` says which
  };
  Result result = Result::kNoDoor;
  int fd = -1;
  std::string why;
};

class DoorSockets {
 public:
  // Opens the door directory `dir`; when it cannot, error() says why and nothing connects.
  explicit DoorSockets(std::string dir);
  ~DoorSockets();
  DoorSockets(const DoorSockets&) = delete;
  DoorSockets& operator=(const DoorSockets&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  uid_t owner() const { return owner_; }

  // The nodes with a console socket in the directory (live or dead), in order; `error` (when
  // given) gets why the directory cannot be read, or "".
  std::vector<int> Nodes(std::string* error = nullptr) const;
  DoorConnection Connect(int node) const;

  // This account, root, or the directory's owner.
  bool Trusted(uid_t uid) const;
  // The refusal of node `node`'s socket held by `uid`.
  std::string NotTrusted(int node, uid_t uid) const;

 private:
  std::string dir_;
  std::string error_;
  int fd_ = -1;
  uid_t owner_ = 0;
};

}  // namespace brellix
