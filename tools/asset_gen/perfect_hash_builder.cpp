/*
 * Finds a perfect-hash layout for a set of unique string keys by hash and displace.
 * `build_perfect_hash` draws up to 64 candidate SipHash keys from a fixed-seed generator and
 * passes each to `try_hash_key`. That function splits every key's hash into a bucket choice and
 * two displacement inputs, then places buckets largest first into free positions. The first layout
 * that places every bucket is checked, key by key, against `framework::perfect_hash_index`, so the
 * builder and the lookup agree. With a fixed seed and stable orderings, the same keys give the
 * same layout.
 */
#include "perfect_hash_builder.hpp"

#include <algorithm>
#include <framework/siphash.hpp>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace asset_gen {
namespace {

// The bucket count is n divided by this, rounded up, so 12 keys give 3 buckets.
constexpr std::size_t keys_per_bucket = 5;
constexpr int hash_keys_to_try = 64;

struct KeyHash {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

// Splits the 128-bit SipHash-1-3 value. `g`, the high half of the first word, picks the bucket.
// `f1`, its low half, and `f2`, the low half of the second word, feed the slot formula.
KeyHash hash_of(std::uint64_t hash_key, std::string_view key) {
  const framework::SipHash128 hash =
      framework::siphash_128(framework::siphash_1_3, framework::SipHashKey{0, hash_key}, key);
  return KeyHash{static_cast<std::uint32_t>(hash.first >> 32),
                 static_cast<std::uint32_t>(hash.first), static_cast<std::uint32_t>(hash.second)};
}

// Adds a fixed constant to `state` and mixes the sum with shifts and multiplies, so each call
// yields a new, well-spread candidate hash key.
std::uint64_t next_candidate(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string> keys,
                                              std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;
  std::vector<KeyHash> hashes;
  hashes.reserve(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(hash_of(hash_key, keys[i]));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }
  std::vector<std::size_t> bucket_order(bucket_count);
  std::iota(bucket_order.begin(), bucket_order.end(), std::size_t{0});
  // `stable_sort` keeps equal-sized buckets in index order, which keeps the placement
  // reproducible.
  std::ranges::stable_sort(bucket_order, [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHashLayout layout{hash_key, std::vector<framework::DisplacementPair>(bucket_count),
                           std::vector<std::size_t>(n)};
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> slots;
  const auto n32 = static_cast<std::uint32_t>(n);
  for (const std::size_t bucket_index : bucket_order) {
    const std::vector<std::size_t>& bucket = buckets[bucket_index];
    // Buckets are sorted by descending size, so the first empty one means all the rest are empty.
    if (bucket.empty()) break;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n32 && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n32 && !placed; ++d2) {
        slots.clear();
        for (const std::size_t key_index : bucket) {
          const KeyHash& h = hashes[key_index];
          // The sum wraps modulo 2^32 before the reduction. With n 12, f1 7, f2 3, d1 1 and d2 0,
          // mixed is 10 and the slot is 10.
          const std::uint32_t mixed = d2 + h.f1 * d1 + h.f2;
          const std::size_t slot = mixed % n32;
          // A collision with a placed key, or with another key of the same bucket, stops early and
          // leaves `slots` short, so the check below skips this pair.
          if (taken[slot] || std::ranges::find(slots, slot) != slots.end()) break;
          slots.push_back(slot);
        }
        if (slots.size() != bucket.size()) continue;
        for (std::size_t i = 0; i < bucket.size(); ++i) {
          taken[slots[i]] = true;
          layout.key_at_position[slots[i]] = bucket[i];
        }
        layout.displacements[bucket_index] = framework::DisplacementPair{d1, d2};
        placed = true;
      }
    }
    // No pair among the n by n tried fits this bucket, so the caller moves on to the next hash
    // key.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

framework::Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys) {
  if (keys.empty()) return PerfectHashLayout{};
  if (keys.size() > std::numeric_limits<std::uint32_t>::max()) {
    return framework::fail("too many keys for a perfect-hash map: " + std::to_string(keys.size()));
  }
  const std::set<std::string_view> distinct(keys.begin(), keys.end());
  // Equal keys hash alike and could never get distinct positions, so duplicates are refused up
  // front.
  if (distinct.size() != keys.size()) {
    return framework::fail("the keys of a perfect-hash map must be unique");
  }

  std::uint64_t candidate_state = 0x6b656c7661646f72ULL;
  for (int attempt = 0; attempt < hash_keys_to_try; ++attempt) {
    auto layout = try_hash_key(keys, next_candidate(candidate_state));
    if (!layout) continue;
    for (std::size_t position = 0; position < keys.size(); ++position) {
      const std::string& key = keys[layout->key_at_position[position]];
      if (framework::perfect_hash_index(layout->hash_key, layout->displacements, keys.size(),
                                        key) != position) {
        return framework::fail("perfect-hash layout does not match the lookup for key " + key);
      }
    }
    return std::move(*layout);
  }
  return framework::fail("found no perfect hash for " + std::to_string(keys.size()) + " keys");
}

}  // namespace asset_gen
