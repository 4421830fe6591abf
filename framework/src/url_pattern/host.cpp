/*
 * Parses a URL host into its serialized form. Text in brackets is read as an IPv6 address and
 * written back in shortest form. An opaque host only has forbidden characters refused and the rest
 * percent-encoded. Any other host is percent-decoded, lowercased and checked as an ASCII domain,
 * and a domain whose last label is a number is read as an IPv4 address and rewritten in dotted
 * decimal. Failures return an error message.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/text.hpp"
#include "url_pattern/url_record.hpp"

namespace framework::url {
namespace {

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Checked after percent-decoding, so "a%25b" is refused for the '%' it decodes to.
  return is_forbidden_host_code_point(c) || u < 0x20 || c == '%' || u == 0x7F;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape with a non-hex digit, such as "%4G", is copied as it is, and decoded bytes are not
// decoded again, so "%2541" becomes "%41".
std::string percent_decode(std::string_view input) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// Always yields at least one part: "a." gives "a" and "", and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One dotted part of an IPv4 address: decimal, octal with a leading zero, or hex after "0x".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part fails, and "08" fails because 8 is not an octal digit; "0" alone is read as
  // decimal.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only "0x" or "0X" alone reaches here, and counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Anything this large is rejected by the caller; stop before the value wraps.
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;
  }
  return value;
}

// A trailing dot is ignored, so "1.2.3.4." ends in "4". The last label counts when it is all
// decimal digits or parses as an IPv4 number such as "0x1f", so "example.com" stays a domain.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Reading past the end gives '\0', so lookahead needs no bounds check of its own.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto invalid = [] { return fail("invalid IPv6 address"); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return invalid();
    pointer += 2;
    // `compress` holds the piece index just after "::", where the later pieces will be moved from.
    compress = ++piece_index;
  }
  while (pointer < input.size()) {
    if (piece_index == 8) return invalid();
    if (at(pointer) == ':') {
      if (compress) return invalid();
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < input.size() && hex_value(at(pointer)) >= 0) {
      value = value * 16 + hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.' && pointer < input.size()) {
      if (length == 0) return invalid();
      pointer -= length;
      if (piece_index > 6) return invalid();
      std::size_t numbers_seen = 0;
      while (pointer < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid();
          }
        }
        if (!(at(pointer) >= '0' && at(pointer) <= '9') || pointer >= input.size()) {
          return invalid();
        }
        while (pointer < input.size() && at(pointer) >= '0' && at(pointer) <= '9') {
          const unsigned number = at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return invalid();
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    // A ':' after a piece must be followed by more text, so a trailing single colon fails.
    if (at(pointer) == ':' && pointer < input.size()) {
      ++pointer;
      if (pointer >= input.size()) return invalid();
    } else if (pointer < input.size()) {
      return invalid();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end. For "1::2", piece 1 sits at index 0, `compress`
  // is 2 and piece 2 sits at index 2; one swap moves it to 7, giving 1,0,0,0,0,0,0,2. Without "::"
  // all eight pieces must be present.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison, a single zero piece is never compressed, and of equal
  // runs the first wins.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  // Pieces go out in lowercase hex without leading zeros. A run at index 0 needs both colons, and
  // elsewhere the previous piece supplies one, so 1,0,0,0,0,0,0,2 becomes "[1::2]".
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char piece[4];
    const auto written = std::to_chars(piece, piece + sizeof piece, address[i], 16);
    out.append(piece, written.ptr);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are stripped before parsing; text starting with '[' but not ending in ']'
    // fails.
    if (input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return serialize_ipv6(*address);
  }
  // Opaque hosts may keep '%'; only the forbidden host characters fail, and the rest is
  // percent-encoded with the C0 control set.
  if (is_opaque) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) {
      return fail("forbidden host code point");
    }
    std::string out;
    percent_encode_append(out, input, EncodeSet::c0_control);
    return out;
  }
  std::string domain = percent_decode(input);
  // International domain names would need the IDNA mapping and punycode; the addresses this
  // matcher sees are ASCII, so a non-ASCII host is refused rather than guessed at.
  if (std::any_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return fail("international domain names are not supported");
  }
  // Lowers ASCII letters only, the others having been refused above: "EXAMPLE.com" becomes
  // "example.com".
  std::transform(domain.begin(), domain.end(), domain.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (domain.empty()) return fail("empty host");
  if (std::any_of(domain.begin(), domain.end(), is_forbidden_domain_code_point)) {
    return fail("forbidden domain code point");
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace framework::url
