// A whole file mapped read-only into memory, for a tune program reading its own image.
//
// Open returns nullopt with `error` set to the system's reason when the file cannot be opened,
// read or mapped. The mapping is released with the object. An empty file maps to no bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brellix {

class MappedFile {
 public:
  static std::optional<MappedFile> Open(const std::string& path, std::string& error);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brellix
