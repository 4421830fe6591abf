/*
 * Turns a parsed manifest collection and a resolved permission table into C++ statement text that
 * rebuilds both inside generated code. Values become literal expressions: strings through
 * cpp_literal, lists of strings as braced lists, and JSON scope values through scope_value, which
 * recurses into arrays and objects. Each map is walked in its own key order and every insert uses
 * emplace_hint at end(), so each new entry lands after the previous one. The statements call the
 * helpers that permission_helpers emits, and command lists point at the capability_N variables
 * that table_statements declares before them. Fields with no generated form stop generation with
 * std::runtime_error instead of being dropped.
 */
#include "permission_source.hpp"

#include <cstdio>
#include <sstream>

namespace kelvadore::tools {
namespace {

using nlohmann::json;

// Each text becomes a string-view literal inside one braced list, so {"a", "b"} gives {"a"sv,
// "b"sv}; an empty vector gives "{}", which the helpers take as an empty initializer list.
std::string literal_list(const std::vector<std::string>& texts) {
  std::string out = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += cpp_literal(texts[i]);
  }
  return out + "}";
}

// A C++ expression that makes `value` as a framework::ScopeValue.
std::string scope_value(const json& value) {
  // Each JSON kind maps to one ScopeValue constructor. Signed and unsigned integers keep their own
  // C++ type, and arrays and objects recurse, so a nested value comes out as one nested
  // expression.
  switch (value.type()) {
    case json::value_t::null:
      return "framework::ScopeValue(nullptr)";
    case json::value_t::boolean:
      return value.get<bool>() ? "framework::ScopeValue(true)" : "framework::ScopeValue(false)";
    case json::value_t::number_integer:
      return "framework::ScopeValue(std::int64_t{" + std::to_string(value.get<std::int64_t>()) +
             "})";
    case json::value_t::number_unsigned:
      return "framework::ScopeValue(std::uint64_t{" + std::to_string(value.get<std::uint64_t>()) +
             "u})";
    case json::value_t::number_float: {
      char buffer[64];
      // %.17g prints enough significant digits for the double to read back as the same value; for
      // example 0.1 comes out as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.get<double>());
      return std::string("framework::ScopeValue(double{") + buffer + "})";
    }
    case json::value_t::string:
      return "framework::ScopeValue(std::string(" + cpp_literal(value.get<std::string>()) + "))";
    case json::value_t::array: {
      std::string out = "framework::ScopeValue::array({";
      bool first = true;
      for (const json& item : value) {
        out += first ? "" : ", ";
        out += scope_value(item);
        first = false;
      }
      return out + "})";
    }
    case json::value_t::object: {
      std::string out = "framework::ScopeValue::object({";
      bool first = true;
      // Members come out in the order items() yields them, each as a {key, value} pair for
      // ScopeValue::object.
      for (const auto& [key, item] : value.items()) {
        out += first ? "{" : ", {";
        out += "std::string(" + cpp_literal(key) + "), " + scope_value(item) + "}";
        first = false;
      }
      return out + "})";
    }
    default:
      break;
  }
  // Kinds not handled above, such as binary values, end up here.
  throw std::runtime_error("a scope value cannot be compiled in: " + value.dump());
}

// Statements that fill `target`, a std::vector<framework::ScopeValue>, with room for exactly
// its values.
std::string scope_values(std::string_view target, const std::vector<framework::ScopeValue>& values,
                         std::string_view indent) {
  std::ostringstream out;
  // No values means no statements, not even the reserve call.
  if (values.empty()) return {};
  out << indent << target << ".reserve(" << values.size() << ");\n";
  for (const auto& value : values)
    out << indent << target << ".push_back(" << scope_value(value) << ");\n";
  return out.str();
}

std::string permission_statement(const framework::ManifestPermission& permission) {
  // These fields have no argument in the generated permission(...) call, so the generator stops
  // with an error naming the permission rather than losing them.
  if (permission.description || permission.platforms || permission.version)
    throw std::runtime_error("permission \"" + permission.identifier +
                             "\": descriptions, platforms and versions are not compiled in");
  std::ostringstream out;
  const std::string call = "permission(" + cpp_literal(permission.identifier) + ", " +
                           literal_list(permission.allow_commands) + ", " +
                           literal_list(permission.deny_commands) + ")";
  // Without scopes the permission is built and inserted in one statement. The end() hint holds
  // because manifest_statements walks the permissions in key order.
  if (!permission.scope_allow && !permission.scope_deny) {
    out << "    manifest.permissions.emplace_hint(manifest.permissions.end(), "
        << cpp_literal(permission.identifier) << ", " << call << ");\n";
    return out.str();
  }
  // A scoped permission needs a named local that is filled before the insert. The braces keep
  // scoped, allow and deny from clashing with the same names used for the next permission.
  out << "    {\n      auto scoped = " << call << ";\n";
  if (permission.scope_allow) {
    // emplace() engages the optional even when the list is empty, so a present but empty allow
    // list stays distinct from an absent one.
    out << "      auto& allow = scoped.scope_allow.emplace();\n"
        << scope_values("allow", *permission.scope_allow, "      ");
  }
  if (permission.scope_deny) {
    out << "      auto& deny = scoped.scope_deny.emplace();\n"
        << scope_values("deny", *permission.scope_deny, "      ");
  }
  out << "      manifest.permissions.emplace_hint(manifest.permissions.end(), "
      << cpp_literal(permission.identifier) << ", std::move(scoped));\n    }\n";
  return out.str();
}

std::string set_expression(const framework::ManifestPermissionSet& set) {
  // The description is always written, even when it is empty.
  return "permission_set(" + cpp_literal(set.identifier) + ", " + cpp_literal(set.description) +
         ", " + literal_list(set.members) + ")";
}

std::string scope_statement(std::string_view map, std::string_view key,
                            const framework::PermissionScope& scope) {
  // The key is pasted in as given, so callers pass a ready expression: a uint64 literal for
  // command scopes or a string literal for plugin scopes. The braces keep the local name scope
  // private to one entry.
  std::ostringstream out;
  out << "  {\n    framework::PermissionScope scope;\n"
      << scope_values("scope.allow", scope.allow, "    ")
      << scope_values("scope.deny", scope.deny, "    ") << "    " << map << ".emplace_hint(" << map
      << ".end(), " << key << ", std::move(scope));\n  }\n";
  return out.str();
}

std::string command_statements(std::string_view map, const framework::ResolvedCommands& commands,
                               const framework::ResolvedTable& table) {
  std::ostringstream out;
  // Each command key becomes one add_command call that lists its grant groups as {pointer to
  // capability_N, optional scope id} pairs.
  for (const auto& [key, groups] : commands) {
    std::size_t entries = 0;
    std::string list;
    for (const auto& group : groups) {
      const auto& capability = table.capabilities[group.capability];
      // add_command reserves this many entries. For example, a capability with local access and
      // two remote URLs counts 1 + 2 = 3.
      entries += (capability.local ? 1 : 0) + capability.remote_urls.size();
      list += list.empty() ? "{" : ", {";
      // &*capability_N dereferences the compiled result that table_statements declared under that
      // name, so these statements must come after those declarations.
      list += "&*capability_" + std::to_string(group.capability) + ", ";
      // An absent scope id becomes {}, an empty optional in GrantGroup.
      list += group.scope_id ? "std::uint64_t{" + std::to_string(*group.scope_id) + "u}" : "{}";
      list += "}";
    }
    out << "  add_command(" << map << ", " << cpp_literal(key) << ", " << entries << ", {" << list
        << "});\n";
  }
  return out.str();
}

}  // namespace

