#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/caller_origin.hpp"
#include "framework/glob.hpp"
#include "framework/manifest.hpp"
#include "framework/remote_pattern.hpp"
#include "framework/result.hpp"

namespace framework {

// The channel transport's command that pages use to pull queued messages. No table grants it
// and it is never refused: a page that holds a channel may always read from it.
inline constexpr std::string_view channel_fetch_command = "plugin:__TINDRA_CHANNEL__|fetch";

// One grant of a command: where the calling page may be and which windows and web views it may
// live in, and the command scope that the grant carries.
struct AccessEntry {
  // Absent for pages the application serves itself.
  std::optional<RemotePattern> remote;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::optional<std::uint64_t> scope_id;

  bool is_local() const { return !remote; }
};

struct PermissionScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

using AccessTable = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

// The capabilities resolved against the manifests: who may call which plug-in command, and the
// scopes that limit what a permitted command acts on.
struct PermissionTable {
  AccessTable allowed_commands;
  AccessTable denied_commands;
  std::map<std::uint64_t, PermissionScope> command_scopes;
  std::map<std::string, PermissionScope, std::less<>> global_scopes;
  // When false, commands without the "plugin:" prefix need no grant from local pages.
  bool app_command_check = false;
};

// The contexts of one capability, compiled once. Each grant group of the capability appends one
// entry per context (local first, then the remote patterns in order); the entries share the
// compiled patterns.
class GrantContexts {
 public:
  static Result<GrantContexts> compile(std::initializer_list<std::string_view> windows,
                                       std::initializer_list<std::string_view> webviews, bool local,
                                       std::initializer_list<std::string_view> remote_urls);

  std::size_t entries_per_group() const { return (local_ ? 1 : 0) + remotes_.size(); }
  void append_group(std::vector<AccessEntry>& entries, std::optional<std::uint64_t> scope_id) const;

 private:
  GrantContexts() = default;
  std::vector<Glob> windows_;
  std::vector<Glob> webviews_;
  bool local_ = false;
  std::vector<RemotePattern> remotes_;
};

// Scope values turned into a plug-in's own entries (address patterns, path globs).
template <class Entry>
struct ConvertedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

template <class Entry>
using ScopeConverter = std::function<Result<Entry>(const ScopeValue& value)>;

// The converted scopes that apply to one call: the command scopes of its matched entries in entry
// order, then its plug-in's global scope.
template <class Entry>
class CallScope {
 public:
  explicit CallScope(std::vector<std::shared_ptr<const ConvertedScope<Entry>>> parts)
      : parts_(std::move(parts)) {}

  // Refused when any denied entry matches, else admitted when any allowed entry matches.
  template <class Matches>
  bool admits(const Matches& matches) const {
    for (const auto& part : parts_)
      for (const Entry& entry : part->deny)
        if (matches(entry)) return false;
    for (const auto& part : parts_)
      for (const Entry& entry : part->allow)
        if (matches(entry)) return true;
    return false;
  }

  const std::vector<std::shared_ptr<const ConvertedScope<Entry>>>& parts() const { return parts_; }

 private:
  std::vector<std::shared_ptr<const ConvertedScope<Entry>>> parts_;
};

// Decides every page call. Built once from the manifests and the table, then used from any
// thread. The table never changes, so checks take no lock; the caches of converted scopes fill
// in under the authority's lock.
class PermissionAuthority {
 public:
  PermissionAuthority(ManifestCollection manifests, PermissionTable table);

  // The command's entries that admit this caller, in table order; nothing when the name has no
  // key (names match exactly), a denied entry admits the caller, or no allowed entry does.
  std::optional<std::vector<AccessEntry>> check(std::string_view command,
                                                std::string_view window_label,
                                                std::string_view webview_label,
                                                const CallerOrigin& origin) const;

  // Applies the check to one page call: the entries the call runs with, or the refusal text
  // "Command {name} not allowed by ACL". A plug-in command needs a matching entry, except the
  // channel transport's fetch command; any other command runs without entries for local pages
  // unless the application checks its own commands.
  Result<std::vector<AccessEntry>> authorize(std::string_view command,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             const CallerOrigin& origin) const;

  // The converted scopes for a call of `plugin` with its matched entries. Each scope is
  // converted the first time any call needs it as `Entry` and kept; a value that cannot be
  // converted fails the call and nothing is kept.
  template <class Entry>
  Result<CallScope<Entry>> call_scope(std::span<const AccessEntry> access, std::string_view plugin,
                                      const ScopeConverter<Entry>& convert) const {
    auto erased = [&convert](const PermissionScope& scope) -> Result<std::shared_ptr<const void>> {
      auto converted = std::make_shared<ConvertedScope<Entry>>();
      converted->allow.reserve(scope.allow.size());
      converted->deny.reserve(scope.deny.size());
      for (const ScopeValue& value : scope.allow) {
        auto entry = convert(value);
        if (!entry) return fail(entry.error());
        converted->allow.push_back(std::move(*entry));
      }
      for (const ScopeValue& value : scope.deny) {
        auto entry = convert(value);
        if (!entry) return fail(entry.error());
        converted->deny.push_back(std::move(*entry));
      }
      return std::shared_ptr<const void>(std::move(converted));
    };
    auto parts = converted_scopes(access, plugin, typeid(Entry), erased);
    if (!parts) return fail(parts.error());
    std::vector<std::shared_ptr<const ConvertedScope<Entry>>> typed;
    typed.reserve(parts->size());
    for (auto& part : *parts)
      typed.push_back(std::static_pointer_cast<const ConvertedScope<Entry>>(std::move(part)));
    return CallScope<Entry>(std::move(typed));
  }

  const ManifestCollection& manifests() const { return manifests_; }
  const PermissionTable& table() const { return table_; }

 private:
  using ErasedConverter =
      std::function<Result<std::shared_ptr<const void>>(const PermissionScope& scope)>;
  // The converted forms of one scope, one per entry type that asked for it.
  struct ScopeCache {
    std::vector<std::pair<std::type_index, std::shared_ptr<const void>>> converted;
  };

  Result<std::vector<std::shared_ptr<const void>>> converted_scopes(
      std::span<const AccessEntry> access, std::string_view plugin, std::type_index type,
      const ErasedConverter& convert) const;

  ManifestCollection manifests_;
  PermissionTable table_;
  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, ScopeCache> command_scope_caches_;
  mutable std::map<std::string, ScopeCache, std::less<>> global_scope_caches_;
};

}  // namespace framework
