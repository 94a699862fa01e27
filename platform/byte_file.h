// Whole files as bytes, for the tune tools.
//
// ReadWholeFile returns the file's bytes, or nullopt with `error` set to a sentence naming the
// path and the reason; it opens the file as every program opens the door directory's files
// (door_dir_file.h: a FIFO or a device is refused unopened, so a tool never waits on one).
// WriteFileAtomically never leaves `path` empty or half written: it is ReplaceAtomically
// (atomic_replace.h), the writer PAGE.DAT also goes through, so the new file and the directory
// are flushed to disk and a failure leaves the old file (if any) as it was; the reason is
// returned ("cannot write PATH: ..."), an empty return means success. `executable` gives the new
// file mode 0755 instead of 0644.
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
