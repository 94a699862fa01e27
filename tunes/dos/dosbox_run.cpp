#include "tunes/dos/dosbox_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace brellix {
namespace {

namespace fs = std::filesystem;

// 32000 samples a second in blocks of 1024 is 32 ms a block: the disk driver's pace in whole
// milliseconds matches the mixer's exactly.
constexpr int kSampleRate = 32000;
constexpr int kBlockSize = 1024;
// 1024 x 1000 / 32000 = 32 with no remainder. Other values must divide evenly too, or the integer
// division makes the delay too short.
constexpr int kDiskDelayMs = kBlockSize * 1000 / kSampleRate;

// The stream is tested after close, because a full disk may show only when the buffer is flushed.
bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Keeps a missing file (nullopt) apart from an empty one; the check for RC.TXT depends on that.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PC of fixed speed (the player calibrates its unit once, so the speed must not drift after
// that, as DOSBox's automatic cycles would), only the PC speaker for sound, and a mixer buffer
// with room for the odd scheduling delay of a busy machine.
std::string Config(const fs::path& drive, const DosBoxJob& job) {
  std::ostringstream c;
  c << "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=false\n"
    << "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures="
    << (drive.parent_path() / "capture").string() << "\n"
    << "[render]\nframeskip=10\n"
    << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 3000\n"
    << "[mixer]\nnosound=" << (job.sound ? "false" : "true") << "\nrate=" << kSampleRate
    << "\nblocksize=" << kBlockSize << "\nprebuffer=150\n"
    << "[midi]\nmpu401=none\nmididevice=none\n"
    << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
    << "[speaker]\npcspeaker=true\npcrate=" << kSampleRate << "\ntandy=off\ndisney=false\n"
    << "[joystick]\njoysticktype=none\n"
    << "[serial]\nserial1="
    << (job.modem_listen_port > 0 ? "modem listenport:" + std::to_string(job.modem_listen_port)
                                  : std::string("disabled"))
    << "\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    << "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
    << "[autoexec]\nmount c \"" << drive.string() << "\"\n";
  // The image lies beside the directory mounted as C, not in it, so the program does not see it as
  // a file there.
  if (!job.floppy.empty()) {
    c << "imgmount a \"" << (drive.parent_path() / "floppy.img").string() << "\" -t floppy\n";
  }
  c << "c:\nRUN.BAT\n";
  return c.str();
}

// Runs the program, then finds its exit status from the highest level down.
std::string Batch(const DosBoxJob& job) {
  std::ostringstream b;
  b << "@ECHO OFF\r\n";
  for (const std::string& line : job.before) b << line << "\r\n";
  // DOSBox starts its sound as it starts up, while its start-up work holds it back: the mixer
  // runs short and then makes more samples of each emulated moment until it has caught up, so on
  // a busy machine a tone played then sounds a few per cent flat (3.5% seen). A pause before the
  // program lets it settle before anything sounds. It comes after the job's own first commands:
  // a modem's answer (ANSWER.COM) must be there when the caller's call rings.
  if (job.sound) b << "LINGER.COM\r\n";
  b << "PCSTATE.COM > BEFORE.TXT\r\n";
  if (!job.floppy.empty()) b << "A:\r\nC:\\";
  b << job.program;
  if (job.standard_input) b << " < KEY.TXT";
  if (job.capture_output) b << " > OUT.TXT";
  b << "\r\n";
  for (int level = 255; level >= 1; --level) {
    b << "IF ERRORLEVEL " << level << " GOTO S" << level << "\r\n";
  }
  b << "ECHO 0>C:\\RC.TXT\r\nGOTO DONE\r\n";
  for (int level = 255; level >= 1; --level) {
    b << ":S" << level << "\r\nECHO " << level << ">C:\\RC.TXT\r\nGOTO DONE\r\n";
  }
  // Gives DOSBox time to play out the tune's last sound before it leaves.
  b << ":DONE\r\nC:\r\nPCSTATE.COM > AFTER.TXT\r\nSCREEN.COM > SCREEN.TXT\r\n";
  for (const std::string& line : job.after) b << line << "\r\n";
  if (job.sound) b << "LINGER.COM\r\n";
  b << "EXIT\r\n";
  return b.str();
}

// Owns the directory of one run. An empty path means that it could not be made, and then nothing
// is removed.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer of its own.
    std::string pattern = (fs::temp_directory_path() / "brellix-dosbox-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // BRELLIX_KEEP_DOSBOX_RUNS=1 keeps the directory (sound, log, batch) for a look afterwards.
  ~ScratchDirectory() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty() && getenv("BRELLIX_KEEP_DOSBOX_RUNS") == nullptr) {
      fs::remove_all(path_, ignored);
    }
  }
  // Two copies would both remove the same tree.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Starts `argv` with `env` and its output in `log`, and waits for it.
std::optional<int> Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& log) {
  // The pointers refer to the strings of `argv` and `env`, which the caller keeps alive through
  // the call. Both arrays must end in a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the open of descriptor 1: it makes stderr share the log file, and the actions
  // run in the order they were added.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // posix_spawnp returns its error number instead of setting errno; storing it there reports it
    // the same way as a failed waitpid.
    errno = failed;
    return std::nullopt;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // Death by a signal is reported as shells do it: SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string DosBoxPath() { return BRELLIX_DOSBOX; }

// An empty outcome.error means that the run completed, whatever status the program returned. Once
// the spawn has been tried, the log is filled in on failure too.
DosBoxOutcome RunInDosBox(const std::string& dosbox, const DosBoxJob& job) {
  DosBoxOutcome outcome;
  ScratchDirectory scratch;
  if (scratch.path().empty()) {
    outcome.error = std::string("cannot make a scratch directory: ") + std::strerror(errno);
    return outcome;
  }
  const fs::path drive = scratch.path() / "c";
  const fs::path conf = scratch.path() / "dosbox.conf";
  const fs::path sound = scratch.path() / "sound.raw";
  const fs::path log = scratch.path() / "dosbox.log";
  std::error_code error;
  fs::create_directory(drive, error);
  // From here on `written` gathers every step: after the first failure the later writes are
  // skipped, and one error covers them all.
  bool written = !error &&
                 WriteFile(drive / job.program, std::string(job.image.begin(), job.image.end())) &&
                 WriteFile(drive / "RUN.BAT", Batch(job)) && WriteFile(conf, Config(drive, job));
  for (const auto& [name, path] :
       {std::pair{"LINGER.COM", BRELLIX_DOS_LINGER}, std::pair{"PCSTATE.COM", BRELLIX_DOS_PCSTATE},
        std::pair{"SCREEN.COM", BRELLIX_DOS_SCREEN}}) {
    const std::optional<std::string> tool = ReadFile(path);
    written = written && tool && WriteFile(drive / name, *tool);
  }
  if (written && job.standard_input) written = WriteFile(drive / "KEY.TXT", *job.standard_input);
  if (written && !job.floppy.empty()) {
    written =
        WriteFile(scratch.path() / "floppy.img", std::string(job.floppy.begin(), job.floppy.end()));
  }
  // A name ending in "/" makes a directory and one ending in "!" a read-only file, without the
  // mark: "CFG!" becomes CFG. Entries are handled in order, so a directory must come before its
  // files. Naming a directory that already exists counts as a failure, since create_directory then
  // returns false.
  for (const auto& [name, bytes] : job.files) {
    if (!name.empty() && name.back() == '/') {
      written = written && fs::create_directory(drive / name.substr(0, name.size() - 1), error);
      continue;
    }
    const bool read_only = !name.empty() && name.back() == '!';
    const fs::path file = drive / (read_only ? name.substr(0, name.size() - 1) : name);
    written = written && WriteFile(file, bytes);
    if (written && read_only) {
      // Only after the contents are written, as the file could not be opened for writing
      // otherwise.
      fs::permissions(file,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove, error);
      written = !error;
    }
  }
  if (!written) {
    outcome.error = "cannot write the scratch files in " + scratch.path().string();
    return outcome;
  }

  std::vector<std::string> env;
  // Inherited entries that would compete with the settings below are dropped; rfind at position 0
  // is a prefix test.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SDL_", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0) {
      env.push_back(entry);
    }
  }
  env.push_back("HOME=" + scratch.path().string());
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=disk");
  env.push_back("SDL_DISKAUDIOFILE=" + sound.string());
  env.push_back("SDL_DISKAUDIODELAY=" + std::to_string(kDiskDelayMs));

  // At the limit `timeout` sends TERM, and five seconds later KILL if DOSBox is still there.
  const std::vector<std::string> argv = {
      "timeout", "-k", "5", std::to_string(job.time_limit_seconds), dosbox, "-conf", conf.string()};
  const std::optional<int> status = Spawn(argv, env, log);
  const std::string log_text = ReadFile(log).value_or("");
  outcome.log = log_text;
  if (!status) {
    outcome.error = "cannot start " + dosbox + ": " + std::strerror(errno);
    return outcome;
  }
  // 124 is the status `timeout` gives when the limit was reached, 137 when KILL was needed.
  if (*status == 124 || *status == 128 + SIGKILL) {
    outcome.error = "DOSBox did not finish within " + std::to_string(job.time_limit_seconds) +
                    " s; its log:\n" + log_text;
    return outcome;
  }
  // The batch writes this file only after the program returns, so its absence means that DOSBox
  // ended before that point.
  const std::optional<std::string> rc = ReadFile(drive / "RC.TXT");
  if (!rc) {
    outcome.error = "DOSBox (status " + std::to_string(*status) +
                    ") left no exit status; its log:\n" + log_text;
    return outcome;
  }
  outcome.exit_status = std::atoi(rc->c_str());
  outcome.output = ReadFile(drive / "OUT.TXT").value_or("");
  outcome.state_before = ReadFile(drive / "BEFORE.TXT").value_or("");
  outcome.state_after = ReadFile(drive / "AFTER.TXT").value_or("");
  const std::string screen = ReadFile(drive / "SCREEN.TXT").value_or("");
  // 2,000 characters, then one byte each for the cursor's row and column. Any other length leaves
  // the screen empty; row 3 starts at character 240.
  if (screen.size() == 25 * 80 + 2) {
    for (std::size_t row = 0; row < 25; ++row)
      outcome.screen.push_back(screen.substr(row * 80, 80));
    outcome.cursor_row = static_cast<unsigned char>(screen[2000]);
    outcome.cursor_column = static_cast<unsigned char>(screen[2001]);
  }
  const std::string raw = ReadFile(sound).value_or("");
  // Signed 16-bit stereo frames in the machine's byte order.
  for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
    // Keeps the first channel of each frame and drops an incomplete last one: 10 bytes give two
    // samples.
    std::int16_t left = 0;
    std::memcpy(&left, raw.data() + at, sizeof left);
    outcome.sound.push_back(left);
  }
  outcome.sample_rate = kSampleRate;
  // A file the program did not leave is passed on as nullopt, in the order the names were asked
  // for.
  for (const std::string& name : job.bring_back) {
    outcome.files.emplace_back(name, ReadFile(drive / name));
  }
  if (!job.floppy.empty()) {
    const std::string floppy = ReadFile(scratch.path() / "floppy.img").value_or("");
    outcome.floppy.assign(floppy.begin(), floppy.end());
  }
  return outcome;
}

}  // namespace brellix
