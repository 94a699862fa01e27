// Files of the door directory that the door keeps or reads besides its three data files: the
// page history and the options file. Another local account may write the door directory, so a
// link planted in a file's place is never followed and only a regular file is used.
//
// OpenForAppend opens `path` for appending, making it with mode 0600 when missing, without
// following a link and without waiting (a FIFO in its place is refused, not waited on); it gives
// the descriptor, or -1 with errno set (ELOOP for a link, EINVAL for anything but a regular
// file). AppendLine writes `line` with one write, so lines of several doors never mix; a file
// that cannot be written loses the line and nothing else happens.
//
// ReadSmallFile reads the regular file at `path`, at most `limit` bytes, likewise without
// following a link: nullopt with `missing` true when there is no such file, nullopt with
// `reason` set when it cannot be read (a link, not a regular file, longer than `limit`).
// ReadInPieces reads a file of any length the same way, handing it to `piece` one read at a time
// (at most 64 KiB each) so nothing holds the whole file, until the end or until `piece` gives
// false: false with `missing` or `reason` set as for ReadSmallFile (a read that fails midway has
// handed over what came before it). What `piece` throws closes the file and passes on.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brellix {

int OpenForAppend(const std::string& path);
void AppendLine(const std::string& path, std::string_view line);
// Writes `line` to the open `fd` with one write (retried only when a signal interrupts it) and
// closes `fd`; what cannot be written is lost.
void WriteLineAndClose(int fd, std::string_view line);

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, bool& missing,
                                         std::string& reason);
bool ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece,
                  bool& missing, std::string& reason);

}  // namespace brellix
