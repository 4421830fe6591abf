#include "assets/percent_decode.hpp"

#include <cstddef>

namespace framework {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Replaces each maximal invalid subsequence with U+FFFD, the practice the Unicode standard
// recommends and browsers follow, so that one bad byte never swallows the valid text after it.
std::string repair_utf8(std::string_view bytes) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text += bytes[i++];
      continue;
    }
    int continuation_count = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation_count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation_count = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation_count = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      text += replacement;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    bool valid = true;
    for (int k = 0; k < continuation_count; ++k, ++end) {
      if (end >= bytes.size()) {
        valid = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(bytes[end]);
      if (byte < lower || byte > upper) {
        valid = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    if (valid) {
      text += bytes.substr(i, end - i);
    } else {
      text += replacement;
    }
    i = end;
  }
  return text;
}

}  // namespace

std::string percent_decode_utf8(std::string_view text) {
  return repair_utf8(percent_decode_bytes(text));
}

}  // namespace framework
