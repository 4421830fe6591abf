#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/permissions.hpp"
#include "framework/result.hpp"
#include "framework/window_settings.hpp"

namespace framework {

class AssetTable;

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  std::string to_string() const;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros, as semantic versioning 2.0.0
// defines it.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct AssetProtocolScope {
  std::vector<std::string> allow;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = true;
  bool asset_protocol_enabled = false;
  AssetProtocolScope asset_protocol_scope;
};

struct ApplicationConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool with_global_page_api = true;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

// Raw RGBA pixels, row after row; refers to constant data.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything fixed at build time that the application is built from. Moved into the builder,
// which keeps it for the life of the process.
struct ApplicationContext {
  ApplicationConfig configuration;
  PackageInformation package_information;
  std::optional<std::vector<std::uint8_t>> application_icon;
  std::optional<Image> default_window_icon;
  std::shared_ptr<PermissionAuthority> permission_authority;
  const AssetTable* asset_table = nullptr;  // constant data, never released
  std::optional<std::span<const std::string_view>> page_api_scripts;
};

}  // namespace framework
