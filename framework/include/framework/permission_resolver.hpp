#pragma once

// The build-time half of the permission system: the manifests and capabilities as data files,
// and the resolution of capabilities into the permission table that the program compiles in.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/manifest.hpp"
#include "framework/permissions.hpp"
#include "framework/result.hpp"

namespace framework {

// The name of every manifest's data file, in the folder of the plug-in it describes.
inline constexpr std::string_view manifest_file_name = "permissions.json";

using WordListReader = std::function<Result<std::vector<std::string>>(std::string_view file)>;

// One manifest from its data; `read_word_list` yields the words of a list the data names.
Result<PermissionManifest> parse_manifest(const nlohmann::json& data,
                                          const WordListReader& read_word_list);

// Every manifest under the plug-ins' folder: "core/permissions.json" is keyed "core",
// "core/<name>/permissions.json" "core:<name>" and "<name>/permissions.json" "<name>". Fails
// when a set names a member that no manifest defines.
Result<ManifestCollection> read_manifests(const std::filesystem::path& plugins_folder);

// Checks that every set member names an existing permission or set.
Result<void> check_set_members(const ManifestCollection& manifests);

// One granted permission or set, with the scope values the grant itself adds.
struct Grant {
  std::string identifier;
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// A build-time grant: the windows and web views, local pages and remote address patterns it
// covers, and the permissions it grants, in order.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<Grant> permissions;
};

Result<Capability> parse_capability(const nlohmann::json& data);

// One grant group of a command before compilation: the capability whose contexts it takes
// and the command scope it carries.
struct ResolvedGroup {
  std::size_t capability = 0;
  std::optional<std::uint64_t> scope_id;
};

using ResolvedCommands = std::map<std::string, std::vector<ResolvedGroup>, std::less<>>;

struct ResolvedTable {
  std::vector<Capability> capabilities;
  ResolvedCommands allowed_commands;
  ResolvedCommands denied_commands;
  std::map<std::uint64_t, PermissionScope> command_scopes;
  std::map<std::string, PermissionScope, std::less<>> global_scopes;
  bool app_command_check = false;
};

// Resolves the capabilities in order against the manifests. A grant naming an unknown manifest,
// permission or set fails with a message that names it.
Result<ResolvedTable> resolve_capabilities(const ManifestCollection& manifests,
                                           std::vector<Capability> capabilities);

// The table for people and tests: each command's grant groups as their scope ids (null for
// none), and the scopes, keys in table order.
nlohmann::ordered_json permission_table_json(const ResolvedTable& table);

}  // namespace framework
