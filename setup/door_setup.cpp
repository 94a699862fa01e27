/*
 * Turns the command's words into arguments and fills a door directory with links, sample copies
 * and a start script. SetUpDoorDirectory opens the directory as a NewEntries, gives it to the
 * owner if there is one, and then drives a Layout, which compares each name with a listing taken
 * beforehand, makes the entry and prints its line. Trouble before the Layout exists ends the run
 * at once. Trouble with a single entry only clears the Layout's flag, so the remaining entries are
 * still tried and the exit status is decided at the end.
 */
#include "setup/door_setup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/door_dir_file.h"

namespace brellix {
namespace {

// The sample files copied from the examples, and the largest one taken.
constexpr const char* kSamples[] = {"PAGE.DAT",   "CONFIG.DAT",        "DOOR.SYS",
                                    "DOOR32.SYS", "DOOR32-SOCKET.SYS", "calldoor.conf"};
constexpr std::size_t kSampleLimit = 1 << 20;

// WWIV's chain command field takes 79 characters and WWIV starts a chain in its own directory:
// wwiv-chain %H %E %N runs the door there, on the caller's socket.
constexpr const char* kWwivChain =
    "#!/bin/sh\n"
    "# WWIV chain: DIR/wwiv-chain %H %E %N (the socket handle, the DOOR32.SYS path, the "
    "instance).\n"
    "here=$(dirname \"$(readlink -f \"$0\")\")\n"
    "exec \"$here/calldoor\" --dir \"$here\" --socket \"$1\" --door32 \"$2\" --node \"$3\"\n";

// The cast to unsigned char matters because toupper is undefined for negative values, which a
// plain char holds for bytes above 127 where it is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// True when `names` holds `name` in any letter case: the door would find that one.
bool Present(const std::vector<std::string>& names, const std::string& name) {
  const std::string wanted = Upper(name);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& entry) { return Upper(entry) == wanted; });
}

// The executable regular files in `dir` (links followed: the programs are the installed ones),
// sorted.
std::vector<std::string> Programs(const std::string& dir) {
  std::vector<std::string> programs;
  DIR* listing = opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without programs, and the
  // layout goes on without links.
  if (listing == nullptr) return programs;
  while (const dirent* entry = readdir(listing)) {
    const std::string path = dir + "/" + entry->d_name;
    struct stat info = {};
    // The dot test also drops "." and "..". The regular file test is needed beside X_OK because
    // directories normally carry execute permission too.
    if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(path.c_str(), X_OK) == 0) {
      programs.push_back(entry->d_name);
    }
  }
  closedir(listing);
  // readdir gives entries in no fixed order; sorting makes the printed lines the same from run to
  // run.
  std::sort(programs.begin(), programs.end());
  return programs;
}

// One directory's layout: the lines and the status as the entries are made.
class Layout {
 public:
  // The names are read once, here, and entries made later are not added, so build a Layout just
  // before using it. The directory, request and streams are kept by reference and must outlive it.
  Layout(NewEntries& dir, std::string shown, const SetupRequest& request, std::ostream& out,
         std::ostream& err)
      : dir_(dir),
        shown_(std::move(shown)),
        names_(dir.Names()),
        request_(request),
        out_(out),
        err_(err) {}

  bool ok() const { return ok_; }

  // False (and the line "kept") when the name is there in any letter case.
  bool Missing(const std::string& name) {
    // With config.dat in the directory, CONFIG.DAT counts as present: both become CONFIG.DAT
    // before they are compared.
    if (!Present(names_, name)) return true;
    out_ << "kept " << shown_ << "/" << name << " (already there)\n";
    return false;
  }

  void Link(const std::string& name, const std::string& target) {
    if (!Missing(name)) return;
    Report(name, dir_.MakeLink(name, target, request_.owner), "linked", " -> " + target);
  }

  void File(const std::string& name, std::string_view bytes, mode_t mode, const char* verb) {
    if (!Missing(name)) return;
    Report(name, dir_.MakeFile(name, bytes, mode, request_.owner), verb, "");
  }

