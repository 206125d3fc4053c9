// libFuzzer target: the "x-quorlen-" headers and bodies of the chunk commands. Base64url
// and decimals have one spelling each, so what decodes must encode back to the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/header_values.hpp"
#include "pelta/chunk_request.hpp"
#include "workspace/canvas_media_headers.hpp"

// Builds a request of up to eight headers with the remaining input as its body, then runs the
// header readers on each value whatever its name. Names are picked with repetition, so lookups by
// name also meet duplicates.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen;
  FuzzedDataProvider input(data, size);
  static const char* const kNames[] = {
      "x-quorlen-file-name",       "x-quorlen-offset",   "x-quorlen-total",
      "x-quorlen-conversation-id", "x-quorlen-owner-id", "x-quorlen-peer-username",
      "x-quorlen-workspace-id",    "x-quorlen-media-id", "content-type"};
  app::RawBody request;
  const int count = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i)
    request.headers.emplace_back(input.PickValueInArray(kNames),
                                 input.ConsumeRandomLengthString(128));
  // Has to come after the headers are drawn, because it uses up all the input that is left.
  const std::string tail = input.ConsumeRemainingBytesAsString();
  request.bytes.assign(tail.begin(), tail.end());

  for (const auto& [name, value] : request.headers) {
    if (auto decoded = app::decode_base64url_unpadded(value)) {
      if (app::encode_base64url_unpadded(*decoded) != value) std::abort();
    }
    if (auto number = app::parse_decimal_u64(value)) {
      // A leading plus is accepted by the parser, so "+7" must read as 7.
      const std::string digits = value.starts_with('+') ? value.substr(1) : value;
      // std::stoull throws on text without digits or past its range, and nothing catches that
      // here, so accepting such text also ends the run.
      if (std::stoull(digits) != *number) std::abort();
    }
    (void)app::is_header_text(value);
    (void)pelta::text_header(request, name);
    (void)pelta::decimal_header(request, name, "bad number");
    (void)workspace::canvas_media_metadata_from_headers(request, name);
    (void)workspace::canvas_media_base64_header(request, name);
  }
  std::vector<std::uint8_t> storage;
  if (auto bytes = pelta::chunk_bytes(request, storage, "bad body")) {
    // Reading the body may shorten it but must never yield more bytes than arrived.
    if (bytes->size() > request.bytes.size()) std::abort();
  }
  return 0;
}