// A quote or backslash gets a backslash, printable ASCII passes through, and every other byte
// becomes a three-digit octal escape: a tab gives \011 and byte 0xE9 gives \351.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Three octal digits always end the escape, whatever follows.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  // With the sv suffix the view's length comes from the literal itself, so escaped zero bytes stay
  // part of the text.
  return out + "\"sv";
}

// Returns helper definitions as raw source text. texts copies views into strings, permission and
// permission_set build manifest entries, and add_command reserves the given count, lets each
// group's contexts append its entries, then inserts the list at the map's end.
std::string permission_helpers() {
  return R"(std::vector<std::string> texts(std::initializer_list<std::string_view> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (std::string_view item : items) out.emplace_back(item);
  return out;
}

framework::ManifestPermission permission(std::string_view identifier,
                                         std::initializer_list<std::string_view> allow,
                                         std::initializer_list<std::string_view> deny) {
  framework::ManifestPermission made;
  made.identifier = std::string(identifier);
  made.allow_commands = texts(allow);
  made.deny_commands = texts(deny);
  return made;
}

framework::ManifestPermissionSet permission_set(std::string_view identifier,
                                                std::string_view description,
                                                std::initializer_list<std::string_view> members) {
  return framework::ManifestPermissionSet{std::string(identifier), std::string(description),
                                          texts(members)};
}

