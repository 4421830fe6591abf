/*
 * Serves the asset table's files by decompressing each stored entry, and gathers the CSP hashes a
 * page needs, the global ones first.
 */
#include "assets/brotli_decode.hpp"
#include "framework/assets.hpp"

namespace framework {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetBytes* stored = files.find(path);
  // A missing path and a stored entry that fails to decode both give nothing.
  if (stored == nullptr) return std::nullopt;
  return brotli_decode(*stored);
}

std::vector<CspHash> AssetTable::page_hashes(std::string_view page_path) const {
  std::vector<CspHash> hashes(global_hashes.begin(), global_hashes.end());
  if (const auto* page = per_page_hashes.find(page_path)) {
    hashes.insert(hashes.end(), page->begin(), page->end());
  }
  return hashes;
}

}  // namespace framework
