/*
 * Serves bytes from one buffer that the subclass refills: next_ and end_ bound its unread part,
 * and Fill runs only when they meet.
 */
#include "platform/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace brellix {

std::size_t ByteReader::Read(char* to, std::size_t count) {
  std::size_t taken = 0;
  while (taken < count) {
    if (next_ == end_ && !Fill()) break;
    const std::size_t run = std::min(count - taken, static_cast<std::size_t>(end_ - next_));
    std::memcpy(to + taken, next_, run);
    next_ += run;
    taken += run;
  }
  return taken;
}

bool ByteReader::Fill() {
  if (ended_) return false;
  const std::size_t got = Refill(buffer_.data(), buffer_.size());
  if (got == 0) {
    ended_ = true;
    return false;
  }
  next_ = buffer_.data();
  // The min keeps end_ inside the buffer even if Refill reports more than its room.
  end_ = next_ + std::min(got, buffer_.size());
  return true;
}

// A `piece` of 0 becomes 1, since a refill with no room would return 0 and read as the end.
StringReader::StringReader(std::string_view bytes, std::size_t piece)
    : ByteReader(std::span<char>(buffer_, std::clamp<std::size_t>(piece, 1, kLargestPiece))),
      bytes_(bytes) {}

std::size_t StringReader::Refill(char* to, std::size_t room) {
  const std::size_t run = std::min(room, bytes_.size() - served_);
  std::memcpy(to, bytes_.data() + served_, run);
  served_ += run;
  return run;
}

}  // namespace brellix
