#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "perfect_hash_builder.hpp"

namespace asset_gen {

struct EmbeddedFile {
  std::string key;                   // "/" followed by the path below the front-end folder
  std::vector<std::uint8_t> stored;  // one complete Brotli stream
};

struct TableSources {
  std::string header;
  std::string source;
};

// The header declaring `const framework::AssetTable& <ns>::asset_table();` and the source
// defining it as constant data. `layout` was built from the files' keys in the order given.
TableSources write_table_sources(std::string_view cpp_namespace, std::string_view header_name,
                                 std::span<const EmbeddedFile> files,
                                 const PerfectHashLayout& layout);

}  // namespace asset_gen
