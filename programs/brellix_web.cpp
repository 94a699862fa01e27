// brellix-web: the SysOp's web console for the doors of one directory (web/web_console.h).
#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_protocol.h"
#include "web/password_file.h"
#include "web/password_prompt.h"
#include "web/tune_audio.h"
#include "web/web_console.h"
#include "web/web_options.h"

namespace {

// Returns the exit status as well as printing, so a caller can report and leave in one return
// statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "brellix-web: %s\n", text.c_str());
  return 1;
}

// Asks for a password and stores only its hash in dir. The string error serves both steps:
// AskNewPassword fills it when it gives no password, and an empty result from WritePasswordFile
// means success.
int SetPassword(const std::string& dir) {
  std::string error;
  std::optional<std::string> password = brellix::AskNewPassword(error);
  if (!password) return Fail(error);
  std::string hash = brellix::HashPassword(*password);
  // Wiped before the hash is checked, so the clear text is overwritten on the failure path too;
  // sodium_memzero is not optimized away as a plain memset could be.
  sodium_memzero(password->data(), password->size());
  if (hash.empty()) return Fail("cannot hash the password (out of memory?)");
  error = brellix::WritePasswordFile(dir, hash);
  if (!error.empty()) return Fail(error);
  std::fprintf(stderr, "brellix-web: password set in %s\n",
               brellix::SafeText(brellix::PasswordFilePath(dir)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const brellix::ParsedWebOptions parsed = brellix::ParseWebOptions(words);
  if (!parsed.error.empty()) return Fail(parsed.error + " (see 'brellix-web --help')");
  const brellix::WebOptions& options = parsed.options;
  if (options.help) {
    std::fputs(brellix::WebUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("brellix-web (Brellix) 2.00\n");
    return 0;
  }
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. It comes before both the hashing and the console, but after --help and --version,
  // which do not need it.
  if (sodium_init() < 0) return Fail("libsodium cannot start");
  if (options.set_password) return SetPassword(options.dir);

  // Only a warning: the start goes on.
  if (options.insecure_http && options.tls_cert.empty()) {
    std::fprintf(stderr,
                 "brellix-web: --insecure-http: the password and the session cookie cross the "
                 "network in clear\n");
  }
  std::string error;
  std::optional<std::string> hash = brellix::ReadPasswordFile(options.dir, error);
  if (!hash) return Fail(brellix::SafeText(error));
  std::vector<std::string> problems;
  // The values are matched to the members by position, so their order must follow
  // WebConsoleConfig. Building it also fills problems, which is why the loop over them comes
  // after; a page without its sound does not stop the console.
  brellix::WebConsoleConfig config{
      options.dir,         options.address, options.port,
      options.tls_cert,    options.tls_key, options.origin,
      options.trust_proxy, *hash,           brellix::RenderPageSounds(options.dir, problems)};
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "brellix-web: no sound for its page: %s\n",
                 brellix::SafeText(problem).c_str());
  }
  return brellix::RunWebConsole(std::move(config), std::cerr);
}
