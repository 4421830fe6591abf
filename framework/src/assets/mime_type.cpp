/*
 * Picks a MIME type for an asset: by the last extension of the path's final segment, matched
 * case-insensitively against a fixed table; failing that, by sniffing the content for an HTML
 * start; else a generic byte type.
 */
#include "assets/mime_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace framework {
namespace {

// Searched linearly by extension, so the order of entries does not matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> mime_by_extension{{
    {"avif", "image/avif"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string_view extension_of(std::string_view path) {
  // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  // Only the last dot counts: "app.min.js" gives "js"; "archive." and "README" both give an empty
  // extension, which no entry matches.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool looks_like_html(std::span<const std::uint8_t> content) {
  const auto start =
      std::ranges::find_if_not(content, [](std::uint8_t byte) { return std::isspace(byte) != 0; });
  const std::size_t skipped = static_cast<std::size_t>(start - content.begin());
  const std::string head =
      lower_ascii(std::string_view(reinterpret_cast<const char*>(content.data()) + skipped,
                                   std::min<std::size_t>(content.size() - skipped, 14)));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

}  // namespace

std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  const std::string extension = lower_ascii(extension_of(path));
  const auto known = std::ranges::find(mime_by_extension, std::string_view(extension),
                                       &std::pair<std::string_view, std::string_view>::first);
  if (known != mime_by_extension.end()) return std::string(known->second);
  return looks_like_html(content) ? "text/html" : "application/octet-stream";
}

}  // namespace framework
