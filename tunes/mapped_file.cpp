/*
 * Open measures the file, maps it and closes the descriptor, which the mapping outlives, leaving a
 * pointer and a size for the destructor to unmap.
 */
#include "tunes/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brellix {

std::optional<MappedFile> MappedFile::Open(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap rejects a length of zero, so an empty file gets a null pointer instead.
  if (size == 0) {
    close(fd);
    return MappedFile(nullptr, 0);
  }
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // close may change errno, so the reason mmap gave is saved first.
  const int saved = errno;
  close(fd);
  if (data == MAP_FAILED) {
    error = std::strerror(saved);
    return std::nullopt;
  }
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

// The source is emptied so that only one destructor unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace brellix
