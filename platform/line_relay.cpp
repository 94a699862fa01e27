#include "platform/line_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace brellix {
namespace {

constexpr std::size_t kLabelLimit = 64;

// Everything the relay needs, fixed before the fork: after it only async-signal-safe calls run
// (the door has threads), so no allocation and no time-zone lookup.
struct RelayPlan {
  int read_fd;
  int log_fd;
  long utc_offset;  // seconds east of UTC
  char label[kLabelLimit];
  std::size_t label_size;
};

void Put2(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DD HH:MM:SS" of `seconds` since the epoch (civil-from-days, no library call).
void Stamp(long long seconds, char* out) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = year_of_era + era * 400 + (month <= 2);
  const int y = static_cast<int>(year % 10000);
  Put2(out, y / 100);
  Put2(out + 2, y % 100);
  out[4] = '-';
  Put2(out + 5, month);
  out[7] = '-';
  Put2(out + 8, day);
  out[10] = ' ';
  Put2(out + 11, static_cast<int>(rest / 3600));
  out[13] = ':';
  Put2(out + 14, static_cast<int>(rest / 60 % 60));
  out[16] = ':';
  Put2(out + 17, static_cast<int>(rest % 60));
}

constexpr std::size_t kStampSize = 19;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written loses the line
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Emit(const RelayPlan& plan, const char* line, std::size_t size) {
  char out[kStampSize + kLabelLimit + kLineRelayPiece + 1];
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Stamp(static_cast<long long>(now.tv_sec) + plan.utc_offset, out);
  std::size_t length = kStampSize;
  for (std::size_t i = 0; i < plan.label_size; ++i) out[length++] = plan.label[i];
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    out[length++] = byte < 32 ? '?' : static_cast<char>(byte);
  }
  out[length++] = '\n';
  WriteAll(plan.log_fd, out, length);
}

[[noreturn]] void Relay(const RelayPlan& plan) {
  char line[kLineRelayPiece];
  std::size_t held = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(plan.read_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        Emit(plan, line, held);
        held = 0;
        continue;
      }
      line[held++] = buffer[i];
      if (held == sizeof line) {
        Emit(plan, line, held);
        held = 0;
      }
    }
  }
  if (held > 0) Emit(plan, line, held);
  _exit(0);
}

// In the relay process: a session, signals and descriptors of its own, then the relay.
[[noreturn]] void BecomeRelay(RelayPlan plan) {
  setsid();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo) sigaction(signo, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Moved out of the way, then to 3 and 4, so everything else can be closed.
  const int high_read = fcntl(plan.read_fd, F_DUPFD, 10);
  const int high_log = fcntl(plan.log_fd, F_DUPFD, 10);
  if (high_read < 0 || high_log < 0) _exit(1);
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) _exit(1);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  dup2(high_read, 3);
  dup2(high_log, 4);
  close_range(5, ~0U, 0);
  plan.read_fd = 3;
  plan.log_fd = 4;
  Relay(plan);
}

}  // namespace

int StartLineRelay(int log_fd, std::string_view label) {
  RelayPlan plan{};
  plan.log_fd = log_fd;
  plan.label_size = label.size() < kLabelLimit ? label.size() : kLabelLimit;
  for (std::size_t i = 0; i < plan.label_size; ++i) plan.label[i] = label[i];
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  plan.utc_offset = local.tm_gmtoff;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  plan.read_fd = ends[0];
  const pid_t middle = fork();
  if (middle < 0) {
    const int saved = errno;
    close(ends[0]);
    close(ends[1]);
    errno = saved;
    return -1;
  }
  if (middle == 0) {
    // The relay's parent ends at once, so the relay is init's to reap, never the door's.
    if (fork() == 0) BecomeRelay(plan);
    _exit(0);
  }
  close(ends[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ends[1];
}

}  // namespace brellix
