#pragma once

#include <cstdint>
#include <string_view>

namespace framework {

struct SipHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The variant of SipHash-c-d: c rounds per message block, d rounds in finalization.
struct SipHashRounds {
  int compression = 0;
  int finalization = 0;
};

inline constexpr SipHashRounds siphash_1_3{1, 3};
inline constexpr SipHashRounds siphash_2_4{2, 4};

// The two output words of the 128-bit mode in the order they are produced; written out in
// little-endian order they give the 16 output bytes.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

std::uint64_t siphash_64(SipHashRounds rounds, SipHashKey key, std::string_view message);
SipHash128 siphash_128(SipHashRounds rounds, SipHashKey key, std::string_view message);

}  // namespace framework
