// A BackgroundStarter for tests: keeps what each Start was asked to run, hands out pids 100,
// 101 ..., and lets a test say which have finished and make starts fail.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/background_starter.h"

namespace brellix::testing {

class FakeBackgroundStarter : public BackgroundStarter {
 public:
  struct Started {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
  };

  int Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            pid_t& pid) override {
    if (start_error != 0) return start_error;
    started.push_back({argv, environment});
    pid = next_pid++;
    return 0;
  }
  bool Finished(pid_t pid) override { return finished.count(pid) != 0; }

  std::vector<Started> started;
  std::set<pid_t> finished;
  int start_error = 0;
  pid_t next_pid = 100;
};

}  // namespace brellix::testing
