#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct DisplacementPair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

template <class Value>
struct PerfectHashEntry {
  std::string_view key;
  Value value;
};

// The position that a key's entry must hold in a map with these parameters. The caller
// guarantees at least one displacement pair and at least one entry.
std::size_t perfect_hash_index(std::uint64_t hash_key,
                               std::span<const DisplacementPair> displacements,
                               std::size_t entry_count, std::string_view key);

// A map over constant data whose hash key and displacement pairs were chosen when it was
// generated, so that each key's computed index is the position of its own entry. It only points
// at that data and owns nothing.
template <class Value>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const DisplacementPair> displacements;
  std::span<const PerfectHashEntry<Value>> entries;

  const Value* find(std::string_view key) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const auto& entry = entries[perfect_hash_index(hash_key, displacements, entries.size(), key)];
    return entry.key == key ? &entry.value : nullptr;
  }
};

enum class CspHashKind { script, style };

// A content-security-policy hash of an inline script or style.
struct CspHash {
  CspHashKind kind = CspHashKind::script;
  std::string_view hash;
};

// One file's content as stored: a complete Brotli stream.
using AssetBytes = std::span<const std::uint8_t>;
using AssetEntry = PerfectHashEntry<AssetBytes>;

// The front-end files embedded in the program, keyed by their path below the front-end folder
// with "/" as separator and a leading "/". The table only describes constant data; it may be
// read from any thread at once.
struct AssetTable {
  PerfectHashMap<AssetBytes> files;
  std::span<const CspHash> global_hashes;
  PerfectHashMap<std::span<const CspHash>> per_page_hashes;

  // The decoded content of the file at `path`, decoded anew on every call. A missing file and a
  // stored stream that fails to decode both give nothing.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Every file in entry order, with its content as stored (compressed).
  std::span<const AssetEntry> iterate() const { return files.entries; }

  // The global hash records followed by those stored for the page at `page_path`.
  std::vector<CspHash> page_hashes(std::string_view page_path) const;
};

struct AssetResponse {
  int status = 0;
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

// The application protocol's answer to a request for `path`, the path component of a request to
// the application's local origin (still percent-encoded, without query or fragment). Tries the
// path itself, then with ".html", then with "/index.html", then "/index.html"; when none
// exists, status 500 with a plain-text "asset not found: " message.
AssetResponse serve_asset(const AssetTable& table, std::string_view path);

}  // namespace framework
