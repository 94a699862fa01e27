/*
 * Runs DoorSockets against real Unix sockets in a scratch directory made for each test and removed
 * after it. A table of cases puts one thing at node 1's name and checks the result, the message
 * and the descriptor flags of a connect. Separate tests cover a path too long for a socket
 * address, the trusted accounts and a directory that is missing. The checks on a directory owned
 * by someone else run only as root.
 */
#include "console/door_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console/console_seat.h"

namespace brellix {
namespace {

using Result = DoorConnection::Result;

// A scratch door directory, its path made as long as asked (sockets beyond 108 bytes included),
// and the listening sockets made in it.
class DoorSocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brellix-sockets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // dir_ may later move down to a subdirectory; top_ stays at the root of the tree, which is
    // what TearDown removes.
    top_ = dir_ = pattern;
  }
  void TearDown() override {
    for (int fd : listeners_) close(fd);
    EXPECT_EQ(std::system(("rm -rf '" + top_ + "'").c_str()), 0);
  }

  // Moves the door directory down until its path is at least `length` bytes.
  void LengthenTo(std::size_t length) {
    // Each level adds 41 bytes, a slash and 40 letters. From the 27-byte scratch path, a length of
    // 200 takes five levels: four give 191, five give 232.
    while (dir_.size() < length) {
      dir_ += "/" + std::string(40, 'd');
      ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }
  }

  // A socket bound at `name` in the directory (through a short relative path), listening with
  // `backlog`, or left with nobody listening when `backlog` is negative.
  void Listen(const std::string& name, int backlog) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Keeps hold of the working directory so that fchdir can return to it after the bind.
    const int here = open(".", O_PATH | O_DIRECTORY);
    // From inside the directory the address needs only the bare name, so bind works even where the
    // full path would not fit sun_path.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name.c_str());
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_EQ(fchdir(here), 0);
    close(here);
    // Checked only after the working directory is restored, so a failed bind does not leave later
    // tests running in a directory that TearDown deletes.
    ASSERT_EQ(bound, 0) << std::strerror(errno);
    if (backlog < 0) {
      // Closing a bound socket does not remove its file, so the name stays with nobody behind it,
      // as after a door that died.
      close(fd);
      return;
    }
    ASSERT_EQ(listen(fd, backlog), 0);
    // Kept open until TearDown; closing it sooner would turn the live socket into a dead one.
    listeners_.push_back(fd);
  }

  std::string top_;
  std::string dir_;
  std::vector<int> listeners_;
};

// One case: `make` prepares the directory before it is opened, and a connect to node 1 must then
// give `result` and a message containing `why`.
struct AtTheName {
  const char* name;
  std::function<void(DoorSocketsTest&, const std::string& dir)> make;
  Result result;
  const char* why;  // a part of the line said, "" for none
};

class WhatIsThere : public DoorSocketsTest, public ::testing::WithParamInterface<AtTheName> {
 public:
  void Make() { GetParam().make(*this, dir_); }
  using DoorSocketsTest::Listen;
};

// Lets GoogleTest name the case in its output instead of dumping the struct's bytes.
void PrintTo(const AtTheName& c, std::ostream* os) { *os << c.name; }

