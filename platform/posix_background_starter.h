// PosixBackgroundStarter: a BackgroundStarter over posix_spawn.
//
// The program gets standard input from /dev/null, standard output and error appended to the
// file `output_path` (made, mode 0600, when missing), no other descriptor of the door's, every
// signal at its default and none blocked, and a session of its own, so the caller's terminal
// hanging up does not stop it and it never reads the caller's keys. A program that cannot be
// started (missing, not executable, the output file cannot be opened) gives the errno value.
#pragma once

#include <string>
#include <vector>

#include "platform/background_starter.h"

namespace brellix {

class PosixBackgroundStarter : public BackgroundStarter {
 public:
  explicit PosixBackgroundStarter(std::string output_path) : output_path_(std::move(output_path)) {}

  int Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            pid_t& pid) override;
  bool Finished(pid_t pid) override;

 private:
  std::string output_path_;
};

}  // namespace brellix
