/*
 * Maps a key to a slot of a displacement-based perfect hash table: a keyed SipHash-1-3 of the key
 * picks a displacement pair with its upper 32 bits, and that pair mixes two other 32-bit parts
 * into an index below entry_count.
 */
#include "framework/assets.hpp"
#include "framework/siphash.hpp"

namespace framework {

std::size_t perfect_hash_index(std::uint64_t hash_key,
                               std::span<const DisplacementPair> displacements,
                               std::size_t entry_count, std::string_view key) {
  const SipHash128 hash = siphash_128(siphash_1_3, SipHashKey{0, hash_key}, key);
  const auto g = static_cast<std::uint32_t>(hash.first >> 32);
  const auto f1 = static_cast<std::uint32_t>(hash.first);
  const auto f2 = static_cast<std::uint32_t>(hash.second);
  const DisplacementPair& pair = displacements[g % displacements.size()];
  const std::uint32_t mixed = pair.d2 + f1 * pair.d1 + f2;
  return mixed % entry_count;
}

}  // namespace framework
