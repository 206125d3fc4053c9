#include "dovrin/node_error.hpp"

#include "records/auth.hpp"

namespace quorlen::dovrin {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (`complete` true), or
// of its longest prefix that could still begin one (`complete` false, at least 1).
std::size_t sequence_length(std::string_view bytes, bool& complete) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  complete = true;
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    complete = false;
    return 1;
  }
  std::size_t i = 1;
  for (; i < length && i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) break;
  }
  complete = i == length;
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    bool complete = false;
    const std::size_t length = sequence_length(bytes, complete);
    // One replacement character per maximal ill-formed prefix.
    if (complete) {
      out.append(bytes.substr(0, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string storage_node_error_text(std::uint16_t status, std::string_view body) {
  auto error = records::decode_reply<records::ErrorResponse>(utf8_lossy(body));
  if (error) return error->error;
  return "Dovrin request failed (" + std::to_string(status) + ").";
}

}  // namespace quorlen::dovrin
