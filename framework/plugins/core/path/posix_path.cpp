/*
 * Implements the POSIX path text functions on string views. fold_components and joined are the
 * shared core: split on "/", drop empty and "." parts, fold "..", then rejoin with single
 * separators; normalize, join and resolve build on them. dirname, basename and extname instead
 * work on the text left after trailing separators are stripped, and they fail on the empty path,
 * which normalize turns into ".".
 */
#include "posix_path.hpp"

#include <vector>

namespace framework::posix_path {
namespace {

constexpr std::string_view empty_path = "the path is empty";

// The components of `path` after "." and ".." are resolved.
std::vector<std::string_view> fold_components(std::string_view path, bool absolute) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The `<=` makes the text after the last separator a part too: for "a/b" the loop visits "a" and
  // then "b", then start becomes 4 and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the previous name but never a kept "..". With nothing to cancel, it is kept
      // only for relative paths: "a/../.." gives [".."], while "/.." gives [].
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  return kept;
}

std::string joined(const std::vector<std::string_view>& components) {
  std::string out;
  for (std::string_view part : components) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// `path` without trailing separators; the root stays "/".
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view last_component(std::string_view path) {
  path = without_trailing_separators(path);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::string out = joined(fold_components(path, absolute));
  // A relative path that folds to nothing, such as "a/..", becomes "."; an absolute one stays
  // empty and ends up as "/".
  if (out.empty() && !absolute) out = ".";
  if (path.back() == '/' && !out.empty()) out += '/';
  return absolute ? "/" + out : out;
}

std::string join(std::span<const std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    // Empty parts add no separator, so {"a", "", "b"} joins to "a/b"; all-empty input gives "",
    // which normalize turns into ".".
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return normalize(out);
}

std::string resolve(std::span<const std::string> parts, std::string_view current_folder) {
  std::string path;
  bool absolute = false;
  // Parts are prepended from the right until one is absolute: {"a", "/b", "c"} stops at "/b" with
  // "/b/c", so "a" is never read. When no part is absolute, {"a", "c"} under "/w" becomes
  // "/w/a/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
    absolute = is_absolute(*it);
  }
  if (!absolute)
    path = path.empty() ? std::string(current_folder) : std::string(current_folder) + "/" + path;
  return "/" + joined(fold_components(path, true));
}

Result<std::string> dirname(std::string_view path) {
  if (path.empty()) return fail(std::string(empty_path));
  path = without_trailing_separators(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "/a/b/" the stripped text "/a/b" has its last slash at index 2, so "/a/" is cut and
  // stripped to "/a". For "/a" the cut is "/", which stripping keeps.
  const std::string_view folder = without_trailing_separators(path.substr(0, slash + 1));
  return std::string(folder.empty() ? "/" : folder);
}

Result<std::string> basename(std::string_view path, std::string_view extension) {
  if (path.empty()) return fail(std::string(empty_path));
  std::string_view name = last_component(path);
  // Only names strictly longer than the extension lose it, so basename("x/.js", ".js") stays
  // ".js".
  if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension))
    name.remove_suffix(extension.size());
  return std::string(name);
}

Result<std::string> extname(std::string_view path) {
  if (path.empty()) return fail(std::string(empty_path));
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  // Dots before the first other character do not start an extension: in "..x.y" the last dot is at
  // 3 and the first non-dot at 2, so the result is ".y".
  if (dot == std::string_view::npos || name.find_first_not_of('.') > dot) return std::string();
  return std::string(name.substr(dot));
}

bool is_absolute(std::string_view path) {
  return path.starts_with('/');
}

}  // namespace framework::posix_path
