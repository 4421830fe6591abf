#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "framework/path_glob.hpp"
#include "framework/paths.hpp"
#include "framework/permissions.hpp"
#include "framework/remote_pattern.hpp"
#include "framework/result.hpp"

namespace framework {

// Address scopes (the HTTP plug-in's): each value is {"url": text} or a bare text, compiled
// exactly as a grant's remote address pattern.
using UrlScope = CallScope<RemotePattern>;
Result<RemotePattern> url_scope_entry(const ScopeValue& value);
Result<UrlScope> url_scope(const PermissionAuthority& authority,
                           std::span<const AccessEntry> access, std::string_view plugin);

enum class FetchTarget { network, data };

// Whether a fetch of `url` may go ahead: an http or https address must be admitted by the
// scope ("url not allowed on the configured scope: {url}"); a data address needs no scope; any
// other scheme is refused before the scope is consulted ("scheme {scheme} not supported"). Text
// that is not an absolute address is not allowed either.
Result<FetchTarget> decide_fetch(const UrlScope& scope, std::string_view url);

// Path scopes (the file-system plug-in's): each value is {"path": text} or a bare text. A
// leading folder variable ("$APPDATA") is replaced by that folder as resolved from `folders`,
// taken literally, and the text becomes a path glob.
using PathScope = CallScope<PathGlob>;
Result<PathGlob> path_scope_entry(const ScopeValue& value, const FolderInputs& folders);
Result<PathScope> path_scope(const PermissionAuthority& authority,
                             std::span<const AccessEntry> access, std::string_view plugin,
                             const FolderInputs& folders);

// Whether the file-system plug-in may touch `path`, which it has already made absolute and
// normal: refused when a denied entry matches, else admitted when an allowed one does. The
// refusal is "forbidden path: {path}". A path that is not absolute, or that still holds a ".."
// component, is refused whatever the scope says.
Result<void> decide_path(const PathScope& scope, const std::filesystem::path& path);

}  // namespace framework
