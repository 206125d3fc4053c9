#pragma once
// HTTP byte ranges ("Range: bytes=…") for the media asset protocol, so video can seek.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorlen::app::assets {

struct WholeFile {};
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};
struct Unsatisfiable {};

using RangeRequest = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// A missing or malformed header asks for the whole file (a server may ignore a Range it
// cannot read); only the first of several ranges is served. A range is clipped to the file
// and then to at most `max_length` bytes, which the Content-Range header then reports.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t file_size,
                         std::uint64_t max_length);

// "bytes first-last/size".
std::string content_range(const ByteRange& range, std::uint64_t file_size);

}  // namespace quorlen::app::assets
