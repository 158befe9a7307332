// The LEB128 numbers of gen's streams: every length of number, written one
// after another and read back both where 8 bytes are left and at the end of
// a stream, byte for byte as the plain encoding writes them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "chain/numbers.h"

namespace zorvend {
namespace {

// The plain encoding, a byte at a time.
void plain_put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
}

TEST(Numbers, EveryLengthIsWrittenAndReadAsThePlainEncoding) {
  // The edges of each length, 1 to 5 bytes, and values between them.
  const std::vector<std::uint32_t> values = {
      0,          1,          0x7f,       0x80,       0x3fff,     0x4000,     0x1fffff,
      0x200000,   0xfffffff,  0x10000000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff,
      0x12345678, 0x00abcdef, 0x5555,     0xaa,       0x40,       0x2000};
  // Each value after each other, so that numbers of every length meet at
  // every place a word of 8 bytes can start.
  std::vector<std::uint32_t> stream;
  for (const std::uint32_t a : values) {
    for (const std::uint32_t b : values) {
      stream.push_back(a);
      stream.push_back(b);
    }
  }
  std::vector<std::uint8_t> plain, fast(stream.size() * 5 + 8);
  std::size_t size = 0;
  for (const std::uint32_t v : stream) {
    plain_put(plain, v);
    size += detail::put_number(fast.data() + size, v);
  }
  fast.resize(size);
  ASSERT_EQ(fast, plain);

  const std::uint8_t* p = fast.data();
  const std::uint8_t* const end = p + fast.size();
  for (const std::uint32_t v : stream) {
    ASSERT_NE(p, end);
    EXPECT_EQ(detail::take_number(p, end), v);
  }
  EXPECT_EQ(p, end);
}

}  // namespace
}  // namespace zorvend