  // A copy of the sample `sample` under `name`.
  void Copy(const std::string& name, const std::string& sample) {
    if (!Missing(name)) return;
    // ReadSmallFile sets missing when the sample is not there and otherwise explains itself in
    // reason; the message below picks between the two.
    bool missing = false;
    std::string reason;
    const std::optional<std::string> bytes =
        ReadSmallFile(request_.examples + "/" + sample, kSampleLimit, missing, reason);
    if (!bytes) {
      err_ << "brellix-setup: " << request_.examples << "/" << sample << ": "
           << (missing ? std::string("No such file or directory") : reason) << "\n";
      // Only this entry is given up. The cleared flag turns the final status into 1 while the
      // caller goes on to the next name.
      ok_ = false;
      return;
    }
    Report(name, dir_.MakeFile(name, *bytes, 0644, request_.owner), "copied", "");
  }

  // For a failure that another Layout has already printed: it changes the status without a second
  // line.
  void MarkFailed() { ok_ = false; }

  void Fail(const std::string& name, int error) {
    err_ << "brellix-setup: " << shown_ << "/" << name << ": " << std::strerror(error) << "\n";
    ok_ = false;
  }

 private:
  // Takes an errno value, 0 for success. EEXIST counts as kept, not as a failure, so it leaves ok_
  // alone; it catches a name that appeared after the listing was taken.
  void Report(const std::string& name, int error, const char* verb, const std::string& tail) {
    if (error == EEXIST) {
      // Made by another account since the directory was read: its entry is left alone.
      out_ << "kept " << shown_ << "/" << name << " (made by someone else meanwhile)\n";
    } else if (error != 0) {
      Fail(name, error);
    } else {
      out_ << verb << " " << shown_ << "/" << name << tail << "\n";
    }
  }

  NewEntries& dir_;
  std::string shown_;
  std::vector<std::string> names_;
  const SetupRequest& request_;
  std::ostream& out_;
  std::ostream& err_;
  bool ok_ = true;
};

}  // namespace

std::optional<SetupArguments> ParseSetupArguments(const std::vector<std::string>& words,
                                                  std::string& error) {
  SetupArguments arguments;
  // This pass looks at every word before any is judged, so "-x -V" asks for the version instead of
  // failing on "-x". It also sees words after "--" and the word after "--owner".
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help") arguments.help = true;
    if (word == "-V" || word == "--version") arguments.version = true;
  }
  if (arguments.help || arguments.version) return arguments;
  std::vector<std::string> dirs;
  // Becomes false at the first "--"; from then on each word is a DIR, even "-door" or a second
  // "--".
  bool options = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options && word == "--") {
      options = false;
    } else if (options && word == "--owner") {
      if (i + 1 == words.size() || words[i + 1].empty()) {
        error = "--owner needs the door's account";
        return std::nullopt;
      }
      // The increment steps over the account, so the loop does not take it for a DIR.
      arguments.owner = words[++i];
    } else if (options && word.starts_with("--owner=")) {
      // "--owner=" is 8 characters long, so "--owner=bbs" leaves "bbs".
      arguments.owner = word.substr(8);
      if (arguments.owner.empty()) {
        error = "--owner needs the door's account";
        return std::nullopt;
      }
    } else if (options && word.starts_with("-") && word != "-") {
      error = "unknown option '" + word + "'";
      return std::nullopt;
    } else {
      // A lone "-" also ends up here and counts as a DIR.
      dirs.push_back(word);
    }
  }
  if (dirs.size() != 1 || dirs[0].empty()) {
    error = dirs.empty() ? "no DIR given" : "one DIR only";
    return std::nullopt;
  }
  arguments.dir = dirs[0];
  return arguments;
}

