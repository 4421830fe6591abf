// Reads the application's configuration folder and writes C++ that builds the application
// context with straight-line code, so the program reads no configuration file at run time.
// Usage: context_gen <config-dir> <plugins-dir> <output.cpp> [--version <text>]
//        [--identifier <text>] [--capabilities <dir>]
//                    [--capabilities <dir>]
// The permission table is also written, for people and tests, as permission_table.json beside
// the generated code.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "framework/permission_resolver.hpp"
#include "permission_source.hpp"
#include "write_if_changed.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A C++ string literal holding `text` byte for byte.
std::string literal(const std::string& text) {
  return json(text).dump(-1, ' ', /*ensure_ascii=*/true);
}

std::string icon_bytes(const fs::path& png, int& width, int& height) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!pixbuf) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot load " + png.string() + ": " + message);
  }
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  width = gdk_pixbuf_get_width(rgba);
  height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) {
      out += std::to_string(pixels[y * stride + x]);
      out += (x % 32 == 31) ? ",\n" : ",";
    }
  }
  g_object_unref(rgba);
  g_object_unref(pixbuf);
  return out;
}

}  // namespace

// The capabilities of the folder in file-name order, resolved against the plug-ins' manifests.
framework::ResolvedTable resolve_permissions(const framework::ManifestCollection& manifests,
                                             const fs::path& capabilities_dir) {
  std::vector<fs::path> files;
  if (fs::is_directory(capabilities_dir))
    for (const auto& entry : fs::directory_iterator(capabilities_dir))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::ranges::sort(files);
  std::vector<framework::Capability> capabilities;
  for (const auto& file : files) {
    json data = json::parse(read_file(file), nullptr, /*allow_exceptions=*/false);
    if (data.is_discarded()) throw std::runtime_error(file.string() + " is not valid JSON");
    auto capability = framework::parse_capability(data);
    if (!capability) throw std::runtime_error(file.string() + ": " + capability.error());
    capabilities.push_back(std::move(*capability));
  }
  auto table = framework::resolve_capabilities(manifests, std::move(capabilities));
  if (!table) throw std::runtime_error(table.error());
  return std::move(*table);
}

