#pragma once
// Zeroes secret buffers (tokens, passwords, proofs, phrases) before they go back to the
// allocator, so no copy stays behind in freed heap memory.
#include <cstdint>
#include <string>
#include <vector>

namespace quorlen::app {

// After the call the buffer is empty, keeps its capacity and every byte of its allocation
// is zero. Each byte is written with its own volatile store so the optimiser cannot drop
// the writes although the buffer is usually freed right after.
void wipe_bytes(std::string& buffer) noexcept;
void wipe_bytes(std::vector<std::uint8_t>& buffer) noexcept;
void wipe_memory(void* data, std::size_t size) noexcept;

// Owns a secret text and wipes it when it goes out of scope.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  const std::string& str() const { return text_; }
  std::string& mutable_str() { return text_; }
  bool empty() const { return text_.empty(); }
  void wipe() noexcept { wipe_bytes(text_); }

 private:
  std::string text_;
};

}  // namespace quorlen::app
