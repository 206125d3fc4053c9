/*
 * Checks that wipe_bytes zeroes the spare capacity as well as the live bytes, and leaves the
 * vector's storage in place. Each test fills a buffer, shrinks it and reads back through a pointer
 * taken before the wipe.
 */
#include <gtest/gtest.h>

#include "app/wipe.hpp"

namespace quorlen::app {
namespace {

TEST(WipeBytes, ClearsTheWholeAllocation) {
  struct Case {
    std::size_t length;
    std::size_t capacity;
  };
  for (const Case c : {Case{0, 0}, Case{5, 32}, Case{32, 32}}) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(c.capacity);
    // For {5, 32}, 32 bytes are filled and the size drops to 5, leaving 27 stale bytes past the
    // end.
    buffer.assign(c.capacity, 0xAB);
    buffer.resize(c.length);
    const std::uint8_t* data = buffer.data();
    const std::size_t capacity = buffer.capacity();
    wipe_bytes(buffer);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.data(), data);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
    wipe_bytes(buffer);  // twice is harmless
    EXPECT_EQ(buffer.size(), 0u);
  }
}

TEST(WipeBytes, ClearsAText) {
  std::string secret(40, 's');
  secret.resize(5);
  const char* data = secret.data();
  const std::size_t capacity = secret.capacity();
  wipe_bytes(secret);
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], 0);
}

}  // namespace
}  // namespace quorlen::app
