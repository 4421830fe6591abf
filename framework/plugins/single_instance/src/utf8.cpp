#include "utf8.hpp"

#include <cstddef>

namespace framework::single_instance {

namespace {

struct Sequence {
  std::size_t length;
  bool valid;
};

// Measures the sequence at the front of `bytes`: a well-formed one, or the longest prefix of one
// that is still well-formed (at least one byte), which counts as a single invalid sequence.
Sequence next_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};

  std::size_t continuation_count = 0;
  // The second byte's range is narrower after some leads: it rules out overlong forms,
  // surrogates and code points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
  } else if (lead == 0xE0) {
    continuation_count = 2;
    low = 0xA0;
  } else if (lead == 0xED) {
    continuation_count = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuation_count = 2;
  } else if (lead == 0xF0) {
    continuation_count = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation_count = 3;
  } else if (lead == 0xF4) {
    continuation_count = 3;
    high = 0x8F;
  } else {
    return {1, false};
  }

  for (std::size_t i = 1; i <= continuation_count; ++i) {
    if (i >= bytes.size() || byte(i) < low || byte(i) > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuation_count + 1, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Sequence sequence = next_sequence(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence sequence = next_sequence(bytes);
    if (sequence.valid) {
      text.append(bytes.substr(0, sequence.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

}  // namespace framework::single_instance
