/*
 * Turns capability JSON into Capability values, then resolves every grant against the plug-in
 * manifests into one ResolvedTable, which can be written back out as ordered JSON.
 * parse_capability checks keys and types, and parse_grant reads each entry of "permissions".
 * resolve_capabilities moves the capabilities into the table and hands each grant to a single
 * Resolver. The Resolver follows sets down to permissions and records allowed and denied commands
 * under "plugin:<name>|<command>" keys. Command scopes get numeric ids; a permission without
 * commands feeds the plug-in's global scope instead.
 */
#include <algorithm>

#include "framework/permission_resolver.hpp"
#include "framework/text.hpp"

namespace framework {
namespace {

using nlohmann::json;

// The plug-in whose commands a manifest's permissions name: "core:window" is the core plug-in
// "window"; any other key is the plug-in's own name.
std::string_view plugin_of(std::string_view manifest_key) {
  return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
}

// For example, the key "core:window" and the command "close" give "plugin:window|close".
std::string command_key(std::string_view manifest_key, std::string_view command) {
  return framework::format("plugin:{}|{}", plugin_of(manifest_key), command);
}

void append(std::vector<ScopeValue>& to, const std::vector<ScopeValue>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

// Holds the grant being resolved, the chain of sets being expanded and the next scope id, so scope
// ids stay unique across all capabilities of one resolve_capabilities call.
class Resolver {
 public:
  Resolver(const ManifestCollection& manifests, ResolvedTable& table)
      : manifests_(manifests), table_(table) {}

  // The capability index and grant are stored for apply and refuse. They must be set here before
  // reach runs, and each grant overwrites the previous one.
  Result<void> grant(std::size_t capability, const Grant& grant) {
    capability_ = capability;
    grant_ = &grant;
    return reach(grant.identifier);
  }

 private:
  // Resolves a permission or set named "<manifest key>:<name>", each time it is reached.
  Result<void> reach(const std::string& qualified) {
    // The last colon splits the key from the name, so "core:window:default" gives the key
    // "core:window" and the name "default".
    const auto colon = qualified.rfind(':');
    if (colon == std::string::npos) return refuse(qualified, "names no plug-in manifest");
    const std::string key = qualified.substr(0, colon);
    const std::string name = qualified.substr(colon + 1);
    auto manifest = manifests_.find(key);
    if (manifest == manifests_.end())
      return refuse(qualified,
                    framework::format("names the manifest \"{}\", which no plug-in has", key));
    // "default" is checked first, so a permission or set literally named "default" in a manifest
    // is never reached this way.
    if (name == "default") {
      if (!manifest->second.default_set)
        return refuse(qualified,
                      framework::format("names the default set of \"{}\", which has none", key));
      return expand(key, qualified, *manifest->second.default_set);
    }
    // Permissions are looked up before sets, so a name that both define resolves to the
    // permission.
    if (auto permission = manifest->second.permissions.find(name);
        permission != manifest->second.permissions.end())
      return apply(key, permission->second);
    if (auto set = manifest->second.permission_sets.find(name);
        set != manifest->second.permission_sets.end())
      return expand(key, qualified, set->second);
    return refuse(
        qualified,
        framework::format("names \"{}\", which the manifest \"{}\" does not define", name, key));
  }

  Result<void> expand(const std::string& key, const std::string& qualified,
                      const ManifestPermissionSet& set) {
    // expanding_ holds only the sets on the current path. A set reached twice through different
    // branches is expanded twice, and only one that reaches itself is refused.
    if (std::ranges::find(expanding_, qualified) != expanding_.end())
      return refuse(qualified, "is a member of itself");
    expanding_.push_back(qualified);
    for (const std::string& member : set.members) {
      // A bare member is qualified with the set's own manifest key: "allow-close" in a set of
      // "core:window" becomes "core:window:allow-close". A member that already has a colon may
      // name another manifest.
      const std::string member_name =
          member.find(':') == std::string::npos ? key + ":" + member : member;
      if (auto reached = reach(member_name); !reached) return reached;
    }
    expanding_.pop_back();
    return {};
  }

  Result<void> apply(const std::string& key, const ManifestPermission& permission) {
    // The grant's own allow and deny values come first, followed by those of the permission.
    PermissionScope scope{grant_->allow, grant_->deny};
    if (permission.scope_allow) append(scope.allow, *permission.scope_allow);
    if (permission.scope_deny) append(scope.deny, *permission.scope_deny);
    const bool scoped = !scope.allow.empty() || !scope.deny.empty();
    // A permission that lists no commands adds its scope, if any, to the plug-in's global scope.
    // With no scope at all it records nothing.
    if (permission.allow_commands.empty() && permission.deny_commands.empty()) {
      if (scoped) {
        PermissionScope& global = table_.global_scopes[std::string(plugin_of(key))];
        append(global.allow, scope.allow);
        append(global.deny, scope.deny);
      }
      return {};
    }
    std::optional<std::uint64_t> scope_id;
    // Each scoped application gets a fresh id, even when the same permission is reached again.
    // Unscoped entries carry no id.
    if (scoped) {
      scope_id = next_scope_id_++;
      table_.command_scopes.emplace(*scope_id, std::move(scope));
    }
    // Entries only accumulate: each one pairs the capability index with the scope id, and repeated
    // commands keep every entry.
    for (const std::string& command : permission.allow_commands)
      table_.allowed_commands[command_key(key, command)].push_back({capability_, scope_id});
    for (const std::string& command : permission.deny_commands)
      table_.denied_commands[command_key(key, command)].push_back({capability_, scope_id});
    return {};
  }

  // When the failure was reached through sets, the message names both the grant and the entry at
  // fault, for example: the capability "c" grants "p:s", which reaches "p:x", which names ....
  Result<void> refuse(const std::string& reached, std::string_view why) const {
    const std::string& capability = table_.capabilities[capability_].identifier;
    if (reached == grant_->identifier)
      return fail(framework::format("the capability \"{}\" grants \"{}\", which {}", capability,
                                    reached, why));
    return fail(
        framework::format("the capability \"{}\" grants \"{}\", which reaches \"{}\", which {}",
                          capability, grant_->identifier, reached, why));
  }

  const ManifestCollection& manifests_;
  ResolvedTable& table_;
  std::size_t capability_ = 0;
  const Grant* grant_ = nullptr;
  std::vector<std::string> expanding_;
  std::uint64_t next_scope_id_ = 1;
};

// A missing key gives an empty list. A value that is not an array, or any item that is not a
// string, fails.
Result<std::vector<std::string>> texts(const json& data, std::string_view key,
                                       std::string_view what) {
  std::vector<std::string> out;
  auto found = data.find(key);
  if (found == data.end()) return out;
  if (!found->is_array())
    return fail(framework::format("\"{}\" of {} must be a list of texts", key, what));
  for (const json& item : *found) {
    if (!item.is_string())
      return fail(framework::format("\"{}\" of {} must be a list of texts", key, what));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A bare string is a grant with no extra scope values. An object may hold only "identifier",
// "allow" and "deny", and the elements of the two lists are copied as scope values without further
// checks.
Result<Grant> parse_grant(const json& item, std::string_view what) {
  if (item.is_string()) return Grant{item.get<std::string>(), {}, {}};
  if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
    return fail(framework::format("a grant of {} needs an identifier", what));
  Grant grant{item["identifier"].get<std::string>(), {}, {}};
  for (const auto& [key, value] : item.items()) {
    if (key == "identifier") continue;
    if ((key != "allow" && key != "deny") || !value.is_array())
      return fail(
          framework::format("the grant \"{}\" of {} has an unknown key or a value that is "
                            "not a list: \"{}\"",
                            grant.identifier, what, key));
    (key == "allow" ? grant.allow : grant.deny).assign(value.begin(), value.end());
  }
  return grant;
}

using ordered_json = nlohmann::ordered_json;

ordered_json scope_json(const PermissionScope& scope) {
  auto values = [](const std::vector<ScopeValue>& list) {
    ordered_json out = ordered_json::array();
    // Each value is dumped and parsed again to carry it from json into ordered_json.
    for (const ScopeValue& value : list) out.push_back(ordered_json::parse(value.dump()));
    return out;
  };
  ordered_json out = ordered_json::object();
  out["allow"] = values(scope.allow);
  out["deny"] = values(scope.deny);
  return out;
}

}  // namespace

// Unknown keys are refused before any value is checked. "local" stays at the Capability default
// when absent. "remote" must hold exactly one key, "urls". "permissions" must be present and be a
// list, but may be empty.
Result<Capability> parse_capability(const json& data) {
  if (!data.is_object() || !data.contains("identifier") || !data["identifier"].is_string())
    return fail("a capability needs an identifier");
  Capability capability;
  capability.identifier = data["identifier"].get<std::string>();
  const std::string what = framework::format("the capability \"{}\"", capability.identifier);
  for (const auto& [key, value] : data.items()) {
    static constexpr std::string_view known[] = {
        "identifier", "description", "windows", "webviews", "local", "remote", "permissions"};
    if (std::ranges::find(known, key) == std::end(known))
      return fail(framework::format("{} has an unknown key \"{}\"", what, key));
  }
  auto windows = texts(data, "windows", what);
  if (!windows) return fail(windows.error());
  auto webviews = texts(data, "webviews", what);
  if (!webviews) return fail(webviews.error());
  capability.windows = std::move(*windows);
  capability.webviews = std::move(*webviews);
  if (auto local = data.find("local"); local != data.end()) {
    if (!local->is_boolean())
      return fail(framework::format("\"local\" of {} must be true or false", what));
    capability.local = local->get<bool>();
  }
  if (auto remote = data.find("remote"); remote != data.end()) {
    if (!remote->is_object() || remote->size() != 1 || !remote->contains("urls"))
      return fail(framework::format("\"remote\" of {} must hold only \"urls\"", what));
    auto urls = texts(*remote, "urls", what);
    if (!urls) return fail(urls.error());
    capability.remote_urls = std::move(*urls);
  }
  auto permissions = data.find("permissions");
  if (permissions == data.end() || !permissions->is_array())
    return fail(framework::format("{} needs a list of permissions", what));
  for (const json& item : *permissions) {
    auto grant = parse_grant(item, what);
    if (!grant) return fail(grant.error());
    capability.permissions.push_back(std::move(*grant));
  }
  return capability;
}

Result<ResolvedTable> resolve_capabilities(const ManifestCollection& manifests,
                                           std::vector<Capability> capabilities) {
  ResolvedTable table;
  table.capabilities = std::move(capabilities);
  table.app_command_check = false;
  Resolver resolver(manifests, table);
  // Capabilities are resolved in order, and the first failing grant fails the whole table. Entries
  // from grants resolved earlier are left in the discarded table.
  for (std::size_t index = 0; index < table.capabilities.size(); ++index) {
    for (const Grant& grant : table.capabilities[index].permissions)
      if (auto resolved = resolver.grant(index, grant); !resolved) return fail(resolved.error());
  }
  return table;
}

// The output holds "allowed" and "denied", which map each command key to a list of scope ids or
// nulls, plus "command_scopes" keyed by the decimal id and "global_scopes" keyed by plug-in. Each
// scope is written as an object with "allow" and "deny" lists.
nlohmann::ordered_json permission_table_json(const ResolvedTable& table) {
  auto commands = [](const ResolvedCommands& resolved) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, groups] : resolved) {
      ordered_json ids = ordered_json::array();
      for (const ResolvedGroup& group : groups)
        ids.push_back(group.scope_id ? ordered_json(*group.scope_id) : ordered_json(nullptr));
      out[key] = std::move(ids);
    }
    return out;
  };
  ordered_json command_scopes = ordered_json::object();
  for (const auto& [id, scope] : table.command_scopes)
    command_scopes[std::to_string(id)] = scope_json(scope);
  ordered_json global_scopes = ordered_json::object();
  for (const auto& [plugin, scope] : table.global_scopes) global_scopes[plugin] = scope_json(scope);
  ordered_json out = ordered_json::object();
  out["allowed"] = commands(table.allowed_commands);
  out["denied"] = commands(table.denied_commands);
  out["command_scopes"] = std::move(command_scopes);
  out["global_scopes"] = std::move(global_scopes);
  return out;
}

}  // namespace framework
