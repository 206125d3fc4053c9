// The origin is read by the URL standard's rules for http and https, restricted to what a
// node origin may be: scheme, host, port and, for a node behind a prefix, a path of its
// own. A query, fragment or credentials make the route invalid, and the URL is written
// from the parsed parts, so nothing in the origin can move the request away from the
// checked path.
#include "dovrin/route.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "dovrin/control_text.hpp"

namespace quorlen::dovrin {

namespace {

// Turns an origin and a path into one URL, or fails without a partial result.
// validate_storage_move_route strips closing slashes, hands the origin to parse_bare_origin and
// then checks the path on its own. parse_bare_origin cuts the cleaned text into scheme, authority
// and path, and the authority into host and port. parse_host sends bracketed text to parse_ipv6;
// other text is percent-decoded, mapped by ICU and, when it ends in a number, read by parse_ipv4.
// The parsers share no state and report failure as an empty optional, which their callers pass up.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked is_hex: any other character falls through to the last line and
// gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere go.
std::string preprocess(std::string_view input) {
  // The casts to unsigned matter where char is signed: a UTF-8 byte such as 0xC3 would be negative
  // there, count as below 0x20 and be trimmed.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c);
  }
  return out;
}

// Takes the text between the brackets and gives the bracketed canonical form, so different
// spellings of one address come out equal: "0:0::1" and "::1" both give "[::1]".
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  // A leading colon is valid only as half of "::". Both colons are taken here because the loop
  // takes just one for a compression, the colon before it having gone as a separator.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < input.size()) {
    // Keeps address[piece] in bounds: a ninth piece, or text after a "::" that already brought the
    // count to 8, ends here.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && p < input.size() && is_hex(at(p))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dot means the digits just read as hexadecimal were the first decimal number of an IPv4
    // tail, so p goes back over them. The tail fills two pieces, hence the limit of 6 on the
    // starting index.
    if (at(p) == '.' && p < input.size()) {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (p < input.size()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p)) || p >= input.size()) return std::nullopt;
        while (p < input.size() && is_digit(at(p))) {
          const std::uint32_t number = static_cast<std::uint32_t>(at(p) - '0');
          // A digit after a first 0 is refused, so "01" fails instead of being taken as octal.
          // Testing 255 after each digit also keeps the number from growing.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':' && p < input.size()) {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that never comes.
      if (p >= input.size()) return std::nullopt;
    } else if (p < input.size()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // The pieces read after "::" move to the end and zeros take their place. For "1::2", compress is
  // 2 and piece is 3, so one swap carries the 2 from index 2 to index 7.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialize: the first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> best_start;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // Past index 0 the piece before the run has already written one colon, so one more completes
    // "::"; at index 0 both are still owed.
    if (best_start && *best_start == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(address[i]));
    out += buffer;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// One part of an IPv4 address: decimal, octal with a leading 0, hexadecimal with "0x".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // Reached by "0x" with no digits after it, which counts as zero: the host "0x" becomes 0.0.0.0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    // The limit below also prevents overflow: a value that enters the next round is under 2^40,
    // and sixteen times that fits easily in 64 bits.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far past any valid address
  }
  return value;
}

// Gives at least one part even for empty text, so callers may use back() unchecked; "a." gives "a"
// and an empty part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number covers all the bytes that the earlier parts leave, 5 - n of them: with two
  // parts it may reach 256^3 - 1, with four parts 255. The split and the size check above keep n
  // between 1 and 4.
  const std::size_t n = numbers.size();
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - n; ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // Earlier parts fill the address from the top byte down: "1.2.3" is 3 + 1 * 256^3 + 2 * 256^2,
  // which is written as 1.2.0.3.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::uint64_t factor = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
    ipv4 += numbers[i] * factor;
  }
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", static_cast<unsigned>((ipv4 >> 24) & 0xFF),
                static_cast<unsigned>((ipv4 >> 16) & 0xFF),
                static_cast<unsigned>((ipv4 >> 8) & 0xFF), static_cast<unsigned>(ipv4 & 0xFF));
  return std::string(buffer);
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A result that does not fit makes ICU report a buffer overflow, which is a failure status, so a
  // name is refused rather than cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  // Closed before the status is tested, so the handle is released on the failure path too.
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // The URL standard does not ask for DNS lengths or hyphen placement.
  const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports faults of the name itself in info.errors while status still reads as success, so
  // both have to be tested.
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // Empty labels are tolerated above, so a name that maps to nothing, such as a lone soft hyphen,
  // has to be caught here.
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    // This also covers a lone "[", for which size() - 2 below would wrap around.
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Escapes are decoded once, before the mapping, and the result is checked afterwards: "h%2Fx"
  // becomes "h/x" and fails on the slash, "%2541" becomes "%41" and fails on the percent sign.
  std::string decoded;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      decoded.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      decoded.push_back(input[i]);
    }
  }
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  for (const char c : *ascii)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  for (char& c : *ascii) c = lower(c);
  // The number test needs the mapped name, because full-width digits become ASCII digits only in
  // the mapping. "0x7f.1" comes out as 127.0.0.1.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return false;
  std::string folded;
  for (const char c : segment) folded.push_back(lower(c));
  return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The URL standard's path percent-encode set: controls, space, '"', '#', '<', '>', '?',
