// The bytes of an open file, handed out one at a time or in runs as they are consumed.
//
// A ByteReader refills a buffer its subclass owns through Refill(), so a reader that wants only
// the first items of a file never reads the rest. Peek() gives the next byte (0-255) without
// taking it, Get() takes it, Read() takes up to a count; at the end of the file they give kEnd
// (or a short count). Refill() returns how many bytes it put in the buffer, 0 at the end; a
// read error never comes back as an end: the subclass ends the program through FailRunTime,
// naming the file. Once the end is seen, Refill() is not called again.
//
// It is the whole of what the door's file readers need, and all of it: no locales, no formatting,
// no state flags, so the programs that read their files through it carry none of the library's
// stream machinery (the DOS programs cannot, and the Linux door starts faster and smaller).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brellix {

class ByteReader {
 public:
  static constexpr int kEnd = -1;

  virtual ~ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte without taking it, or kEnd.
  int Peek() {
    if (next_ == end_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(*next_);
  }

  // The next byte, taken, or kEnd.
  int Get() {
    const int c = Peek();
    if (c != kEnd) ++next_;
    return c;
  }

  // Takes up to `count` bytes into `to`; fewer only at the end of the file.
  std::size_t Read(char* to, std::size_t count);

 protected:
  // `buffer` is the subclass's own, refilled in place; it must outlive the reader.
  explicit ByteReader(std::span<char> buffer) : buffer_(buffer) {}

  // Puts up to `room` bytes in `to`: the count, 0 at the end of the file.
  virtual std::size_t Refill(char* to, std::size_t room) = 0;

 private:
  bool Fill();

  std::span<char> buffer_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  bool ended_ = false;
};

// A reader over a copy of `bytes`, refilled at most `piece` bytes (1 to 4096) at a time: files
// held in memory.
class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string_view bytes, std::size_t piece = kLargestPiece);

  // How many bytes have been handed out to the reader's buffer so far.
  std::size_t served() const { return served_; }

 private:
  static constexpr std::size_t kLargestPiece = 4096;

  std::size_t Refill(char* to, std::size_t room) override;

  char buffer_[kLargestPiece];
  std::string bytes_;
  std::size_t served_ = 0;
};

}  // namespace brellix
