/*
 * Reads plugin permission manifests from JSON files and checks that the members of their sets
 * exist. read_manifests finds a manifest in each plugin folder and in each folder inside "core",
 * and read_manifest parses one file. parse_manifest builds a manifest in a fixed order: generated
 * allow and deny permissions for each listed command, then per-folder permissions and sets
 * expanded from templates, then the written permissions and sets, then the default set.
 * ManifestBuilder collects the result and refuses any identifier used twice, except that a written
 * permission may replace a generated one. check_set_members runs only after all manifests are
 * read, because a member may name a permission in another manifest.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "framework/permission_resolver.hpp"
#include "framework/text.hpp"

namespace framework {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fails when `object` is not a JSON object or holds a key outside `keys`, with `what` naming the
// object in the message. An empty object passes.
Result<void> only_keys(const json& object, std::initializer_list<std::string_view> keys,
                       std::string_view what) {
  if (!object.is_object()) return fail(framework::format("{} must be an object", what));
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(keys, key) == keys.end())
      return fail(framework::format("{} has an unknown key \"{}\"", what, key));
  }
  return {};
}

// A missing key gives an empty list. A key that is present must hold an array of strings only, or
// the whole list is refused.
Result<std::vector<std::string>> texts(const json& object, std::string_view key,
                                       std::string_view what) {
  std::vector<std::string> out;
  auto found = object.find(key);
  if (found == object.end()) return out;
  if (!found->is_array())
    return fail(framework::format("\"{}\" of {} must be a list of texts", key, what));
  out.reserve(found->size());
  for (const json& item : *found) {
    if (!item.is_string())
      return fail(framework::format("\"{}\" of {} must be a list of texts", key, what));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Unlike texts, the key is required here; a missing key and a non-string value give the same
// error.
Result<std::string> text(const json& object, std::string_view key, std::string_view what) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return fail(framework::format("{} needs the text \"{}\"", what, key));
  return found->get<std::string>();
}

// The search resumes after each inserted replacement, so text the replacement brings in is never
// replaced again. For example, "a{v}b{v}" with "{v}" replaced by "x" gives "axbx".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// `value` with every "{name}" inside its texts replaced.
json substitute(const json& value, std::string_view name, std::string_view replacement) {
  // Recurses through array items and object values, but leaves object keys, numbers, booleans and
  // null as they are.
  const std::string slot = "{" + std::string(name) + "}";
  if (value.is_string()) return replace_all(value.get<std::string>(), slot, replacement);
  if (value.is_array() || value.is_object()) {
    json out = value;
    for (auto& item : out) item = substitute(item, name, replacement);
    return out;
  }
  return value;
}

// For example, "read_file" becomes "read-file", which gives the generated identifiers
// "allow-read-file" and "deny-read-file".
std::string kebab(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Only ASCII letters are uppercased, so "home" gives "HOME" and the default folder variable
// "$HOME".
std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Only the five listed keys are accepted. identifier is required; description, allow, deny and
// scope are optional.
Result<ManifestPermission> parse_permission(const json& data) {
  if (auto checked =
          only_keys(data, {"identifier", "description", "allow", "deny", "scope"}, "a permission");
      !checked)
    return fail(checked.error());
  ManifestPermission permission;
  auto identifier = text(data, "identifier", "a permission");
  if (!identifier) return fail(identifier.error());
  permission.identifier = std::move(*identifier);
  const std::string what = framework::format("the permission \"{}\"", permission.identifier);
  if (data.contains("description")) {
    auto description = text(data, "description", what);
    if (!description) return fail(description.error());
    permission.description = std::move(*description);
  }
  auto allow = texts(data, "allow", what);
  if (!allow) return fail(allow.error());
  auto deny = texts(data, "deny", what);
  if (!deny) return fail(deny.error());
  permission.allow_commands = std::move(*allow);
  permission.deny_commands = std::move(*deny);
  if (auto scope = data.find("scope"); scope != data.end()) {
    if (auto checked = only_keys(*scope, {"allow", "deny"}, "the scope of " + what); !checked)
      return fail(checked.error());
    // Each side that is present must be an array, and its items are converted one by one to
    // ScopeValue. A side that is absent stays empty.
    for (auto [key, side] :
         {std::pair{"allow", &permission.scope_allow}, std::pair{"deny", &permission.scope_deny}}) {
      auto values = scope->find(key);
      if (values == scope->end()) continue;
      if (!values->is_array())
        return fail(framework::format("the scope of {} must hold lists", what));
      *side = std::vector<ScopeValue>(values->begin(), values->end());
    }
  }
  return permission;
}

// Works like parse_permission, but for a named list of member identifiers.
Result<ManifestPermissionSet> parse_set(const json& data) {
  if (auto checked = only_keys(data, {"identifier", "description", "members"}, "a set"); !checked)
    return fail(checked.error());
  ManifestPermissionSet set;
  auto identifier = text(data, "identifier", "a set");
  if (!identifier) return fail(identifier.error());
  set.identifier = std::move(*identifier);
  const std::string what = framework::format("the set \"{}\"", set.identifier);
  if (data.contains("description")) {
    auto description = text(data, "description", what);
    if (!description) return fail(description.error());
    set.description = std::move(*description);
  }
  auto members = texts(data, "members", what);
  if (!members) return fail(members.error());
  set.members = std::move(*members);
  return set;
}

// Collects permissions and sets, refusing an identifier used twice. A later permission may
// replace a generated one, which is how a manifest widens a command permission.
class ManifestBuilder {
 public:
  // The identifier is marked as generated, but the permission is added without replacement. So
  // "read_file" and "read-file", which both give "allow-read-file", fail as a duplicate.
  Result<void> add_generated(ManifestPermission permission) {
    generated_.insert(permission.identifier);
    return add(std::move(permission), false);
  }
  // A clash with a set always fails. An existing permission can be replaced only when
  // may_replace_generated is set and the identifier is still marked as generated. The erase clears
  // that mark, so a second replacement of the same identifier fails.
  Result<void> add(ManifestPermission permission, bool may_replace_generated = true) {
    const std::string id = permission.identifier;
    if (manifest_.permission_sets.contains(id) ||
        (manifest_.permissions.contains(id) && !(may_replace_generated && generated_.erase(id))))
      return fail(framework::format("the identifier \"{}\" is defined twice", id));
    manifest_.permissions.insert_or_assign(id, std::move(permission));
    return {};
  }
  // A set never replaces anything: a clash with any permission or set fails.
  Result<void> add(ManifestPermissionSet set) {
    const std::string id = set.identifier;
    if (manifest_.permissions.contains(id) || manifest_.permission_sets.contains(id))
      return fail(framework::format("the identifier \"{}\" is defined twice", id));
    manifest_.permission_sets.emplace(id, std::move(set));
    return {};
  }
  PermissionManifest& manifest() { return manifest_; }

 private:
  PermissionManifest manifest_;
  std::set<std::string> generated_;
};

// The two keys exclude each other. A file name is passed to read_word_list, which read_manifest
// resolves against the manifest's folder, and having no reader is an error. Otherwise the inline
// list is used, or an empty list when neither key is present.
Result<std::vector<std::string>> word_list(const json& data, std::string_view list_key,
                                           std::string_view file_key,
                                           const WordListReader& read_word_list) {
  if (data.contains(list_key) && data.contains(file_key))
    return fail(framework::format("a manifest gives either \"{}\" or \"{}\"", list_key, file_key));
  if (data.contains(file_key)) {
    auto file = text(data, file_key, "a manifest");
    if (!file) return fail(file.error());
    if (!read_word_list) return fail(framework::format("cannot read the word list {}", *file));
    return read_word_list(*file);
  }
  return texts(data, list_key, "a manifest");
}

// The permissions and sets of each folder word, from the manifest's templates: "{word}" stands
// for the word and "{var}" for each of its folder variables in turn.
Result<void> add_folder_permissions(ManifestBuilder& builder, const json& data,
                                    const std::vector<std::string>& words) {
  // A missing per_folder or folder_variables counts as an empty object, so a manifest without
  // templates adds nothing for its folders.
  const json templates = data.value("per_folder", json::object());
  if (auto checked = only_keys(templates, {"permissions", "sets"}, "\"per_folder\""); !checked)
    return fail(checked.error());
  const json variables = data.value("folder_variables", json::object());
  for (const std::string& word : words) {
    // The default is a single variable, "$" plus the word in upper case, such as "$DOWNLOAD" for
    // "download". A folder_variables entry for the word replaces it entirely.
    std::vector<std::string> word_variables{"$" + upper(word)};
    if (auto listed = variables.find(word); listed != variables.end()) {
      auto named = texts(variables, word, "\"folder_variables\"");
      if (!named) return fail(named.error());
      word_variables = std::move(*named);
    }
    for (const json& permission_template : templates.value("permissions", json::array())) {
      json permission_data = substitute(permission_template, "word", word);
      if (auto scope = permission_data.find("scope"); scope != permission_data.end()) {
        for (auto& side : *scope) {
          json expanded = json::array();
          for (const std::string& variable : word_variables)
            for (const json& value : side) expanded.push_back(substitute(value, "var", variable));
          side = std::move(expanded);
        }
      }
      auto permission = parse_permission(permission_data);
      if (!permission) return fail(permission.error());
      // Folder permissions may not replace generated command permissions. A repeated word, or two
      // words that produce the same identifier, fails as a duplicate.
      if (auto added = builder.add(std::move(*permission), false); !added) return added;
    }
    for (const json& set_template : templates.value("sets", json::array())) {
      auto set = parse_set(substitute(set_template, "word", word));
      if (!set) return fail(set.error());
      if (auto added = builder.add(std::move(*set)); !added) return added;
    }
  }
  return {};
}

// Reads one word per line. Blank lines are skipped, and spaces, tabs and carriage returns are
// trimmed from both ends, so CRLF line endings leave no '\r' in the words.
Result<std::vector<std::string>> read_word_list_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(framework::format("cannot read {}", file.native()));
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(" \t\r");
    words.push_back(line.substr(first, last - first + 1));
  }
  return words;
}

Result<PermissionManifest> read_manifest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(framework::format("cannot read {}", file.native()));
  std::stringstream content;
  content << in.rdbuf();
  // Parsing runs without exceptions; invalid JSON gives a discarded value, which is reported
  // below.
  json data = json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return fail(framework::format("{} is not valid JSON", file.native()));
  const fs::path folder = file.parent_path();
  // Word list file names are resolved against the manifest's own folder.
  return parse_manifest(
      data, [&folder](std::string_view name) { return read_word_list_file(folder / name); });
}

}  // namespace

Result<PermissionManifest> parse_manifest(const json& data, const WordListReader& read_word_list) {
  // Unknown top-level keys are refused before anything is built.
  if (auto checked = only_keys(data,
                               {"commands", "commands_file", "folders", "folders_file",
                                "folder_variables", "per_folder", "permissions", "sets", "default"},
                               "a manifest");
      !checked)
    return fail(checked.error());
  ManifestBuilder builder;
  auto commands = word_list(data, "commands", "commands_file", read_word_list);
  if (!commands) return fail(commands.error());
  // Generated permissions are added first so that written permissions later in the manifest can
  // replace them.
  for (const std::string& command : *commands) {
    ManifestPermission allow;
    allow.identifier = "allow-" + kebab(command);
    allow.allow_commands = {command};
    ManifestPermission deny;
    deny.identifier = "deny-" + kebab(command);
    deny.deny_commands = {command};
    if (auto added = builder.add_generated(std::move(allow)); !added) return fail(added.error());
    if (auto added = builder.add_generated(std::move(deny)); !added) return fail(added.error());
  }
  auto folders = word_list(data, "folders", "folders_file", read_word_list);
  if (!folders) return fail(folders.error());
  if (auto added = add_folder_permissions(builder, data, *folders); !added)
    return fail(added.error());
  for (const json& item : data.value("permissions", json::array())) {
    auto permission = parse_permission(item);
    if (!permission) return fail(permission.error());
    if (auto added = builder.add(std::move(*permission)); !added) return fail(added.error());
  }
  for (const json& item : data.value("sets", json::array())) {
    auto set = parse_set(item);
    if (!set) return fail(set.error());
    if (auto added = builder.add(std::move(*set)); !added) return fail(added.error());
  }
  // The default set is kept apart from permission_sets, so "default" never clashes with other
  // identifiers. check_set_members resolves a member named "default" to this set.
  if (data.contains("default")) {
    auto members = texts(data, "default", "a manifest");
    if (!members) return fail(members.error());
    builder.manifest().default_set =
        ManifestPermissionSet{.identifier = "default", .description = {}, .members = *members};
  }
  return std::move(builder.manifest());
}

// For a member "owner:name", the owner is the text before the last colon and is looked up as a
// manifest key; a member without a colon refers to its own manifest. So "core:window:allow-close"
// looks for "allow-close" in the manifest keyed "core:window". The name "default" matches only a
// default set.
Result<void> check_set_members(const ManifestCollection& manifests) {
  for (const auto& [key, manifest] : manifests) {
    auto check = [&](const ManifestPermissionSet& set) -> Result<void> {
      for (const std::string& member : set.members) {
        const auto colon = member.rfind(':');
        const std::string_view owner = colon == std::string::npos
                                           ? std::string_view(key)
                                           : std::string_view(member).substr(0, colon);
        const std::string_view name = colon == std::string::npos
                                          ? std::string_view(member)
                                          : std::string_view(member).substr(colon + 1);
        auto found = manifests.find(owner);
        const bool exists = found != manifests.end() &&
                            (name == "default" ? found->second.default_set.has_value()
                                               : found->second.permissions.contains(name) ||
                                                     found->second.permission_sets.contains(name));
        if (!exists)
          return fail(
              framework::format("the set \"{}\" of the manifest \"{}\" names \"{}\", which "
                                "no manifest defines",
                                set.identifier, key, member));
      }
      return {};
    };
    if (manifest.default_set)
      if (auto checked = check(*manifest.default_set); !checked) return checked;
    for (const auto& [name, set] : manifest.permission_sets)
      if (auto checked = check(set); !checked) return checked;
  }
  return {};
}

// The manifest directly in "core" is keyed "core", each folder inside "core" is keyed "core:" plus
// its name, and any other folder is keyed by its own name. Listing uses the error_code overloads,
// so a failure ends a loop instead of throwing, and it is reported after the loop.
Result<ManifestCollection> read_manifests(const fs::path& plugins_folder) {
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code error;
  const fs::path core = plugins_folder / "core";
  if (fs::exists(core / manifest_file_name)) files.emplace_back("core", core / manifest_file_name);
  for (const auto& folder : fs::directory_iterator(plugins_folder, error)) {
    const std::string name = folder.path().filename().native();
    if (name == "core") {
      for (const auto& inner : fs::directory_iterator(folder.path(), error))
        if (fs::exists(inner.path() / manifest_file_name))
          files.emplace_back("core:" + inner.path().filename().native(),
                             inner.path() / manifest_file_name);
    } else if (fs::exists(folder.path() / manifest_file_name)) {
      files.emplace_back(name, folder.path() / manifest_file_name);
    }
  }
  if (error)
    return fail(framework::format("cannot list {}: {}", plugins_folder.native(), error.message()));
  ManifestCollection manifests;
  for (const auto& [key, file] : files) {
    auto manifest = read_manifest(file);
    // The failing file's path is put in front of the error.
    if (!manifest) return fail(framework::format("{}: {}", file.native(), manifest.error()));
    manifests.emplace(key, std::move(*manifest));
  }
  // This runs only once every manifest is in the collection, because members may name other
  // manifests.
  if (auto checked = check_set_members(manifests); !checked) return fail(checked.error());
  return manifests;
}

}  // namespace framework
