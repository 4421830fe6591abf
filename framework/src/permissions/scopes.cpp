/*
 * Builds URL and path scopes from scope values through PermissionAuthority::call_scope, and checks
 * fetch URLs and filesystem paths against them. A URL entry compiles as a RemotePattern. A path
 * entry may begin with a folder variable, which is replaced by that folder's escaped, normalized
 * path before the rest is compiled as a glob. decide_fetch and decide_path refuse any input the
 * scope does not admit.
 */
#include "framework/scopes.hpp"

#include "framework/text.hpp"
#include "url_pattern/url_record.hpp"

namespace framework {
namespace {

// The text of a scope value: the value under `key` of a one-entry map, or a bare text.
Result<std::string_view> scope_text(const ScopeValue& value, std::string_view key) {
  // A bare string is used as is, whatever the key.
  if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
  if (value.is_object()) {
    auto found = value.find(key);
    if (found != value.end() && found->is_string())
      return std::string_view(found->get_ref<const std::string&>());
  }
  return fail(framework::format("a scope value needs a \"{}\" text: {}", key, value.dump()));
}

}  // namespace

Result<RemotePattern> url_scope_entry(const ScopeValue& value) {
  auto text = scope_text(value, "url");
  if (!text) return fail(text.error());
  return RemotePattern::compile(*text);
}

Result<UrlScope> url_scope(const PermissionAuthority& authority,
                           std::span<const AccessEntry> access, std::string_view plugin) {
  return authority.call_scope<RemotePattern>(access, plugin, url_scope_entry);
}

Result<FetchTarget> decide_fetch(const UrlScope& scope, std::string_view url) {
  auto not_allowed = [&] {
    return fail(framework::format("url not allowed on the configured scope: {}", url));
  };
  auto parsed = url::parse(url);
  if (!parsed) return not_allowed();
  // A data URL is accepted without consulting the scope. Only http and https URLs go on to be
  // matched.
  if (parsed->scheme == "data") return FetchTarget::data;
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return fail(framework::format("scheme {} not supported", parsed->scheme));
  auto address = UrlPatternAddress::parse(url);
  if (!address) return not_allowed();
  if (!scope.admits([&](const RemotePattern& pattern) { return pattern.matches(*address); }))
    return not_allowed();
  return FetchTarget::network;
}

Result<PathGlob> path_scope_entry(const ScopeValue& value, const FolderInputs& folders) {
  auto text = scope_text(value, "path");
  if (!text) return fail(text.error());
  std::string_view rest = *text;
  std::string pattern;
  if (rest.starts_with('$')) {
    const std::size_t end = rest.find('/');
    const std::string_view name = rest.substr(1, end == std::string_view::npos ? end : end - 1);
    auto folder = folder_from_variable(name);
    if (!folder)
      return fail(framework::format("unknown folder variable ${} in \"{}\"", name, *text));
    auto path = resolve_folder(*folder, folders);
    if (!path) return fail(path.error());
    std::string folder_text = path->lexically_normal().native();
    while (folder_text.size() > 1 && folder_text.ends_with('/')) folder_text.pop_back();
    // Escaping makes glob characters in the folder path match only themselves.
    pattern = PathGlob::escape(folder_text);
    rest.remove_prefix(1 + name.size());
  }
  pattern += rest;
  return PathGlob::compile(pattern);
}

Result<PathScope> path_scope(const PermissionAuthority& authority,
                             std::span<const AccessEntry> access, std::string_view plugin,
                             const FolderInputs& folders) {
  return authority.call_scope<PathGlob>(access, plugin, [&folders](const ScopeValue& value) {
    return path_scope_entry(value, folders);
  });
}

Result<void> decide_path(const PathScope& scope, const std::filesystem::path& path) {
  auto forbidden = [&] { return fail(framework::format("forbidden path: {}", path.native())); };
  if (!path.is_absolute()) return forbidden();
  // Separators are compared once each, so "//a" and "/a/" are "/a".
  std::string normal = "/";
  for (const auto& component : path.relative_path()) {
    if (component.empty()) continue;
    // Dot components are refused, not resolved, so a path cannot climb out of an admitted folder.
    if (component == "." || component == "..") return forbidden();
    if (normal.size() > 1) normal += '/';
    normal += component.native();
  }
  if (!scope.admits([&](const PathGlob& glob) { return glob.matches(normal); })) return forbidden();
  return {};
}

}  // namespace framework
