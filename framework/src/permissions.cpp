/*
 * Decides whether a command call is allowed by matching the caller's window, webview and origin
 * against the deny and allow entries that the permission table holds for that command.
 * compile_remote_pattern turns URL pattern text into a predicate that remote entries use to test
 * the caller's URL. A path, query or fragment the text leaves out is left open. check looks at
 * deny entries before allow entries while holding the authority's mutex, and returns the allow
 * entries that match.
 */
#include "framework/permissions.hpp"

#include <algorithm>

#include "framework/text.hpp"
#include "framework/url_pattern.hpp"

namespace framework {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
  return std::ranges::any_of(globs, [&](const Glob& glob) { return glob.matches(text); });
}

// An entry applies only when its local flag equals the caller's. A remote entry also needs a
// predicate that is set and accepts the caller's URL. After that, either its window globs or its
// webview globs must match, so an entry with both lists empty admits nothing.
bool entry_matches(const AccessEntry& entry, std::string_view window, std::string_view webview,
                   const CallerOrigin& origin) {
  if (entry.local != origin.local) return false;
  if (!entry.local && !(entry.remote_matches && entry.remote_matches(origin.url))) return false;
  return any_matches(entry.windows, window) || any_matches(entry.webviews, webview);
}

}  // namespace

Result<std::function<bool(std::string_view url)>> compile_remote_pattern(std::string_view text) {
  auto parsed = UrlPattern::compile(text);
  if (!parsed) return fail(parsed.error());
  auto anything_if_empty = [](const std::string& component, bool root_too) {
    return component.empty() || (root_too && component == "/") ? std::string("*") : component;
  };
  UrlPatternInit components{
      .protocol = parsed->protocol(),
      .username = parsed->username(),
      .password = parsed->password(),
      .hostname = parsed->hostname(),
      .port = parsed->port(),
      .pathname = anything_if_empty(parsed->pathname(), true),
      .search = anything_if_empty(parsed->search(), false),
      .hash = anything_if_empty(parsed->hash(), false),
      .base_url = std::nullopt,
  };
  auto pattern = UrlPattern::compile(components);
  if (!pattern) return fail(pattern.error());
  // The pattern is held by a shared pointer, so every copy of the returned function shares one
  // compiled pattern.
  auto shared = std::make_shared<const UrlPattern>(std::move(*pattern));
  return std::function<bool(std::string_view)>(
      [shared](std::string_view url) { return shared->test(url); });
}

PermissionAuthority::PermissionAuthority(ManifestCollection manifests, PermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

Result<std::vector<AccessEntry>> PermissionAuthority::check(std::string_view command,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const CallerOrigin& origin) const {
  std::scoped_lock lock(mutex_);
  const bool app_command = !command.starts_with("plugin:");
  // While app_command_check is off, a local caller may run a command without the "plugin:" prefix
  // with no table entry at all, and gets an empty grant list.
  if (app_command && origin.local && !table_.app_command_check) return std::vector<AccessEntry>{};

  const std::string key(command);
  auto refused = [&] { return fail(framework::format("Command {} not allowed by ACL", command)); };
  // Deny entries are checked first, so a matching deny refuses the call even when an allow entry
  // would also match.
  if (auto denied = table_.denied_commands.find(key); denied != table_.denied_commands.end()) {
    for (const AccessEntry& entry : denied->second)
      if (entry_matches(entry, window_label, webview_label, origin)) return refused();
  }
  std::vector<AccessEntry> granted;
  if (auto allowed = table_.allowed_commands.find(key); allowed != table_.allowed_commands.end()) {
    for (const AccessEntry& entry : allowed->second)
      if (entry_matches(entry, window_label, webview_label, origin)) granted.push_back(entry);
  }
  // A command with no allow list, or with no allow entry that matches, is refused with the same
  // message as a deny.
  if (granted.empty()) return refused();
  return granted;
}

}  // namespace framework
