/*
 * Looks files up by key in a sorted table and unpacks the brotli stream found there. A request
 * runs from get through find to decompress_brotli, and an unknown key and an undecodable stream
 * both end as an empty optional. AssetTable keeps a reference to its data, so that data must
 * outlive it.
 */
#include "app/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quorlen::app::assets {

namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> result;
  // The packed size is just a starting guess; the vector grows as output arrives.
  result.reserve(stream.size());
  std::uint8_t input[kBufferSize];
  std::uint8_t output[kBufferSize];
  std::size_t consumed = 0;

  std::size_t available_in = 0;
  const std::uint8_t* next_in = input;
  for (;;) {
    // Refills only when the decoder has used up the last chunk, since next_in points into this
    // buffer while bytes remain.
    if (available_in == 0 && consumed < stream.size()) {
      const std::size_t n = std::min(kBufferSize, stream.size() - consumed);
      std::copy_n(stream.data() + consumed, n, input);
      consumed += n;
      available_in = n;
      next_in = input;
    }
    std::size_t available_out = kBufferSize;
    std::uint8_t* next_out = output;
    const BrotliDecoderResult status = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // next_out has moved past the bytes written in this round, so a partly filled buffer adds just
    // those.
    result.insert(result.end(), output, next_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0 || consumed != stream.size()) return std::nullopt;
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Leaves the switch, not the loop: the next round offers an empty output buffer and any
        // unread input stays in place.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

const AssetRecord* AssetTable::find(std::string_view key) const {
  const auto entries = data_.entries;
  // Relies on entries being in byte order. The search stops at the first key not below the wanted
  // one, so equality still has to be checked.
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const AssetRecord& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetRecord* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress_brotli(entry->stream);
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view page_key) const {
  std::vector<std::string_view> hashes(data_.script_hashes.begin(), data_.script_hashes.end());
  for (const auto& page : data_.page_hashes)
    if (page.page_key == page_key)
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

}  // namespace quorlen::app::assets
