#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/glob.hpp"
#include "framework/result.hpp"

namespace framework {

// Who is calling: a page the application serves itself, or any other page with its address.
struct CallerOrigin {
  bool local = false;
  std::string url;
};

// One grant of a command: where the calling page may be and which windows and web views it may
// live in.
struct AccessEntry {
  bool local = true;
  // Remote entries only: the address pattern's text and its compiled form.
  std::string remote_pattern;
  std::function<bool(std::string_view url)> remote_matches;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::optional<std::uint64_t> scope_id;
};

struct PermissionEntry {
  std::string identifier;
  std::string description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
};

struct PermissionManifest {
  std::string name;
  std::optional<std::string> default_permissions;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, std::vector<std::string>> permission_sets;
};

using ManifestCollection = std::map<std::string, PermissionManifest>;

struct PermissionTable {
  std::map<std::string, std::vector<AccessEntry>> allowed_commands;
  std::map<std::string, std::vector<AccessEntry>> denied_commands;
  // When false, commands without the "plugin:" prefix need no grant from local pages.
  bool app_command_check = false;
};

// Compiles a remote address pattern of a grant: a URL pattern whose missing or empty search and
// hash match anything, as does a path that is missing, empty or "/". The returned matcher tests
// a page's whole address; an address that does not parse does not match.
Result<std::function<bool(std::string_view url)>> compile_remote_pattern(std::string_view text);

// Decides every page call. Built once from the manifests and the table, then read from any
// thread.
class PermissionAuthority {
 public:
  PermissionAuthority(ManifestCollection manifests, PermissionTable table);

  // The grants that let `command` run for this caller, or the refusal text for the page.
  Result<std::vector<AccessEntry>> check(std::string_view command, std::string_view window_label,
                                         std::string_view webview_label,
                                         const CallerOrigin& origin) const;

  const ManifestCollection& manifests() const { return manifests_; }
  const PermissionTable& table() const { return table_; }

 private:
  ManifestCollection manifests_;
  PermissionTable table_;
  mutable std::mutex mutex_;
};

}  // namespace framework
