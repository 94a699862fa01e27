// brellix-setup [--owner ACCOUNT] DIR: makes DIR a ready door directory (setup/door_setup.h) from
// the programs installed beside this one: in the package /usr/lib/brellix/tools/brellix-setup
// with the samples in /usr/share/brellix/examples, after `cmake --install` PREFIX/tools with the
// samples in PREFIX/examples.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "setup/door_setup.h"

namespace fs = std::filesystem;

// Exit status 2 means the arguments were wrong, 1 that the installation or the account could not
// be used; past those checks it is whatever SetUpDoorDirectory returns.
int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::string error;
  const std::optional<brellix::SetupArguments> arguments =
      brellix::ParseSetupArguments(words, error);
  if (!arguments) {
    std::cerr << "brellix-setup: " << error << "\n" << brellix::SetupUsage();
    return 2;
  }
  if (arguments->help) {
    std::cout << brellix::SetupUsage();
    return 0;
  }
  if (arguments->version) {
    std::cout << "brellix-setup (Brellix) 2.00\n";
    return 0;
  }

  // The link leads to the running binary however the command was typed, and the error_code form
  // leaves the path empty instead of throwing. Two parents up from
  // /usr/lib/brellix/tools/brellix-setup is /usr/lib/brellix; with no examples directory there,
  // two more parents give /usr and so /usr/share/brellix/examples.
  std::error_code failed;
  const fs::path self = fs::read_symlink("/proc/self/exe", failed);
  const fs::path programs = self.parent_path().parent_path();
  fs::path examples = programs / "examples";
  if (!fs::is_directory(examples, failed)) {
    examples = programs.parent_path().parent_path() / "share/brellix/examples";
  }
  // With an empty self the calldoor path would be relative to the current directory, so that case
  // is refused before access looks.
  if (self.empty() || access((programs / "calldoor").c_str(), X_OK) != 0 ||
      !fs::is_directory(examples, failed)) {
    std::cerr << "brellix-setup: the Brellix programs are not installed in " << programs.string()
              << "\n";
    return 1;
  }

  brellix::SetupRequest request;
  request.dir = arguments->dir;
  request.programs = programs.string();
  request.examples = examples.string();
  request.as_root = geteuid() == 0;
  if (!arguments->owner.empty()) {
    const passwd* account = getpwnam(arguments->owner.c_str());
    if (account == nullptr) {
      std::cerr << "brellix-setup: no account " << arguments->owner << " on this machine\n";
      return 1;
    }
    // Without root, --owner may only name the account that is already running the program.
    if (!request.as_root && account->pw_uid != geteuid()) {
      std::cerr << "brellix-setup: only root can make " << request.dir << " for "
                << arguments->owner << ": run it as root or as " << arguments->owner << "\n";
      return 1;
    }
    // Both ids are copied out here because getpwnam returns static storage that a later lookup may
    // overwrite.
    request.owner = brellix::EntryOwner{account->pw_uid, account->pw_gid};
    request.owner_name = arguments->owner;
  }
  const int status = brellix::SetUpDoorDirectory(request, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
