/*
 * Walks UTF-8 byte strings one sequence at a time. next_utf8_step classifies the sequence that
 * starts at a position, and both the validity check and the lossy decoder loop over those steps,
 * advancing by the length each step reports. append_utf8 goes the other way and encodes one code
 * point.
 */
#include "framework/utf8.hpp"

namespace framework {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

// Expects position < bytes.size(). A failing step reports how many bytes formed the longest
// acceptable prefix, so the lossy decoder emits one U+FFFD per broken prefix. For example,
// "\xE2\x82" at the end of input gives {2, 0, false}. "\xE0\x80" gives {1, 0, false}, because 0x80
// is below the 0xA0 floor that 0xE0 sets, and the 0x80 then becomes its own invalid step.
Utf8Step next_utf8_step(std::string_view bytes, std::size_t position) {
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte_at(position);
  if (lead < 0x80) return {1, lead, true};

  // The allowed range of the second byte depends on the lead byte (well-formed sequences of
  // the Unicode standard); every later byte is a plain continuation byte.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t code_point = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, 0, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    const bool fits = position + i < bytes.size() &&
                      (i == 1 ? in_range(byte_at(position + i), second_low, second_high)
                              : in_range(byte_at(position + i), 0x80, 0xBF));
    if (!fits) return {i, 0, false};
    // Each continuation byte adds six bits: for C3 A9, 0x03 << 6 | 0x29 gives U+00E9.
    code_point = (code_point << 6) | (byte_at(position + i) & 0x3F);
  }
  return {length, code_point, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    const Utf8Step step = next_utf8_step(bytes, position);
    if (!step.valid) return false;
    position += step.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const Utf8Step step = next_utf8_step(bytes, position);
    if (step.valid) {
      text.append(bytes.substr(position, step.length));
    } else {
      // U+FFFD goes through the < 0x10000 branch below and lands as the three bytes EF BF BD.
      append_utf8(text, U'\uFFFD');
    }
    position += step.length;
  }
  return text;
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace framework
