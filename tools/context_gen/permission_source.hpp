#pragma once

#include <string>
#include <string_view>

#include "framework/manifest.hpp"
#include "framework/permission_resolver.hpp"

namespace kelvadore::tools {

// A C++ string-view literal holding `text` byte for byte (the file uses std::literals).
std::string cpp_literal(std::string_view text);

// Helpers that the statements below call; goes into the generated file's anonymous namespace.
std::string permission_helpers();

// Statements that build `manifests`, a framework::ManifestCollection, in key order.
std::string manifest_statements(const framework::ManifestCollection& manifests);

// Statements that build `table`, a framework::PermissionTable, from the resolved table, or
// `return framework::fail(...)` when a pattern does not compile.
std::string table_statements(const framework::ResolvedTable& table);

}  // namespace kelvadore::tools