TEST_P(WhatIsThere, GivesTheConnectionOnlyForALiveTrustedSocketAndNeverWaits) {
  const AtTheName& c = GetParam();
  Make();
  // A failed ASSERT inside `make` leaves only that lambda, so the test has to stop here itself.
  if (HasFatalFailure()) return;
  const DoorSockets sockets(dir_);
  ASSERT_TRUE(sockets.ok()) << sockets.error();
  const DoorConnection connection = sockets.Connect(1);
  EXPECT_EQ(connection.result, c.result) << connection.why;
  // An empty `why` is found in any string, so those cases do not check the message.
  EXPECT_NE(connection.why.find(c.why), std::string::npos) << connection.why;
  if (c.result == Result::kConnected) {
    ASSERT_GE(connection.fd, 0);
    EXPECT_TRUE(fcntl(connection.fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(connection.fd, F_GETFD) & FD_CLOEXEC);
    close(connection.fd);
  } else {
    EXPECT_EQ(connection.fd, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, WhatIsThere,
    ::testing::Values(
        AtTheName{"Nothing", [](DoorSocketsTest&, const std::string&) {}, Result::kNoDoor, ""},
        AtTheName{"ADeadDoorsSocket",
                  [](DoorSocketsTest& t, const std::string&) {
                    static_cast<WhatIsThere&>(t).Listen("calldoor-node1.sock", -1);
                  },
                  Result::kNoDoor, ""},
        AtTheName{"ALiveDoor",
                  [](DoorSocketsTest& t, const std::string&) {
                    static_cast<WhatIsThere&>(t).Listen("calldoor-node1.sock", 8);
                  },
                  Result::kConnected, ""},
        AtTheName{"ASocketWhoseQueueIsFull",
                  [](DoorSocketsTest& t, const std::string& dir) {
                    // Linux refuses a connection only once the queue holds more than the backlog,
                    // so with 0 the first connect is queued and the second gets EAGAIN.
                    static_cast<WhatIsThere&>(t).Listen("calldoor-node1.sock", 0);
                    // One connection never accepted fills a queue of none.
                    const DoorConnection filler = DoorSockets(dir).Connect(1);
                    ASSERT_EQ(filler.result, Result::kConnected);
                  },
                  Result::kBusy, "takes no connection (its queue is full)"},
        AtTheName{"ALinkToALiveSocket",
                  [](DoorSocketsTest& t, const std::string& dir) {
                    static_cast<WhatIsThere&>(t).Listen("elsewhere.sock", 8);
                    // The target is relative to the link's own directory and a live socket listens
                    // there, so following the link would connect; only the check on the name
                    // itself can refuse it.
                    ASSERT_EQ(symlink("elsewhere.sock", (dir + "/calldoor-node1.sock").c_str()), 0);
                  },
                  Result::kRefused, "calldoor-node1.sock is a link: not trusted, nothing sent"},
        AtTheName{"AFile",
                  [](DoorSocketsTest&, const std::string& dir) {
                    close(open((dir + "/calldoor-node1.sock").c_str(), O_CREAT | O_WRONLY, 0600));
                  },
                  Result::kRefused, "calldoor-node1.sock is not a socket"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorSocketsTest, ADirectoryOfAnyLengthIsListedAndReached) {
  LengthenTo(200);
  // Makes sure the path really is too long for a socket address; otherwise the test would pass
  // without trying the route through the descriptor.
  ASSERT_GT(ConsoleSocketPath(dir_, 12).size(), sizeof(sockaddr_un::sun_path));
  Listen("calldoor-node12.sock", 8);
  Listen("calldoor-node3.sock", 8);
  Listen("calldoor-node.sock", 8);  // no node number: not a console socket
  const DoorSockets sockets(dir_);
  std::string error;
  // The order is numeric: sorted as text, node12 would come before node3.
  EXPECT_EQ(sockets.Nodes(&error), (std::vector<int>{3, 12}));
  EXPECT_EQ(error, "");
  const DoorConnection connection = sockets.Connect(12);
  EXPECT_EQ(connection.result, Result::kConnected) << connection.why;
  if (connection.fd >= 0) close(connection.fd);
}

TEST_F(DoorSocketsTest, TrustsThisAccountRootAndTheDirectorysOwnerOnly) {
  const DoorSockets sockets(dir_);
  EXPECT_EQ(sockets.owner(), geteuid());
  EXPECT_TRUE(sockets.Trusted(geteuid()));
  EXPECT_TRUE(sockets.Trusted(0));
  EXPECT_FALSE(sockets.Trusted(geteuid() + 4242));
  // Giving a directory to another user needs root, so other accounts skip this part.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir_.c_str(), 4243, 4243), 0);
    // The owner is read at construction, so the change of owner needs a new object to be seen.
    const DoorSockets owned(dir_);
    EXPECT_TRUE(owned.Trusted(4243)) << "the directory's owner";
    EXPECT_FALSE(owned.Trusted(4242));
    EXPECT_NE(owned.NotTrusted(7, 4242).find("node 7: the console socket is held by 4242 (uid "
                                             "4242), not by this account, root or the door "
                                             "directory's owner (4243): not trusted"),
              std::string::npos)
        << owned.NotTrusted(7, 4242);
  }
}

TEST_F(DoorSocketsTest, ADirectoryThatIsNotThereSaysSoAndReachesNothing) {
  const DoorSockets sockets(dir_ + "/gone");
  EXPECT_FALSE(sockets.ok());
  EXPECT_NE(sockets.error().find("gone: No such file or directory"), std::string::npos);
  std::string error;
  EXPECT_TRUE(sockets.Nodes(&error).empty());
  EXPECT_NE(error, "");
  // kRefused rather than kNoDoor: a directory that cannot be opened must not look like a node with
  // no door.
  EXPECT_EQ(sockets.Connect(1).result, Result::kRefused);
}

}  // namespace
}  // namespace brellix
