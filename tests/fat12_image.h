// A 1.44 MB FAT12 disk image for the DOS tests, and a reader of the files on it afterwards.
//
// The tests need what a folder mounted in DOSBox cannot show: DOS file attributes (a read-only
// PAGE.DAT). MakeFloppy lays the files out one after another in the root directory with the
// attributes given; FloppyFile finds a root-directory file by its 8.3 name (upper case, as DOS
// writes it) and gives its bytes, following its cluster chain; FloppyNames lists the root
// directory. Nothing else of FAT is supported (no folders, no long names).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brellix::e2e {

struct FloppyEntry {
  std::string name;  // "PAGE.DAT"
  std::string bytes;
  std::uint8_t attributes = 0x20;  // archive; 0x21 is read-only too
};

namespace fat12 {

constexpr std::size_t kSector = 512;
constexpr std::size_t kSectors = 2880;
constexpr std::size_t kFatStart = 1;
constexpr std::size_t kFatSectors = 9;
constexpr std::size_t kRootStart = kFatStart + 2 * kFatSectors;
constexpr std::size_t kRootEntries = 224;
constexpr std::size_t kDataStart = kRootStart + kRootEntries * 32 / kSector;

inline void Put16(std::vector<std::uint8_t>& image, std::size_t at, unsigned value) {
  image[at] = static_cast<std::uint8_t>(value & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline unsigned Get16(const std::vector<std::uint8_t>& image, std::size_t at) {
  return image[at] | (image[at + 1] << 8);
}

inline void SetCluster(std::vector<std::uint8_t>& image, unsigned cluster, unsigned value) {
  for (std::size_t fat = 0; fat < 2; ++fat) {
    const std::size_t at = (kFatStart + fat * kFatSectors) * kSector + cluster * 3 / 2;
    unsigned pair = Get16(image, at);
    pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
    Put16(image, at, pair);
  }
}

inline unsigned NextCluster(const std::vector<std::uint8_t>& image, unsigned cluster) {
  const unsigned pair = Get16(image, kFatStart * kSector + cluster * 3 / 2);
  return (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
}

// "PAGE.DAT" as the 11 bytes of a directory entry: "PAGE    DAT".
inline std::string EntryName(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

}  // namespace fat12

inline std::vector<std::uint8_t> MakeFloppy(const std::vector<FloppyEntry>& files) {
  using namespace fat12;
  std::vector<std::uint8_t> image(kSectors * kSector, 0);
  const std::uint8_t boot[] = {0xEB, 0x3C, 0x90, 'B', 'R', 'E', 'L', 'L', 'I', 'X', ' ', ' '};
  std::copy(std::begin(boot), std::end(boot), image.begin());
  Put16(image, 11, kSector);
  image[13] = 1;  // sectors per cluster
  Put16(image, 14, kFatStart);
  image[16] = 2;  // FATs
  Put16(image, 17, kRootEntries);
  Put16(image, 19, kSectors);
  image[21] = 0xF0;
  Put16(image, 22, kFatSectors);
  Put16(image, 24, 18);  // sectors per track
  Put16(image, 26, 2);   // heads
  image[38] = 0x29;
  const std::string tail = "NO NAME    FAT12   ";
  std::copy(tail.begin(), tail.end(), image.begin() + 43);
  image[510] = 0x55;
  image[511] = 0xAA;
  SetCluster(image, 0, 0xFF0);
  SetCluster(image, 1, 0xFFF);

  unsigned cluster = 2;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FloppyEntry& file = files[i];
    const std::size_t entry = kRootStart * kSector + i * 32;
    const std::string name = EntryName(file.name);
    std::copy(name.begin(), name.end(), image.begin() + entry);
    image[entry + 11] = file.attributes;
    const std::size_t clusters = (file.bytes.size() + kSector - 1) / kSector;
    Put16(image, entry + 26, clusters == 0 ? 0 : cluster);
    Put16(image, entry + 28, file.bytes.size() & 0xFFFF);
    Put16(image, entry + 30, file.bytes.size() >> 16);
    for (std::size_t c = 0; c < clusters; ++c) {
      SetCluster(image, cluster, c + 1 == clusters ? 0xFFF : cluster + 1);
      const std::size_t from = c * kSector;
      const std::size_t count = std::min(kSector, file.bytes.size() - from);
      std::copy_n(file.bytes.begin() + from, count,
                  image.begin() + (kDataStart + cluster - 2) * kSector);
      ++cluster;
    }
  }
  return image;
}

// The names in the root directory ("PAGE.DAT"), deleted entries left out.
inline std::vector<std::string> FloppyNames(const std::vector<std::uint8_t>& image) {
  using namespace fat12;
  std::vector<std::string> names;
  if (image.size() != kSectors * kSector) return names;
  for (std::size_t i = 0; i < kRootEntries; ++i) {
    const std::size_t entry = kRootStart * kSector + i * 32;
    if (image[entry] == 0) break;
    if (image[entry] == 0xE5 || (image[entry + 11] & 0x08) != 0) continue;
    std::string base(image.begin() + entry, image.begin() + entry + 8);
    std::string extension(image.begin() + entry + 8, image.begin() + entry + 11);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!extension.empty() && extension.back() == ' ') extension.pop_back();
    names.push_back(extension.empty() ? base : base + "." + extension);
  }
  return names;
}

inline std::optional<std::string> FloppyFile(const std::vector<std::uint8_t>& image,
                                             const std::string& name) {
  using namespace fat12;
  if (image.size() != kSectors * kSector) return std::nullopt;
  const std::string wanted = EntryName(name);
  for (std::size_t i = 0; i < kRootEntries; ++i) {
    const std::size_t entry = kRootStart * kSector + i * 32;
    if (image[entry] == 0) break;
    if (std::string(image.begin() + entry, image.begin() + entry + 11) != wanted) continue;
    std::size_t size = Get16(image, entry + 28) | (Get16(image, entry + 30) << 16);
    std::string bytes;
    for (unsigned cluster = Get16(image, entry + 26); size > 0 && cluster >= 2 && cluster < 0xFF0;
         cluster = NextCluster(image, cluster)) {
      const std::size_t count = std::min(kSector, size);
      const auto at = image.begin() + (kDataStart + cluster - 2) * kSector;
      bytes.append(at, at + count);
      size -= count;
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace brellix::e2e
