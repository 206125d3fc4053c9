// libFuzzer target: the request paths, byte ranges and storage routes that come from the
// page or a node. A served range lies inside the file and within the cap; an accepted
// route is a bare http(s) origin that reads back as itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "app/assets/byte_ranges.hpp"
#include "app/assets/percent_decoding.hpp"
#include "dovrin/route.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen;
  FuzzedDataProvider input(data, size);
  const auto file_size = input.ConsumeIntegral<std::uint64_t>();
  const auto max_length = input.ConsumeIntegralInRange<std::uint64_t>(1, 1ULL << 40);
  const std::string origin = input.ConsumeRandomLengthString(128);
  const std::string text = input.ConsumeRemainingBytesAsString();

  if (app::assets::percent_decode(text).size() > text.size()) std::abort();

  const auto range = app::assets::parse_range(text, file_size, max_length);
  if (const auto* served = std::get_if<app::assets::ByteRange>(&range)) {
    if (served->first > served->last || served->last >= file_size ||
        served->length() > max_length)
      std::abort();
    (void)app::assets::content_range(*served, file_size);
  }

  if (auto bare = dovrin::parse_bare_origin(origin)) {
    if (!bare->starts_with("http://") && !bare->starts_with("https://")) std::abort();
    if (dovrin::parse_bare_origin(*bare) != bare) std::abort();
  }
  if (auto url = dovrin::validate_storage_move_route(origin, text)) {
    if (url->find(dovrin::kStorageMovePrefix) == std::string::npos) std::abort();
  }
  return 0;
}
