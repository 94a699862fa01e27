#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <streambuf>

#include "platform/case_insensitive_path.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// Reads an open descriptor a piece at a time and closes it when the stream goes.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~DescriptorBuffer() override { close(fd_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      ssize_t got = read(fd_, buffer_.data(), buffer_.size());
      if (got > 0) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
      }
      if (got == 0) return traits_type::eof();
      if (errno == EINTR) {
        ThrowIfEndSignal();
        continue;
      }
      FailRunTime(path_, Reason(errno));
    }
  }

 private:
  int fd_;
  std::string path_;
  std::array<char, 4096> buffer_;
};

class DescriptorStream : public std::istream {
 public:
  DescriptorStream(int fd, std::string path) : std::istream(nullptr), buffer_(fd, std::move(path)) {
    rdbuf(&buffer_);
    exceptions(std::ios::badbit);
  }

 private:
  DescriptorBuffer buffer_;
};

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The new file beside the target: removed on every way out unless it has been renamed.
class NewFile {
 public:
  NewFile(const std::string& given, const std::string& target) : given_(given) {
    std::string directory = DirectoryOf(target);
    std::string base = BaseOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = directory + "/." + base + "." + std::to_string(getpid()) + "." +
              std::to_string(attempt) + ".new";
      fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    int error = errno;
    name_.clear();
    FailRunTime(given_, Reason(error));
  }
  ~NewFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Check(bool ok) {
    if (!ok) FailRunTime(given_, Reason(errno));
  }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = ENOSPC;
      Check(written > 0);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void Commit(const std::string& target, const struct stat* old) {
    if (old != nullptr) Check(fchmod(fd_, old->st_mode & 07777) == 0);
    Check(fsync(fd_) == 0);
    int fd = fd_;
    fd_ = -1;
    Check(close(fd) == 0);
    Check(rename(name_.c_str(), target.c_str()) == 0);
    name_.clear();
    // The rename itself reaches the disk with the directory; a failure here loses nothing.
    int directory = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
  }

 private:
  std::string given_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<std::istream> PosixFiles::OpenRead(const std::string& path) {
  std::string resolved = ResolveCaseInsensitive(path);
  int fd;
  do {
    fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailRunTime(path, Reason(errno));
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    FailRunTime(path, Reason(error));
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    FailRunTime(path, "is a directory");
  }
  return std::make_unique<DescriptorStream>(fd, path);
}

void PosixFiles::Replace(const std::string& path, std::string_view bytes) {
  std::string target = ResolveCaseInsensitive(path);
  struct stat old;
  bool exists = lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) FailRunTime(path, Reason(errno));
  if (exists && S_ISLNK(old.st_mode)) {
    char real[PATH_MAX];
    if (realpath(target.c_str(), real) != nullptr) {
      target = real;
      if (stat(target.c_str(), &old) != 0) FailRunTime(path, Reason(errno));
    } else {
      exists = false;  // A dangling link: the new file takes the link's place.
    }
  }
  if (exists && S_ISDIR(old.st_mode)) FailRunTime(path, "is a directory");
  if (exists && !S_ISREG(old.st_mode)) FailRunTime(path, "not a regular file");
  if (exists && (old.st_mode & 0222) == 0) FailRunTime(path, "read-only file");

  NewFile file(path, target);
  file.Write(bytes);
  file.Commit(target, exists ? &old : nullptr);
}

}  // namespace brellix
