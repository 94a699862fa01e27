#include "door/serial/stdio_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brellix {
namespace {

bool SameTerminal(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// A descriptor of our own for what `fd` is: a terminal or a pipe opened anew (so O_NONBLOCK
// is ours alone), otherwise (a socket, or where that fails) a duplicate.
int OwnCopy(int fd, int access) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  if (!S_ISSOCK(info.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int reopened = open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reopened >= 0) return reopened;
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

int PointStandardIoAtNull() {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return errno;
  for (int fd = 0; fd <= 2; ++fd) {
    if (dup2(null, fd) < 0) {
      const int error = errno;
      close(null);
      return error;
    }
  }
  if (null > 2) close(null);
  return 0;
}

std::unique_ptr<StdioPort> StdioPort::TakeStandardIo(int& error) {
  const int in = OwnCopy(STDIN_FILENO, O_RDONLY);
  if (in < 0) {
    error = errno;
    return nullptr;
  }
  const int out = OwnCopy(STDOUT_FILENO, O_WRONLY);
  if (out < 0) {
    error = errno;
    close(in);
    return nullptr;
  }
  if ((error = PointStandardIoAtNull()) != 0) {
    close(in);
    close(out);
    return nullptr;
  }
  return std::make_unique<StdioPort>(in, out);
}

StdioPort::StdioPort(int in_fd, int out_fd)
    : StreamPort(TelnetFilter::Mode::kEndOfLineOnly), in_fd_(in_fd), out_fd_(out_fd) {
  SetDescriptors(in_fd, out_fd);
}

StdioPort::~StdioPort() {
  Close();
  close(in_fd_);
  if (out_fd_ != in_fd_) close(out_fd_);
}

int StdioPort::Open(const std::string& /*path*/) {
  if (!saved_.empty()) return 0;
  std::vector<SavedTerminal> found;
  for (int fd : {in_fd_, out_fd_}) {
    if (!isatty(fd)) continue;
    if (!found.empty() && SameTerminal(found.front().fd, fd)) continue;
    SavedTerminal terminal = {fd, {}};
    if (tcgetattr(fd, &terminal.settings) != 0) return errno;
    found.push_back(terminal);
  }
  // Every terminal's settings are saved before any of them changes.
  for (std::size_t i = 0; i < found.size(); ++i) {
    termios raw = found[i].settings;
    cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | IMAXBEL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(found[i].fd, TCSANOW, &raw) != 0) {
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) tcsetattr(found[j].fd, TCSANOW, &found[j].settings);
      return error;
    }
  }
  saved_ = std::move(found);
  return 0;
}

void StdioPort::Close() {
  // Output is written through the terminal's settings at the time of writing, so nothing sent
  // is changed by putting them back at once; a terminal hung up meanwhile keeps nothing anyway.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    tcsetattr(it->fd, TCSANOW, &it->settings);
  }
  saved_.clear();
}

}  // namespace brellix
