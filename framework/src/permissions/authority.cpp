/*
 * Decides which grant entries let a command run for a caller, and hands out each granted scope
 * converted to a requested type. GrantContexts compiles a grant's window, webview and remote
 * address patterns and expands them into access entries, one per origin kind. check matches those
 * entries against a call, denies first, and authorize turns the outcome into a grant list or an
 * error. converted_scopes takes the entries a call was granted, converts their command scopes and
 * the plugin's global scope, and caches each conversion per scope and type under the authority's
 * mutex.
 */
#include <algorithm>
#include <array>

#include "framework/permissions.hpp"
#include "framework/text.hpp"

namespace framework {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
  return std::ranges::any_of(globs, [&](const Glob& glob) { return glob.matches(text); });
}

// The caller's address, parsed on first need. Grant groups share their compiled patterns, so
// each distinct pattern is tested once per check and its answer reused.
class CallerAddress {
 public:
  // Only a reference to the origin is kept, so the origin must outlive this object; check builds
  // one per call.
  explicit CallerAddress(const CallerOrigin& origin) : origin_(origin) {}

  // Local entries admit only local callers, and remote entries admit only non-local callers whose
  // URL parses and matches. The URL is parsed on the first remote entry. A failed parse is
  // remembered as well, so every later remote entry is refused without parsing again.
  bool admits(const AccessEntry& entry) {
    if (entry.is_local()) return origin_.local;
    if (origin_.local) return false;
    if (!parsed_) {
      parsed_ = true;
      address_ = UrlPatternAddress::parse(origin_.url);
    }
    if (!address_) return false;
    // Answers are keyed by the identity() pointer, so patterns that report the same identity share
    // one answer. Once eight answers are stored, further patterns are tested on each call and not
    // stored.
    const void* pattern = entry.remote->identity();
    for (std::size_t i = 0; i < remembered_; ++i)
      if (answers_[i].first == pattern) return answers_[i].second;
    const bool matches = entry.remote->matches(*address_);
    if (remembered_ < answers_.size()) answers_[remembered_++] = {pattern, matches};
    return matches;
  }

 private:
  const CallerOrigin& origin_;
  bool parsed_ = false;
  std::optional<UrlPatternAddress> address_;
  std::array<std::pair<const void*, bool>, 8> answers_{};
  std::size_t remembered_ = 0;
};

bool entry_admits(const AccessEntry& entry, std::string_view window, std::string_view webview,
                  CallerAddress& caller) {
  // The origin test comes first so its cached answer is reused. Even when the origin matches, the
  // entry fails unless a webview glob or a window glob matches.
  return caller.admits(entry) &&
         (any_matches(entry.webviews, webview) || any_matches(entry.windows, window));
}

}  // namespace

Result<GrantContexts> GrantContexts::compile(std::initializer_list<std::string_view> windows,
                                             std::initializer_list<std::string_view> webviews,
                                             bool local,
                                             std::initializer_list<std::string_view> remote_urls) {
  GrantContexts contexts;
  contexts.local_ = local;
  // Fills `globs` in order and stops at the first pattern that fails to compile; that error
  // becomes the result of compile.
  auto compile_globs = [](std::initializer_list<std::string_view> texts,
                          std::vector<Glob>& globs) -> Result<void> {
    globs.reserve(texts.size());
    for (std::string_view text : texts) {
      auto glob = Glob::compile(text);
      if (!glob) return fail(glob.error());
      globs.push_back(std::move(*glob));
    }
    return {};
  };
  if (auto compiled = compile_globs(windows, contexts.windows_); !compiled)
    return fail(compiled.error());
  if (auto compiled = compile_globs(webviews, contexts.webviews_); !compiled)
    return fail(compiled.error());
  contexts.remotes_.reserve(remote_urls.size());
  for (std::string_view url : remote_urls) {
    auto pattern = RemotePattern::compile(url);
    if (!pattern) return fail(pattern.error());
    contexts.remotes_.push_back(std::move(*pattern));
  }
  return contexts;
}

void GrantContexts::append_group(std::vector<AccessEntry>& entries,
                                 std::optional<std::uint64_t> scope_id) const {
  // Adds a local entry with no remote pattern when local_ is set, then one entry per remote
  // pattern. All of them share the same window and webview globs and the same scope id. A grant
  // with local_ false and no remote URLs adds nothing.
  if (local_) entries.push_back(AccessEntry{std::nullopt, windows_, webviews_, scope_id});
  for (const RemotePattern& remote : remotes_)
    entries.push_back(AccessEntry{remote, windows_, webviews_, scope_id});
}

