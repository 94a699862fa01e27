// PosixBackgroundStarter: a BackgroundStarter over posix_spawn.
//
// The program gets standard input from /dev/null, standard output and error on the descriptor
// `open_output` gives for each start (which Start closes; /dev/null when it gives -1), no other
// descriptor of the door's, every
// signal at its default and none blocked, and a session of its own, so the caller's terminal
// hanging up does not stop it and it never reads the caller's keys. A program that cannot be
// started (missing, not executable) gives the errno value. Each program is reaped as soon as it
// ends, by a thread of its own that waits for it (every signal blocked there), so no zombie
// stays until the next Finished; that thread is detached and never holds up the door's end.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/background_starter.h"

namespace brellix {

class PosixBackgroundStarter : public BackgroundStarter {
 public:
  explicit PosixBackgroundStarter(std::function<int()> open_output)
      : open_output_(std::move(open_output)) {}

  int Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            pid_t& pid) override;
  bool Finished(pid_t pid) override;

 private:
  void Reap(pid_t pid);

  std::function<int()> open_output_;
  std::map<pid_t, std::shared_ptr<std::atomic<bool>>> ended_;  // by pid, set once reaped
};

}  // namespace brellix