// '^', '`', '{', '}' and every byte outside ASCII.
bool needs_escape_in_path(unsigned char c) {
  // The percent sign is not in the set, so escapes already present in the path stay as they are
  // and are not encoded twice.
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// The path of a special URL: "/" and "\" separate segments, "." and ".." segments are
// resolved, the rest is percent-encoded. The input begins with its first separator.
std::string parse_special_path(std::string_view input) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  for (std::size_t i = 1; i <= input.size(); ++i) {
    const bool at_end = i == input.size();
    if (!at_end && input[i] != '/' && input[i] != '\\') continue;
    const std::string_view segment = input.substr(start, i - start);
    // A dot segment at the end leaves an empty segment behind, which keeps the closing slash:
    // "/a/b/.." drops b and gives "/a/". A ".." with nothing left to drop has no effect.
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (at_end) segments.emplace_back();
    } else {
      std::string encoded;
      for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_escape_in_path(byte)) {
          char escape[4];
          std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(byte));
          encoded += escape;
        } else {
          encoded.push_back(c);
        }
      }
      segments.push_back(std::move(encoded));
    }
    start = i + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

}  // namespace

std::optional<std::string> parse_bare_origin(std::string_view raw) {
  const std::string input = preprocess(raw);
  std::size_t p = 0;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::string scheme;
  while (p < input.size() && input[p] != ':') {
    const char c = input[p];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(lower(c));
    ++p;
  }
  if (p == input.size()) return std::nullopt;  // no scheme: not an absolute URL
  ++p;
  if (scheme != "http" && scheme != "https") return std::nullopt;
  while (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;

  std::size_t end = p;
  while (end < input.size() && input[end] != '/' && input[end] != '\\' && input[end] != '?' &&
         input[end] != '#')
    ++end;
  std::size_t path_end = end;
  while (path_end < input.size() && input[path_end] != '?' && input[path_end] != '#') ++path_end;
  // A query or a fragment (an empty "?" or "#" included) has no place in a node's origin.
  if (path_end != input.size()) return std::nullopt;
  std::string_view authority(input.data() + p, end - p);
  // A path of "/" alone is the bare origin: the request's own path supplies the slash.
  std::string path;
  if (end != path_end) {
    path = parse_special_path(std::string_view(input).substr(end, path_end - end));
    if (path == "/") path.clear();
  }

  // The last "@" divides, so "a@b@h" has the credentials "a@b" and is refused. A bare "@" or ":@"
  // names no user and no password and is dropped.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    if (!credentials.empty() && credentials != ":") return std::nullopt;
    authority.remove_prefix(at + 1);
  }

  // Colons inside brackets belong to the IPv6 address: in "[::1]:8080" the port's colon is the one
  // at index 5. If none is found, npos makes the host the whole authority.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, colon);
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;

  std::string port;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    // The range is tested after each digit, so a long run of digits cannot overflow. Leading zeros
    // are harmless: "0080" is 80.
    std::uint32_t value = 0;
    for (const char c : digits) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    const std::uint32_t default_port = scheme == "http" ? 80 : 443;
    if (!digits.empty() && value != default_port) port = ":" + std::to_string(value);
  }
  return scheme + "://" + *host + port + path;
}

Result<std::string> validate_storage_move_route(std::string_view origin, std::string_view path) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  const auto parsed = parse_bare_origin(origin);
  if (!parsed) return fail(kRouteInvalid);
  if (path.size() < kStorageMovePrefix.size() || path.size() > 512) return fail(kRouteInvalid);
  if (!path.starts_with(kStorageMovePrefix)) return fail(kRouteInvalid);
  // Refused anywhere, even inside a name such as "a..b". The search sees literal dots, so the
  // percent check after it is what keeps "%2e%2e" out.
  if (path.find("..") != std::string_view::npos) return fail(kRouteInvalid);
  if (path.find('%') != std::string_view::npos) return fail(kRouteInvalid);
  if (contains_control_character(path)) return fail(kRouteInvalid);
  return *parsed + std::string(path);
}

}  // namespace quorlen::dovrin
