/*
 * Turns a Range header into one of three answers: the whole file, one inclusive byte range, or
 * unsatisfiable. Text that cannot be read gives the whole file, while a readable range that covers
 * no byte of the file is unsatisfiable.
 */
#include "app/assets/byte_ranges.hpp"

#include <algorithm>
#include <charconv>

namespace quorlen::app::assets {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" is refused because end
  // falls short. A number too large for 64 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t file_size,
                         std::uint64_t max_length) {
  if (!header) return WholeFile{};
  std::string_view text = trim(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (!text.starts_with(kUnit)) return WholeFile{};
  text.remove_prefix(kUnit.size());
  const std::string_view spec = trim(text.substr(0, text.find(',')));
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));

  ByteRange range;
  if (first_text.empty()) {
    // "-n": the last n bytes.
    const auto suffix = parse_number(last_text);
    if (!suffix) return WholeFile{};
    if (*suffix == 0 || file_size == 0) return Unsatisfiable{};
    // With 1000 bytes, "-10" gives 990 to 999; "-5000" is cut to 1000 and gives 0 to 999.
    range.first = file_size - std::min(*suffix, file_size);
    range.last = file_size - 1;
  } else {
    const auto first = parse_number(first_text);
    if (!first) return WholeFile{};
    // An empty file gets 0 so that the subtraction cannot wrap; the comparison with file_size
    // below then refuses it.
    std::uint64_t last = file_size == 0 ? 0 : file_size - 1;
    if (!last_text.empty()) {
      const auto parsed = parse_number(last_text);
      if (!parsed || *parsed < *first) return WholeFile{};
      last = std::min(*parsed, last);
    }
    if (*first >= file_size) return Unsatisfiable{};
    range.first = *first;
    range.last = last;
  }
  // A max_length of zero means no limit. With 300, the range 100 to 999 becomes 100 to 399.
  if (max_length > 0 && range.length() > max_length) range.last = range.first + max_length - 1;
  return range;
}

std::string content_range(const ByteRange& range, std::uint64_t file_size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
         std::to_string(file_size);
}

}  // namespace quorlen::app::assets
