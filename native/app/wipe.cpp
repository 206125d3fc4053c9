/*
 * Zeroes raw memory, strings and byte vectors in place. Both wipe_bytes overloads empty the
 * container, which keeps its storage, then pass wipe_buffer the old length and the capacity.
 */
#include "app/wipe.hpp"

namespace quorlen::app {

namespace {
void wipe_buffer(char* data, std::size_t length, std::size_t capacity) noexcept {
  volatile char* bytes = data;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
  for (std::size_t i = 0; i < capacity; ++i) bytes[i] = 0;
}
}  // namespace

void wipe_memory(void* data, std::size_t size) noexcept {
  if (data == nullptr) return;
  volatile unsigned char* bytes = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void wipe_bytes(std::string& buffer) noexcept {
  // A std::string's allocation holds capacity() bytes plus the terminator.
  const std::size_t length = buffer.size();
  // Shrinking does not reallocate, so data() and capacity() still describe the bytes that held the
  // text.
  buffer.resize(0);
  wipe_buffer(buffer.data(), length, buffer.capacity() + 1);
}

void wipe_bytes(std::vector<std::uint8_t>& buffer) noexcept {
  const std::size_t length = buffer.size();
  const std::size_t capacity = buffer.capacity();
  unsigned char* data = buffer.data();
  buffer.clear();
  // A vector that never allocated may have a null pointer.
  if (data == nullptr) return;
  wipe_buffer(reinterpret_cast<char*>(data), length, capacity);
}

}  // namespace quorlen::app
