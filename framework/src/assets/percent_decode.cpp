/*
 * Turns percent-escaped text into valid UTF-8 in two passes: the escapes become raw bytes first,
 * then the whole byte string goes through the lossy UTF-8 decoder, so an escape that forms no
 * valid sequence ends up as U+FFFD.
 */
#include "assets/percent_decode.hpp"

#include <cstddef>

#include "framework/utf8.hpp"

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
    // The check i + 2 < size keeps both digits in range, so a "%4" at the very end is copied as it
    // is.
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

}  // namespace

std::string percent_decode_utf8(std::string_view text) {
  return decode_utf8_lossy(percent_decode_bytes(text));
}

}  // namespace framework
