#include "platform/case_insensitive_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/path_parts.h"

namespace brellix {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that matches `name` ignoring case, or "" when none does.
std::string FindEntry(const std::string& directory, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()),
                                          closedir);
  if (!dir) return {};
  while (dirent* entry = readdir(dir.get())) {
    if (EqualIgnoringCase(entry->d_name, name)) return entry->d_name;
  }
  return {};
}

}  // namespace

std::string ResolveCaseInsensitive(const std::string& path) {
  std::string resolved;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + start, end - start);
    bool last = end == path.size();
    if (component.empty() || component == "." || component == "..") {
      resolved.append(component);
    } else {
      std::string directory = resolved;
      std::string candidate = resolved + std::string(component);
      if (!Exists(candidate)) {
        std::string upper(component);
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        std::string match = upper != component && Exists(resolved + upper)
                                ? upper
                                : FindEntry(directory, component);
        if (match.empty()) return resolved + path.substr(start);
        candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (last) break;
    resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string OtherSpelling(const std::string& resolved) {
  const std::string directory = DirectoryOf(resolved);
  const std::string_view name = LastComponent(resolved);
  if (name.empty() || name == "." || name == "..") return {};
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return {};
  while (dirent* entry = readdir(dir.get())) {
    if (EqualIgnoringCase(entry->d_name, name) && name != entry->d_name) return entry->d_name;
  }
  return {};
}

}  // namespace brellix
