#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// A scope value: null, boolean, number, text, list or text-keyed map (ordered by key, byte by
// byte). Values in the shipped manifests are maps such as {"path": "$APPDATA/*"} or
// {"url": "https://*:*"}.
using ScopeValue = nlohmann::json;

// One named permission of a plug-in: the commands it allows or denies, and the scope values it
// adds. A side without values is absent rather than empty.
struct ManifestPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
};

// Named members in stored order: a bare identifier names a permission or set of the same
// manifest, "<manifest key>:default" the default set of another manifest.
struct ManifestPermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

// The permission vocabulary of one plug-in.
struct PermissionManifest {
  std::optional<ManifestPermissionSet> default_set;
  std::map<std::string, ManifestPermission, std::less<>> permissions;
  std::map<std::string, ManifestPermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Keyed "core" for the umbrella of the core plug-ins, "core:<name>" for a core plug-in and the
// plug-in's own name otherwise.
using ManifestCollection = std::map<std::string, PermissionManifest, std::less<>>;

}  // namespace framework
