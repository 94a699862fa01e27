// Whole files as bytes, for the tune tools.
//
// ReadWholeFile returns the file's bytes, or nullopt with `error` set to a sentence naming the
// path and the reason. WriteFileAtomically never leaves `path` empty or half written: it writes
// a new file beside it, flushes it to disk and renames it over the old one; on any failure the
// old file (if any) stays as it was, the new one is removed and the reason is returned. An empty
// return means success. `executable` gives the new file mode 0755 instead of 0644.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brellix {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& error);

std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                bool executable);

}  // namespace brellix
