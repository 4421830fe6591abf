#pragma once

#include <cstddef>
#include <cstdint>
#include <framework/assets.hpp>
#include <framework/result.hpp>
#include <span>
#include <string>
#include <vector>

namespace asset_gen {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<framework::DisplacementPair> displacements;
  // For each entry position, the index of the input key that must be stored there.
  std::vector<std::size_t> key_at_position;
};

// Chooses a hash key and displacement pairs under which every key's index is distinct, by hash
// and displace: keys are grouped into buckets by one part of their hash, and each bucket, largest
// first, gets the first displacement pair that sends all its keys to free positions. The result
// depends only on the keys, so a build is reproducible. No keys give an empty layout.
framework::Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys);

}  // namespace asset_gen