int main(int argc, char** argv) try {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> version_override;
  std::optional<fs::path> capabilities_override;
  std::optional<std::string> identifier_override;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--version" && i + 1 < args.size()) {
      version_override = args[++i];
    } else if (args[i] == "--identifier" && i + 1 < args.size()) {
      identifier_override = args[++i];
    } else if (args[i] == "--capabilities" && i + 1 < args.size()) {
      capabilities_override = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) {
    std::cerr << "usage: context_gen <config-dir> <plugins-dir> <output.cpp> [--version <text>] "
                 "[--identifier <text>] [--capabilities <dir>]\n";
    return 2;
  }
  const fs::path config_dir = positional[0];
  const fs::path plugins_dir = positional[1];
  const fs::path output = positional[2];
  const json config = json::parse(read_file(config_dir / "tindra.conf.json"));
  std::string version = config.at("version");
  if (version_override) version = *version_override;

  auto manifests = framework::read_manifests(plugins_dir);
  if (!manifests) throw std::runtime_error(manifests.error());
  const framework::ResolvedTable table =
      resolve_permissions(*manifests, capabilities_override.value_or(config_dir / "capabilities"));

  int icon_width = 0, icon_height = 0;
  const std::string icon = icon_bytes(config_dir / "icons/32x32.png", icon_width, icon_height);
  const json& security = config.at("app").at("security");

  std::ostringstream out;
  out << "// Generated from the configuration folder; do not edit.\n"
         "#include \"context.hpp\"\n\n"
         "#include \"framework/page_api.hpp\"\n\n"
         "namespace tindra {\nnamespace {\n\nusing namespace std::literals;\n\n"
         "constexpr std::uint8_t default_icon_rgba[] = {\n"
      << icon << "};\n\n";
  const json& package = config.at("package");
  out << "constexpr std::string_view package_authors = " << literal(package.at("authors")) << ";\n"
      << "constexpr std::string_view package_description = " << literal(package.at("description"))
      << ";\n"
      << "constexpr std::string_view package_name = " << literal(package.at("name")) << ";\n\n"
      << kelvadore::tools::permission_helpers() << "\n"
      << "}  // namespace\n\n"
      << "framework::Result<framework::ApplicationContext> generated_context("
         "const framework::AssetTable* assets) {\n"
      << "  framework::ApplicationConfig config;\n"
      << "  config.product_name = std::string(" << literal(config.at("productName")) << ");\n"
      << "  config.version = std::string(" << literal(config.at("version")) << ");\n"
      << "  config.identifier = std::string("
      << literal(identifier_override.value_or(config.at("identifier").get<std::string>())) << ");\n"
      << "  config.with_global_page_api = "
      << (config.at("app").value("withGlobalTindra", false) ? "true" : "false") << ";\n"
      << "  config.security.freeze_prototype = "
      << (security.value("freezePrototype", false) ? "true" : "false") << ";\n"
      << "  config.security.dangerous_disable_asset_csp_modification = "
      << (security.value("dangerousDisableAssetCspModification", false) ? "true" : "false") << ";\n"
      << "  config.security.asset_protocol_enabled = "
      << (security.at("assetProtocol").value("enable", false) ? "true" : "false") << ";\n";
  const json& scope = security.at("assetProtocol").at("scope");
  out << "  config.security.asset_protocol_scope.allow.reserve(" << scope.size() << ");\n";
  for (const auto& pattern : scope)
    out << "  config.security.asset_protocol_scope.allow.push_back(" << literal(pattern) << ");\n";
  out << "  config.frontend_dist = " << literal(config.at("build").at("frontendDist")) << ";\n";
  const json& icons = config.at("bundle").at("icon");
  out << "  config.bundle_icons.reserve(" << icons.size() << ");\n";
  for (const auto& path : icons)
    out << "  config.bundle_icons.push_back(" << literal(path) << ");\n";
  if (!config.at("plugins").empty()) throw std::runtime_error("plug-in settings are not supported");
  out << "\n  framework::PackageInformation package;\n"
      << "  package.name = *config.product_name;\n"
      << "  {\n    const std::string version_text = " << literal(version) << ";\n"
      << "    auto version = framework::parse_semantic_version(version_text);\n"
      << "    if (!version) return framework::fail(version.error());\n"
      << "    package.version = std::move(*version);\n  }\n"
      << "  package.authors = package_authors;\n"
      << "  package.description = package_description;\n"
      << "  package.crate_name = package_name;\n\n"
      << kelvadore::tools::manifest_statements(*manifests) << "\n"
      << kelvadore::tools::table_statements(table);
  out << "\n  framework::ApplicationContext context;\n"
      << "  context.configuration = std::move(config);\n"
      << "  context.package_information = std::move(package);\n"
      << "  context.default_window_icon = framework::Image{default_icon_rgba, " << icon_width
      << ", " << icon_height << "};\n"
      << "  context.permission_authority = std::make_shared<framework::PermissionAuthority>("
         "std::move(manifests), std::move(table));\n"
      << "  context.asset_table = assets;\n"
      << "  context.page_api_scripts = framework::page_api_scripts();\n"
      << "  return context;\n}\n\n}  // namespace tindra\n";

  const fs::path table_json = output.parent_path() / "permission_table.json";
  for (const auto& [path, content] :
       {std::pair{output, out.str()},
        std::pair{table_json, framework::permission_table_json(table).dump(2) + "\n"}}) {
    if (!kelvadore::tools::write_if_changed(path, content)) {
      std::cerr << "context_gen: cannot write " << path.string() << '\n';
      return 1;
    }
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "context_gen: " << error.what() << '\n';
  return 1;
}