std::string SetupUsage() {
  return "usage: brellix-setup DIR\n"
         "       brellix-setup --owner ACCOUNT DIR   (as root: DIR and what it makes belong to "
         "ACCOUNT)\n"
         "Makes DIR a ready door directory for the Brellix door: links to the installed programs,\n"
         "the sample files, nodes/line1.sys, a commented calldoor.conf and the start scripts.\n"
         "Nothing already in DIR is overwritten and no link there is followed. Run as root, it\n"
         "needs --owner: the account your BBS runs doors as. See brellix-setup(1).\n";
}

int SetUpDoorDirectory(const SetupRequest& request, std::ostream& out, std::ostream& err) {
  // This has to come before Open, which may already create the directory.
  if (request.as_root && !request.owner) {
    err << "brellix-setup: run as root, it needs the account the BBS runs the door as, which "
           "will own "
        << request.dir << ":\n  brellix-setup --owner ACCOUNT " << request.dir
        << "\n(the package's telnet doors and web console run as brellix)\n";
    return 1;
  }
  int error = 0;
  std::unique_ptr<NewEntries> dir = NewEntries::Open(request.dir, true, error);
  if (dir == nullptr) {
    // ELOOP gets its own words because the system's text for it talks about levels of links, not
    // about DIR itself being one.
    err << "brellix-setup: cannot make the directory " << request.dir << ": "
        << (error == ELOOP ? "it is a symbolic link" : std::strerror(error)) << "\n";
    return 1;
  }
  // Ownership is settled before the first entry, so a directory that cannot be given away gets
  // nothing put in it.
  if (request.owner && (error = dir->Own(*request.owner)) != 0) {
    err << "brellix-setup: cannot give " << request.dir << " to " << request.owner_name << ": "
        << std::strerror(error) << "\n";
    return 1;
  }

  Layout layout(*dir, request.dir, request, out, err);
  for (const std::string& program : Programs(request.programs)) {
    layout.Link(program, request.programs + "/" + program);
  }
  for (const char* sample : kSamples) {
    // calldoor.conf is left out here because it is copied after nodes, below.
    if (std::string_view(sample) != "calldoor.conf") layout.Copy(sample, sample);
  }

  // The drop file of a telnet line without a BBS (the socat and inetd recipes): the caller's
  // details for every call on that line, since nobody writes a DOOR.SYS per call there.
  if (layout.Missing("nodes")) {
    // Reached only when no nodes entry exists in any letter case. An existing one is left entirely
    // alone, and line1.sys is not looked for in it.
    std::unique_ptr<NewEntries> nodes = dir->MakeDirectory("nodes", request.owner, error);
    if (nodes == nullptr) {
      layout.Fail("nodes", error);
    } else {
      // The subdirectory needs a Layout of its own, with its own listing and its own prefix for
      // the printed paths.
      Layout inside(*nodes, request.dir + "/nodes", request, out, err);
      inside.Copy("line1.sys", "DOOR.SYS");
      // The inner Layout has printed its failure and only the flag must be carried over; without
      // this the run would end as ready.
      if (!inside.ok()) layout.MarkFailed();
    }
  }
  layout.Copy("calldoor.conf", "calldoor.conf");
  // The execute bits are needed because WWIV starts this script by its path.
  layout.File("wwiv-chain", kWwivChain, 0755, "wrote");

  // Entries made before a failure stay. A later run reports them as kept and makes just the ones
  // still absent.
  if (!layout.ok()) {
    err << "brellix-setup: " << request.dir << " is not complete (see above)\n";
    return 1;
  }
  out << "\n" << request.dir << " is ready";
  if (request.owner) out << " (it belongs to " << request.owner_name << ")";
  out << ". Still to do:\n"
      << "  - link the caller's line as COM1 there (ln -s /dev/ttyUSB0 " << request.dir
      << "/COM1), or start the door\n"
      << "    with --stdio or --socket under your BBS (man calldoor; WWIV: " << request.dir
      << "/wwiv-chain %H %E %N);\n"
      << "  - adjust CONFIG.DAT: its second item is the path of the drop file your BBS writes;\n"
      << "  - for a telnet line without a BBS, put the caller's details in nodes/line1.sys.\n";
  return 0;
}

}  // namespace brellix
