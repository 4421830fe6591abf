/*
 * Computes keyed SipHash values with a caller-chosen number of compression and finalization
 * rounds. absorb feeds the message into a SipState in 8-byte little-endian blocks and closes with
 * one block that carries the length. siphash_64 finalizes once, while siphash_128 finalizes twice
 * from the same state, changing it between the two calls, to get its two words.
 */
#include "framework/siphash.hpp"

#include <bit>
#include <cstddef>

namespace framework {
namespace {

class SipState {
 public:
  SipState(SipHashKey key, bool wide_output)
      : v0_(key.k0 ^ 0x736f6d6570736575ULL),
        v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL),
        v3_(key.k1 ^ 0x7465646279746573ULL) {
    // The 128-bit variant starts from a different v1, so its first word differs from the 64-bit
    // hash of the same key and message.
    if (wide_output) v1_ ^= 0xee;
  }

  void compress(std::uint64_t block, int rounds) {
    v3_ ^= block;
    run_rounds(rounds);
    v0_ ^= block;
  }

  std::uint64_t finalize(std::uint64_t marker, int rounds) {
    v2_ ^= marker;
    run_rounds(rounds);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

  void mark_second_word() { v1_ ^= 0xdd; }

 private:
  void run_rounds(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      v0_ += v1_;
      v1_ = std::rotl(v1_, 13);
      v1_ ^= v0_;
      v0_ = std::rotl(v0_, 32);
      v2_ += v3_;
      v3_ = std::rotl(v3_, 16);
      v3_ ^= v2_;
      v0_ += v3_;
      v3_ = std::rotl(v3_, 21);
      v3_ ^= v0_;
      v2_ += v1_;
      v1_ = std::rotl(v1_, 17);
      v1_ ^= v2_;
      v2_ = std::rotl(v2_, 32);
    }
  }

  std::uint64_t v0_;
  std::uint64_t v1_;
  std::uint64_t v2_;
  std::uint64_t v3_;
};

std::uint64_t load_little_endian(std::string_view bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return word;
}

SipState absorb(SipHashRounds rounds, SipHashKey key, std::string_view message, bool wide_output) {
  SipState state(key, wide_output);
  // Example: a 10-byte message has one full block ending at offset 8, and its 2 remaining bytes go
  // into the last block.
  const std::size_t full_blocks_end = message.size() - message.size() % 8;
  for (std::size_t offset = 0; offset < full_blocks_end; offset += 8) {
    state.compress(load_little_endian(message.substr(offset, 8)), rounds.compression);
  }
  // The top byte holds the length modulo 256, with the 0 to 7 leftover bytes below it; an empty
  // message still gets this one block.
  const std::uint64_t last_block = (std::uint64_t{message.size() & 0xff} << 56) |
                                   load_little_endian(message.substr(full_blocks_end));
  state.compress(last_block, rounds.compression);
  return state;
}

}  // namespace

std::uint64_t siphash_64(SipHashRounds rounds, SipHashKey key, std::string_view message) {
  SipState state = absorb(rounds, key, message, false);
  return state.finalize(0xff, rounds.finalization);
}

SipHash128 siphash_128(SipHashRounds rounds, SipHashKey key, std::string_view message) {
  SipState state = absorb(rounds, key, message, true);
  SipHash128 result;
  result.first = state.finalize(0xee, rounds.finalization);
  // The second word comes from the state the first finalization left, with v1 marked first, so the
  // two words differ.
  state.mark_second_word();
  result.second = state.finalize(0, rounds.finalization);
  return result;
}

}  // namespace framework
