// Starting a program that runs on beside the door, as the page command does.
//
// Start runs `argv` (argv[0] is the program's path, never looked up along PATH) with the door's
// environment plus `environment` ("NAME=VALUE" entries, each replacing the door's own of that
// name), and does not wait for it. It returns 0 and sets `pid`, or an errno value when the
// program cannot be started. Finished tells, without waiting, whether a program started here has
// ended, collecting it when it has; it is true for a pid it does not know.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brellix {

class BackgroundStarter {
 public:
  virtual ~BackgroundStarter() = default;
  virtual int Start(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, pid_t& pid) = 0;
  virtual bool Finished(pid_t pid) = 0;
};

}  // namespace brellix
