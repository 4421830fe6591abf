#include "framework/permissions.hpp"

#include <algorithm>

#include "framework/text.hpp"

namespace framework {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
  return std::ranges::any_of(globs, [&](const Glob& glob) { return glob.matches(text); });
}

bool entry_matches(const AccessEntry& entry, std::string_view window, std::string_view webview,
                   const CallerOrigin& origin) {
  if (entry.local != origin.local) return false;
  if (!entry.local && !(entry.remote_matches && entry.remote_matches(origin.url))) return false;
  return any_matches(entry.windows, window) || any_matches(entry.webviews, webview);
}

}  // namespace

PermissionAuthority::PermissionAuthority(ManifestCollection manifests, PermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

Result<std::vector<AccessEntry>> PermissionAuthority::check(std::string_view command,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const CallerOrigin& origin) const {
  std::scoped_lock lock(mutex_);
  const bool app_command = !command.starts_with("plugin:");
  if (app_command && origin.local && !table_.app_command_check) return std::vector<AccessEntry>{};

  const std::string key(command);
  auto refused = [&] { return fail(framework::format("Command {} not allowed by ACL", command)); };
  if (auto denied = table_.denied_commands.find(key); denied != table_.denied_commands.end()) {
    for (const AccessEntry& entry : denied->second)
      if (entry_matches(entry, window_label, webview_label, origin)) return refused();
  }
  std::vector<AccessEntry> granted;
  if (auto allowed = table_.allowed_commands.find(key); allowed != table_.allowed_commands.end()) {
    for (const AccessEntry& entry : allowed->second)
      if (entry_matches(entry, window_label, webview_label, origin)) granted.push_back(entry);
  }
  if (granted.empty()) return refused();
  return granted;
}

}  // namespace framework