struct GrantGroup {
  const framework::GrantContexts* contexts;
  std::optional<std::uint64_t> scope_id;
};

void add_command(framework::AccessTable& commands, std::string_view key, std::size_t entries,
                 std::initializer_list<GrantGroup> groups) {
  std::vector<framework::AccessEntry> list;
  list.reserve(entries);
  for (const GrantGroup& group : groups) group.contexts->append_group(list, group.scope_id);
  commands.emplace_hint(commands.end(), key, std::move(list));
}
)";
}

std::string manifest_statements(const framework::ManifestCollection& manifests) {
  std::ostringstream out;
  out << "  framework::ManifestCollection manifests;\n";
  for (const auto& [key, manifest] : manifests) {
    // A global scope schema has no generated form, so the generator refuses it and names the
    // manifest.
    if (manifest.global_scope_schema)
      throw std::runtime_error("manifest \"" + key +
                               "\": a global scope schema is not compiled in");
    // Each manifest is built in its own block under the local name manifest, which the permission
    // statements fill, and is then moved into the collection.
    out << "  {\n    framework::PermissionManifest manifest;\n";
    if (manifest.default_set)
      out << "    manifest.default_set = " << set_expression(*manifest.default_set) << ";\n";
    for (const auto& [identifier, permission] : manifest.permissions)
      out << permission_statement(permission);
    for (const auto& [identifier, set] : manifest.permission_sets)
      out << "    manifest.permission_sets.emplace_hint(manifest.permission_sets.end(), "
          << cpp_literal(identifier) << ", " << set_expression(set) << ");\n";
    out << "    manifests.emplace_hint(manifests.end(), " << cpp_literal(key)
        << ", std::move(manifest));\n  }\n";
  }
  return out.str();
}

std::string table_statements(const framework::ResolvedTable& table) {
  std::ostringstream out;
  out << "  framework::PermissionTable table;\n";
  // Capability i becomes the local capability_i, the name that command_statements refers to. If
  // GrantContexts::compile reports an error, the generated code returns it, so the enclosing
  // generated function must be able to return framework::fail(...).
  for (std::size_t i = 0; i < table.capabilities.size(); ++i) {
    const auto& capability = table.capabilities[i];
    const std::string name = "capability_" + std::to_string(i);
    // The comment puts the capability's identifier into the generated code, because the variable
    // name carries only its index.
    out << "  // The capability " << cpp_literal(capability.identifier) << ".\n"
        << "  auto " << name << " = framework::GrantContexts::compile("
        << literal_list(capability.windows) << ", " << literal_list(capability.webviews) << ", "
        << (capability.local ? "true" : "false") << ", " << literal_list(capability.remote_urls)
        << ");\n"
        << "  if (!" << name << ") return framework::fail(" << name << ".error());\n";
  }
  // Allowed and denied commands share the same capability variables and differ only in the map
  // they fill.
  out << command_statements("table.allowed_commands", table.allowed_commands, table)
      << command_statements("table.denied_commands", table.denied_commands, table);
  // Command scopes are keyed by numeric id and global scopes by plugin name. Both go through
  // scope_statement, with the key already written as an expression.
  for (const auto& [id, scope] : table.command_scopes)
    out << scope_statement("table.command_scopes", "std::uint64_t{" + std::to_string(id) + "u}",
                           scope);
  for (const auto& [plugin, scope] : table.global_scopes)
    out << scope_statement("table.global_scopes", cpp_literal(plugin), scope);
  out << "  table.app_command_check = " << (table.app_command_check ? "true" : "false") << ";\n";
  return out.str();
}

}  // namespace kelvadore::tools