PermissionAuthority::PermissionAuthority(ManifestCollection manifests, PermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {
  // Every scope in the table gets an empty cache slot up front. That lets converted_scopes find a
  // cache for any scope the table holds without inserting into these maps.
  for (const auto& [id, scope] : table_.command_scopes) command_scope_caches_.try_emplace(id);
  for (const auto& [plugin, scope] : table_.global_scopes) global_scope_caches_.try_emplace(plugin);
}

std::optional<std::vector<AccessEntry>> PermissionAuthority::check(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallerOrigin& origin) const {
  CallerAddress caller(origin);
  // A matching deny entry refuses the call before any allow entry is looked at. Refusal is nullopt
  // here, and authorize turns it into an error.
  if (auto denied = table_.denied_commands.find(command); denied != table_.denied_commands.end()) {
    for (const AccessEntry& entry : denied->second)
      if (entry_admits(entry, window_label, webview_label, caller)) return std::nullopt;
  }
  auto allowed = table_.allowed_commands.find(command);
  if (allowed == table_.allowed_commands.end()) return std::nullopt;
  std::vector<AccessEntry> matched;
  for (const AccessEntry& entry : allowed->second) {
    if (!entry_admits(entry, window_label, webview_label, caller)) continue;
    // Memory is reserved only once something matches, so a refusal allocates nothing.
    if (matched.empty()) matched.reserve(allowed->second.size());
    matched.push_back(entry);
  }
  if (matched.empty()) return std::nullopt;
  return matched;
}

Result<std::vector<AccessEntry>> PermissionAuthority::authorize(std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const CallerOrigin& origin) const {
  const bool plugin_command = command.starts_with("plugin:");
  // While app_command_check is off, an app command from a local caller skips the table and gets no
  // entries, and so no scopes.
  if (!plugin_command && origin.local && !table_.app_command_check)
    return std::vector<AccessEntry>{};
  auto matched = check(command, window_label, webview_label, origin);
  if (matched) return std::move(*matched);
  // When check finds no grant, channel_fetch_command is still allowed, with an empty entry list.
  if (command == channel_fetch_command) return std::vector<AccessEntry>{};
  return fail(framework::format("Command {} not allowed by ACL", command));
}

Result<std::vector<std::shared_ptr<const void>>> PermissionAuthority::converted_scopes(
    std::span<const AccessEntry> access, std::string_view plugin, std::type_index type,
    const ErasedConverter& convert) const {
  // Looks for `type` in the scope's cache and calls convert only on a miss. A failed conversion is
  // not stored, so a later call tries again.
  auto cached = [&](ScopeCache& cache,
                    const PermissionScope& scope) -> Result<std::shared_ptr<const void>> {
    for (const auto& [kind, converted] : cache.converted)
      if (kind == type) return converted;
    auto converted = convert(scope);
    if (!converted) return fail(converted.error());
    cache.converted.emplace_back(type, *converted);
    return std::move(*converted);
  };

  std::vector<std::shared_ptr<const void>> parts;
  // The lock spans every cache lookup and insert below, because the caches change inside this
  // const method.
  std::scoped_lock lock(mutex_);
  for (const AccessEntry& entry : access) {
    // Entries without a scope id add nothing. Parts follow the order of `access`, one per scoped
    // entry, so a scope id that appears twice yields its cached part twice.
    if (!entry.scope_id) continue;
    auto scope = table_.command_scopes.find(*entry.scope_id);
    if (scope == table_.command_scopes.end())
      return fail(
          framework::format("the permission table has no command scope {}", *entry.scope_id));
    auto part = cached(command_scope_caches_[*entry.scope_id], scope->second);
    if (!part) return fail(part.error());
    parts.push_back(std::move(*part));
  }
  // The plugin's global scope, if the table has one, is added last. Its cache slot exists because
  // the constructor made one for every global scope.
  if (auto scope = table_.global_scopes.find(plugin); scope != table_.global_scopes.end()) {
    auto part = cached(global_scope_caches_.find(plugin)->second, scope->second);
    if (!part) return fail(part.error());
    parts.push_back(std::move(*part));
  }
  return parts;
}

}  // namespace framework
