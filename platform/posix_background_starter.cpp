/*
 * Starts a program in a session of its own with fresh signal settings and descriptors, and keeps
 * track of whether it still runs. Start prepares arguments, environment and spawn settings; Reap
 * then gives the child a detached thread that waits for it and sets a shared flag. Finished reads
 * that flag and forgets the pid.
 */
#include "platform/posix_background_starter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace brellix {
namespace {

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

int PosixBackgroundStarter::Start(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment, pid_t& pid) {
  if (argv.empty()) return EINVAL;
  std::vector<std::string> strings = argv;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& entry : environment) {
      // An inherited variable gives way to an entry of the same name, so the child does not see
      // both.
      if (NameOf(*e) == NameOf(entry)) replaced = true;
    }
    if (!replaced) env_strings.emplace_back(*e);
  }
  env_strings.insert(env_strings.end(), environment.begin(), environment.end());
  // These pointers lead into strings and env_strings, which must not change from here until
  // posix_spawn has returned.
  std::vector<char*> args;
  for (std::string& s : strings) args.push_back(s.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order they are added: descriptor 2 copies 1 once that is set, and
  // everything from 3 up is closed last because output may be among it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int output = open_output_ ? open_output_() : -1;
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  // The child has its own copy; if output is a pipe, one kept here would hold it open after the
  // child ends.
  if (output >= 0) close(output);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) Reap(pid);
  return error;
}

void PosixBackgroundStarter::Reap(pid_t pid) {
  // Shared, because the detached thread may still be waiting after this object is gone.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  ended_[pid] = ended;
  // Made with every signal blocked, so end signals still reach the door's own thread.
  sigset_t all;
  sigfillset(&all);
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread([pid, ended] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ended->store(true);
  }).detach();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool PosixBackgroundStarter::Finished(pid_t pid) {
  const auto found = ended_.find(pid);
  if (found == ended_.end()) return true;  // not ours (any more)
  if (!found->second->load()) return false;
  // Forgotten once seen to have ended; asking again gives true through the missing entry.
  ended_.erase(found);
  return true;
}

}  // namespace brellix
