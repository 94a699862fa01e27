#include "platform/case_insensitive_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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
  // lstat looks at the link itself, so a symbolic link with no target still counts as existing.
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

// `path` cut at its last slash: the directory ("." when there is none, "/" for the root), the
// part up to and including the slash, and the last component.
struct Split {
  std::string directory;
  std::string head;
  std::string name;
};

Split SplitLast(const std::string& path) {
  const std::string_view name = LastComponent(path);
  return {DirectoryOf(path), path.substr(0, path.size() - name.size()), std::string(name)};
}

bool Listable(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

Spellings ResolveWithOtherSpelling(const std::string& path, DirectoryListing& listing) {
  Split split = SplitLast(path);
  if (!Listable(split.name)) {
    std::string resolved = ResolveCaseInsensitive(path);
    std::string other = OtherSpelling(resolved);
    return {std::move(resolved), std::move(other)};
  }
  std::string head = split.head;
  if (split.head.size() > 1) {
    // The directories on the way are looked up as without a listing; only the last one is listed.
    head = ResolveCaseInsensitive(split.head.substr(0, split.head.size() - 1)) + "/";
    split.directory = head.size() == 1 ? "/" : head.substr(0, head.size() - 1);
  }
  const std::vector<std::string>* names = listing.Names(split.directory);
  if (names == nullptr) {
    std::string resolved = ResolveCaseInsensitive(head + split.name);
    std::string other = OtherSpelling(resolved);
    return {std::move(resolved), std::move(other)};
  }
  std::string upper = split.name;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  const std::string* found = nullptr;
  const std::string* first_match = nullptr;
  bool upper_there = false;
  for (const std::string& entry : *names) {
    if (entry == split.name) found = &entry;
    if (entry == upper) upper_there = true;
    if (first_match == nullptr && EqualIgnoringCase(entry, split.name)) first_match = &entry;
  }
  const std::string name = found != nullptr         ? split.name
                           : upper_there            ? upper
                           : first_match != nullptr ? *first_match
                                                    : split.name;
  Spellings spellings{head + name, ""};
  for (const std::string& entry : *names) {
    if (EqualIgnoringCase(entry, name) && entry != name) {
      spellings.other = entry;
      break;
    }
  }
  return spellings;
}

std::string ResolveCaseInsensitive(const std::string& path) {
  std::string resolved;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  // The `<=` lets a trailing slash give one last empty component: "bbs/" ends with start equal to
  // the size and comes out as "BBS/".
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
        // An already upper-case name skips the second lstat, which would only repeat the first.
        std::string match = upper != component && Exists(resolved + upper)
                                ? upper
                                : FindEntry(directory, component);
        // `resolved` already ends in its slash here, so the unmatched component and all that
        // follows are joined on unchanged.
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
