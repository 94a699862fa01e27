#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace brellix {
namespace {

// Every byte value comes out whole and in order, however the refills cut the file and however
// the reader mixes Peek, Get and Read.
TEST(ByteReader, HandsOutEveryByteInOrderWhateverThePieces) {
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));
  for (std::size_t piece : {1, 7, 256, 4096}) {
    StringReader in(bytes, piece);
    std::string out;
    while (out.size() < bytes.size()) {
      const int peeked = in.Peek();
      ASSERT_NE(peeked, ByteReader::kEnd) << piece;
      ASSERT_EQ(in.Get(), peeked);
      out.push_back(static_cast<char>(peeked));
      char run[100];
      out.append(run, in.Read(run, sizeof run));
    }
    EXPECT_EQ(out, bytes) << piece;
    EXPECT_EQ(in.Peek(), ByteReader::kEnd);
    EXPECT_EQ(in.Get(), ByteReader::kEnd);
  }
}

TEST(ByteReader, ReadsShortOnlyAtTheEndAndNeverPastIt) {
  StringReader in("abcdef", 4);
  char run[16];
  EXPECT_EQ(in.Read(run, 5), 5u);
  EXPECT_EQ(std::string(run, 5), "abcde");
  EXPECT_EQ(in.Read(run, sizeof run), 1u);
  EXPECT_EQ(run[0], 'f');
  EXPECT_EQ(in.Read(run, sizeof run), 0u);
  EXPECT_EQ(StringReader("").Peek(), ByteReader::kEnd);
}

// A reader that stops early has asked for no more than it consumed, rounded up to one piece.
TEST(ByteReader, RefillsOnlyAsBytesAreConsumed) {
  StringReader in(std::string(100, 'x'), 10);
  EXPECT_EQ(in.served(), 0u);
  in.Peek();
  EXPECT_EQ(in.served(), 10u);
  char run[15];
  in.Read(run, sizeof run);
  EXPECT_EQ(in.served(), 20u);
}

}  // namespace
}  // namespace brellix
