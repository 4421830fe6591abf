/*
 * Resolves a request path to an asset and its content type by trying four keys in turn: the path
 * as given, the path with ".html", the path as a directory holding "index.html", and finally the
 * root "index.html". When none of them is in the table, the answer is a plain-text error with
 * status 500.
 */
#include <array>

#include "assets/mime_type.hpp"
#include "assets/percent_decode.hpp"
#include "framework/assets.hpp"

namespace framework {
namespace {

std::string with_leading_slash(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

}  // namespace

AssetResponse serve_asset(const AssetTable& table, std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string relative = percent_decode_utf8(path);
  if (relative.empty()) {
    relative = "index.html";
  } else if (relative.starts_with('/')) {
    relative.erase(0, 1);
  }

  // For "docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the type
  // comes from the key that matched, so "/docs" found as "/docs.html" is typed by ".html".
  const std::array<std::string, 4> candidates{
      with_leading_slash(relative),
      with_leading_slash(relative + ".html"),
      with_leading_slash(relative + "/index.html"),
      "/index.html",
  };
  for (const std::string& key : candidates) {
    if (auto content = table.get(key)) {
      std::string mime_type = mime_type_for(key, *content);
      return AssetResponse{200, std::move(mime_type), std::move(*content)};
    }
  }

  const std::string message = "asset not found: " + relative;
  return AssetResponse{500, "text/plain",
                       std::vector<std::uint8_t>(message.begin(), message.end())};
}

}  // namespace framework
