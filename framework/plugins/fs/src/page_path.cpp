/*
 * Turns a path a page sends into one normalized absolute path, then has a path scope admit it. The
 * path may be a "file:" address, an absolute path, or a path relative to a named base folder.
 * file_address_path drops any query or fragment, accepts only an empty or "localhost" host, and
 * percent-decodes what is left. normal_absolute_path folds "." and ".." by text alone.
 * resolve_page_path chooses among the three forms and refuses zero bytes, and decide_page_path
 * adds the scope check on top.
 */
#include "framework/fs/page_path.hpp"

#include <vector>

#include "framework/text.hpp"

namespace framework::fs {
namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, which
// the decoder treats as "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the characters of text are lowered, so prefix must be written in lowercase: "FILE:" matches
// "file:", but "File:" as a prefix would match nothing that starts with an uppercase F.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The path of a file address, percent-decoded.
Result<std::string> file_address_path(std::string_view address) {
  // The caller has already matched "file:" case-insensitively, so at least five characters exist
  // to skip.
  std::string_view rest = address.substr(5);  // after "file:"
  // When neither '?' nor '#' occurs, find_first_of gives npos and substr keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // The size check turns the prefix test into a case-insensitive equality, so
    // "localhost.example" counts as another host.
    const bool local =
        host.empty() || (host.size() == 9 && starts_with_ignoring_case(host, "localhost"));
    if (!local) return fail(framework::format("the file address {} names another host", address));
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (!rest.starts_with('/'))
    return fail(framework::format("the file address {} has no absolute path", address));
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // An escape needs two hex digits after '%', so "%20" becomes a space while "%zz" or a trailing
    // "%4" is copied as it stands. Decoded bytes can be '/' or a zero byte; resolve_page_path
    // refuses the zero byte afterwards.
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
        hex_value(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  return decoded;
}

}  // namespace

std::string normal_absolute_path(std::string_view absolute) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // The condition uses <= so the text after the last slash is still visited. For "/a/./b/../c" the
  // components are "", "a", ".", "b", "..", "c", which leave "/a/c".
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) end = absolute.size();
    const std::string_view component = absolute.substr(start, end - start);
    if (component == "..") {
      // ".." at the top is dropped rather than refused, so "/../x" becomes "/x". Symbolic links
      // are not consulted.
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  // A path that folds to nothing, such as "/" or "/a/..", stays the root.
  if (components.empty()) return "/";
  std::string normal;
  for (const std::string_view component : components) {
    normal += '/';
    normal += component;
  }
  return normal;
}

Result<std::filesystem::path> resolve_page_path(std::string_view path,
                                                const std::optional<std::string>& base_dir,
                                                const FolderInputs& folders) {
  if (path.empty()) return fail("a path cannot be empty");
  std::string absolute;
  // The file address form is tested first, so "FILE:/x" is decoded rather than taken as a relative
  // name.
  if (starts_with_ignoring_case(path, "file:")) {
    auto decoded = file_address_path(path);
    if (!decoded) return fail(decoded.error());
    absolute = std::move(*decoded);
  } else if (path.starts_with('/')) {
    absolute = path;
  } else {
    if (!base_dir)
      return fail(framework::format(
          "the path \"{}\" is relative; name its base folder (baseDir) or give an absolute path",
          path));
    auto base = resolve_base_directory(*base_dir, folders);
    if (!base) return fail(base.error());
    // The relative path is joined to the base and then normalized, so "../x" can land above the
    // base folder. Only the scope check in decide_page_path admits or refuses that result.
    absolute = base->native() + "/" + std::string(path);
  }
  // This runs after decoding, so an escaped "%00" in a file address is caught here as well.
  if (absolute.find('\0') != std::string::npos) return fail("a path cannot hold a zero byte");
  return std::filesystem::path(normal_absolute_path(absolute));
}

Result<std::filesystem::path> decide_page_path(const PathScope& scope, std::string_view path,
                                               const std::optional<std::string>& base_dir,
                                               const FolderInputs& folders) {
  auto resolved = resolve_page_path(path, base_dir, folders);
  if (!resolved) return fail(resolved.error());
  // The resolved path is returned only when decide_path admits it; its error is passed on
  // unchanged.
  if (auto admitted = decide_path(scope, *resolved); !admitted) return fail(admitted.error());
  return resolved;
}

}  // namespace framework::fs
