/*
 * Hands out random tokens for files and looks them up again. Two maps, token to file and path to
 * token, and a queue in order of issue change together under one mutex, so a path has at most one
 * live token.
 */
#include "media_stream/stream_tokens.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace quorlen::media_stream {

std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without randomness there is no address that only the page knows.
      throw std::runtime_error("The system's random source could not be read.");
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0x3f gives "3f".
    token += kDigits[b >> 4];
    token += kDigits[b & 0x0f];
  }
  return token;
}

std::string StreamTokens::issue(StreamFile file) {
  std::lock_guard lock(mutex_);
  if (const auto known = by_file_.find(file.file); known != by_file_.end()) {
    // The type may differ between two elements of the same bytes; the newest wins.
    by_token_[known->second] = std::move(file);
    // The place in the queue is not renewed.
    return known->second;
  }
  // Drawn before anything is evicted, so a throw leaves the containers as they were.
  std::string token = random_token();
  while (order_.size() >= kLimit) {
    const auto old = by_token_.find(order_.front());
    if (old != by_token_.end()) {
      by_file_.erase(old->second.file);
      by_token_.erase(old);
    }
    order_.pop_front();
  }
  by_file_.emplace(file.file, token);
  by_token_.emplace(token, std::move(file));
  order_.push_back(token);
  return token;
}

std::optional<StreamFile> StreamTokens::find(std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto found = by_token_.find(token);
  if (found == by_token_.end()) return std::nullopt;
  return found->second;
}

}  // namespace quorlen::media_stream
