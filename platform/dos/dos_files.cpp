#include "platform/dos/dos_files.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kDirectory = 0x10;
constexpr unsigned kFileNotFound = 2;

// Reads a DOS file 128 bytes at a time and closes it when the reader goes.
class DosFileReader : public ByteReader {
 public:
  DosFileReader(std::uint16_t handle, std::string path)
      : ByteReader(buffer_), handle_(handle), path_(std::move(path)) {}
  ~DosFileReader() override {
    dos::Registers r;
    r.ax = 0x3E00;
    r.bx = handle_;
    dos::Int21(r);
  }

 private:
  std::size_t Refill(char* to, std::size_t room) override {
    dos::Registers r;
    r.ax = 0x3F00;
    r.bx = handle_;
    r.cx = static_cast<std::uint16_t>(room);
    r.dx = dos::Offset(to);
    if (!dos::Int21(r)) FailRunTime(path_, DosErrorText(r.ax));
    return r.ax;
  }

  char buffer_[128];
  std::uint16_t handle_;
  std::string path_;
};

// The attributes of `path`, or the DOS error (2 and 3 when there is nothing of that name).
bool Attributes(const std::string& path, std::uint16_t& attributes, unsigned& error) {
  dos::Registers r;
  r.ax = 0x4300;
  r.dx = dos::Offset(path.c_str());
  if (!dos::Int21(r)) {
    error = r.ax;
    return false;
  }
  attributes = r.cx;
  return true;
}

bool Delete(const std::string& path) {
  dos::Registers r;
  r.ax = 0x4100;
  r.dx = dos::Offset(path.c_str());
  return dos::Int21(r);
}

// True when the drive of `path` has room for a new file of `size` bytes (INT 21h AH=36h). Not
// every DOS reports a full disk through a short write, so the room is checked first.
bool RoomFor(const std::string& path, std::size_t size) {
  dos::Registers r;
  r.ax = 0x3600;
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  r.dx = has_drive ? static_cast<std::uint16_t>((path[0] | 0x20) - 'a' + 1) : 0;
  dos::Int21(r);
  if (r.ax == 0xFFFF) return true;  // no figures: the write itself will tell
  const std::size_t cluster = static_cast<std::size_t>(r.ax) * r.cx;
  if (cluster == 0) return true;
  return static_cast<std::size_t>(r.bx) * cluster >= size;
}

// `path` with the extension `extension`: the new file's name ($$$) and the old one's while it is
// being replaced (BAK).
std::string WithExtension(const std::string& path, const char* extension) {
  std::size_t name = path.find_last_of("\\/:");
  name = name == std::string::npos ? 0 : name + 1;
  const std::size_t dot = path.find('.', name);
  return path.substr(0, dot == std::string::npos ? path.size() : dot) + "." + extension;
}

std::string NewFileFor(const std::string& path) { return WithExtension(path, "$$$"); }

// True when `path` names PAGE.DAT, in any case: the one file the door and the switches replace,
// so the only one whose BAK a cut-short Replace can have left. A BAK of any other name (CONFIG.BAK,
// DOOR.BAK) is an old copy someone kept, never the file's last state.
bool IsReplacedFile(const std::string& path) {
  std::size_t name = path.find_last_of("\\/:");
  name = name == std::string::npos ? 0 : name + 1;
  const std::string_view file = std::string_view(path).substr(name);
  constexpr std::string_view kReplaced = "PAGE.DAT";
  if (file.size() != kReplaced.size()) return false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c =
        file[i] >= 'a' && file[i] <= 'z' ? static_cast<char>(file[i] - 'a' + 'A') : file[i];
    if (c != kReplaced[i]) return false;
  }
  return true;
}
std::string BackupFor(const std::string& path) { return WithExtension(path, "BAK"); }

bool Rename(const std::string& from, const std::string& to) {
  dos::Registers r;
  r.ax = 0x5600;
  r.dx = dos::Offset(from.c_str());
  r.di = dos::Offset(to.c_str());
  return dos::Int21(r);
}

}  // namespace

const char* DosErrorText(unsigned code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 15:
      return "invalid drive";
    case 19:
      return "disk write-protected";
    case 21:
      return "drive not ready";
    default:
      return "DOS error";
  }
}

std::unique_ptr<ByteReader> DosFiles::OpenRead(const std::string& path) {
  std::uint16_t attributes = 0;
  unsigned error = 0;
  if (Attributes(path, attributes, error) && (attributes & kDirectory) != 0) {
    FailRunTime(path, "is a directory");
  }
  dos::Registers r;
  r.ax = 0x3D00;
  r.dx = dos::Offset(path.c_str());
  if (!dos::Int21(r)) {
    const unsigned failure = r.ax;
    // Power lost in the middle of a Replace of PAGE.DAT: the old file is still there under its
    // BAK name.
    const std::string backup = BackupFor(path);
    r = {};
    r.ax = 0x3D00;
    r.dx = dos::Offset(backup.c_str());
    if (failure != kFileNotFound || !IsReplacedFile(path) || !dos::Int21(r)) {
      FailRunTime(path, DosErrorText(failure));
    }
  }
  return std::make_unique<DosFileReader>(r.ax, path);
}

void DosFiles::Replace(const std::string& path, std::string_view bytes) {
  std::uint16_t attributes = 0;
  unsigned error = 0;
  const bool exists = Attributes(path, attributes, error);
  if (!exists && error != kFileNotFound) FailRunTime(path, DosErrorText(error));
  if (exists && (attributes & kDirectory) != 0) FailRunTime(path, "is a directory");
  if (exists && (attributes & kReadOnly) != 0) FailRunTime(path, "read-only file");

  if (!RoomFor(path, bytes.size())) FailRunTime(path, "disk full");

  const std::string fresh = NewFileFor(path);
  dos::Registers r;
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = dos::Offset(fresh.c_str());
  if (!dos::Int21(r)) FailRunTime(path, DosErrorText(r.ax));
  const std::uint16_t handle = r.ax;

  r = {};
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(bytes.size());
  r.dx = dos::Offset(bytes.data());
  const bool wrote = dos::Int21(r);
  const unsigned write_error = wrote ? 0 : r.ax;
  const bool whole = wrote && r.ax == bytes.size();
  r = {};
  r.ax = 0x3E00;
  r.bx = handle;
  const bool closed = dos::Int21(r);
  if (!whole || !closed) {
    Delete(fresh);
    FailRunTime(path, wrote ? "disk full" : DosErrorText(write_error));
  }

  // FAT cannot rename over a file: the old one steps aside as BAK until the new one has its name,
  // so a power cut at any moment leaves one of them for the next reader (OpenRead takes the BAK
  // when the file itself is missing).
  const std::string backup = BackupFor(path);
  if (exists) {
    Delete(backup);  // one an earlier cut left
    if (!Rename(path, backup)) {
      Delete(fresh);
      FailRunTime(path, "cannot be replaced");
    }
  }
  if (!Rename(fresh, path)) {
    if (exists) Rename(backup, path);
    Delete(fresh);
    FailRunTime(path, "cannot be replaced");
  }
  Delete(backup);
  if (exists) {
    r = {};
    r.ax = 0x4301;
    r.cx = attributes;
    r.dx = dos::Offset(path.c_str());
    dos::Int21(r);
  }
}

}  // namespace brellix
