// brellix-console: attaches a SysOp's terminal to a running door's console (console_client.h).
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "console/client/console_client.h"
#include "platform/program_end.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
  // Runs before anything here opens a descriptor, since a new one takes the lowest free number and
  // could land on 0, 1 or 2.
  brellix::OpenClosedStandardDescriptors();
  // Leaves out the program name; with argc 0 both ends are argv and the list is empty.
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const brellix::ParsedClientOptions parsed = brellix::ParseClientOptions(words);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "brellix-console: %s (see 'brellix-console --help')\n",
                 parsed.error.c_str());
    return 1;
  }
  if (parsed.options.help) {
    std::fputs(brellix::ClientUsage().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("brellix-console (Brellix) 2.00\n");
    return 0;
  }
  // The error, help and version paths have returned by now, so they keep the default signal
  // handling.
  brellix::InstallEndSignals();
  return brellix::RunMain("brellix-console", [&]() -> int {
    return brellix::RunConsoleClient(parsed.options, STDIN_FILENO, STDOUT_FILENO);
  });
}
