// Embeds a front-end folder as a framework::AssetTable: every regular file below the folder,
// Brotli-compressed, in a perfect-hash map keyed by "/" plus its relative path.
// Usage: asset_gen <folder> <namespace> <header-path> <source-path>
#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "framework/utf8.hpp"
#include "perfect_hash_builder.hpp"
#include "table_source.hpp"
#include "write_if_changed.hpp"

namespace fs = std::filesystem;

namespace {

framework::Result<std::vector<std::string>> list_keys(const fs::path& folder) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  if (error) return framework::fail("cannot list " + folder.string() + ": " + error.message());
  std::vector<std::string> keys;
  // Advancing with `increment(error)` reports a failed step through `error`, which the next pass
  // of the loop checks.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) return framework::fail("cannot list " + folder.string() + ": " + error.message());
    if (!it->is_regular_file()) continue;
    std::string key = "/" + it->path().lexically_relative(folder).generic_string();
    if (!framework::is_valid_utf8(key)) {
      return framework::fail("file name is not UTF-8, so no request could reach it: " +
                             it->path().string());
    }
    keys.push_back(std::move(key));
  }
  // An increment that fails and also ends the loop is caught only by this check.
  if (error) return framework::fail("cannot list " + folder.string() + ": " + error.message());
  // Sorting makes the key order, and so the generated table, independent of directory iteration
  // order.
  std::ranges::sort(keys);
  return keys;
}

framework::Result<std::vector<std::uint8_t>> read_compressed(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return framework::fail("cannot read " + file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return framework::fail("cannot read " + file.string());
  const std::string content = std::move(buffer).str();
  // The bound is zero when the input is too large for the encoder. Otherwise `size` goes in as the
  // buffer capacity and comes out as the compressed length, which the resize below trims to.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) return framework::fail("too large to compress: " + file.string());
  std::vector<std::uint8_t> compressed(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, compressed.data())) {
    return framework::fail("cannot compress " + file.string());
  }
  compressed.resize(size);
  return compressed;
}

framework::Result<void> generate(const fs::path& folder, const std::string& cpp_namespace,
                                 const fs::path& header_path, const fs::path& source_path) {
  auto keys = list_keys(folder);
  if (!keys) return framework::fail(keys.error());
  std::vector<asset_gen::EmbeddedFile> files;
  files.reserve(keys->size());
  for (const std::string& key : *keys) {
    // `substr(1)` drops the leading slash so the key becomes a path relative to `folder` again.
    // `files` keeps the keys' sorted order, which is the order the layout's key indices refer to.
    auto stored = read_compressed(folder / fs::path(key.substr(1)));
    if (!stored) return framework::fail(stored.error());
    files.push_back(asset_gen::EmbeddedFile{key, std::move(*stored)});
  }
  // The layout is built from the same sorted keys, so each index in it names the matching entry of
  // `files`.
  auto layout = asset_gen::build_perfect_hash(*keys);
  if (!layout) return framework::fail(layout.error());
  const asset_gen::TableSources sources = asset_gen::write_table_sources(
      cpp_namespace, header_path.filename().string(), files, *layout);
  if (!kelvadore::tools::write_if_changed(header_path, sources.header)) {
    return framework::fail("cannot write " + header_path.string());
  }
  if (!kelvadore::tools::write_if_changed(source_path, sources.source)) {
    return framework::fail("cannot write " + source_path.string());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, and 1 means generation failed.
  if (argc != 5) {
    std::cerr << "usage: asset_gen <folder> <namespace> <header-path> <source-path>\n";
    return 2;
  }
  const auto result = generate(argv[1], argv[2], argv[3], argv[4]);
  if (!result) {
    std::cerr << "asset_gen: " << result.error() << '\n';
    return 1;
  }
  return 0;
}
