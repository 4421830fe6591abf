// Reads the application's configuration folder and writes C++ that builds the application
// context with straight-line code, so the program reads no configuration file at run time.
// Usage: context_gen <config-dir> <output.cpp> [--version <text>] [--identifier <text>]
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// One grant of each of the capability's commands: an entry for local pages, then one per remote
// address pattern, in the capability's order.
void write_access_entries(std::ostream& out, const json& capability) {
  const bool local = capability.value("local", false);
  std::vector<std::string> remote_urls;
  if (capability.contains("remote"))
    for (const auto& url : capability.at("remote").at("urls")) remote_urls.push_back(url);
  out << "  {\n    std::vector<framework::Glob> windows;\n";
  for (const auto& window : capability.at("windows")) {
    out << "    {\n      auto glob = framework::Glob::compile("
        << literal(window.get<std::string>())
        << ");\n      if (!glob) return framework::fail(glob.error());\n"
           "      windows.push_back(std::move(*glob));\n    }\n";
  }
  for (const auto& command : capability.at("commands")) {
    const std::string key = literal(command.get<std::string>());
    out << "    {\n      auto& entries = table.allowed_commands[" << key << "];\n";
    if (local) {
      out << "      entries.push_back(framework::AccessEntry{.local = true, .remote_pattern = {}, "
             ".remote_matches = {}, .windows = windows, .webviews = {}, .scope_id = {}});\n";
    }
    for (const std::string& url : remote_urls) {
      out << "      {\n        auto remote = framework::compile_remote_pattern(" << literal(url)
          << ");\n        if (!remote) return framework::fail(remote.error());\n"
          << "        entries.push_back(framework::AccessEntry{.local = false, .remote_pattern = "
          << literal(url)
          << ", .remote_matches = std::move(*remote), .windows = windows, .webviews = {}, "
             ".scope_id = {}});\n      }\n";
    }
    out << "    }\n";
  }
  out << "  }\n";
}

}  // namespace

int main(int argc, char** argv) try {
  bool usage = argc < 3 || argc % 2 == 0;
  std::optional<std::string> version_option;
  std::optional<std::string> identifier_option;
  for (int i = 3; !usage && i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--version")
      version_option = argv[i + 1];
    else if (option == "--identifier")
      identifier_option = argv[i + 1];
    else
      usage = true;
  }
  if (usage) {
    std::cerr << "usage: context_gen <config-dir> <output.cpp> [--version <text>] "
                 "[--identifier <text>]\n";
    return 2;
  }
  const fs::path config_dir = argv[1];
  const json config = json::parse(read_file(config_dir / "tindra.conf.json"));
  const std::string version = version_option.value_or(config.at("version").get<std::string>());
  const std::string identifier =
      identifier_option.value_or(config.at("identifier").get<std::string>());

  std::vector<fs::path> capabilities;
  if (fs::is_directory(config_dir / "capabilities"))
    for (const auto& entry : fs::directory_iterator(config_dir / "capabilities"))
      if (entry.path().extension() == ".json") capabilities.push_back(entry.path());
  std::ranges::sort(capabilities);

  int icon_width = 0, icon_height = 0;
  const std::string icon = icon_bytes(config_dir / "icons/32x32.png", icon_width, icon_height);
  const json& security = config.at("app").at("security");

  std::ostringstream out;
  out << "// Generated from the configuration folder; do not edit.\n"
         "#include \"context.hpp\"\n\n"
         "#include \"framework/page_api.hpp\"\n\n"
         "namespace tindra {\nnamespace {\n\n"
         "constexpr std::uint8_t default_icon_rgba[] = {\n"
      << icon << "};\n\n";
  const json& package = config.at("package");
  out << "constexpr std::string_view package_authors = " << literal(package.at("authors")) << ";\n"
      << "constexpr std::string_view package_description = " << literal(package.at("description"))
      << ";\n"
      << "constexpr std::string_view package_name = " << literal(package.at("name")) << ";\n\n"
      << "}  // namespace\n\n"
      << "framework::Result<framework::ApplicationContext> generated_context("
         "const framework::AssetTable* assets) {\n"
      << "  framework::ApplicationConfig config;\n"
      << "  config.product_name = std::string(" << literal(config.at("productName")) << ");\n"
      << "  config.version = std::string(" << literal(config.at("version")) << ");\n"
      << "  config.identifier = std::string(" << literal(identifier) << ");\n"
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
      << "  framework::ManifestCollection manifests;\n"
      << "  framework::PermissionTable table;\n"
      << "  table.app_command_check = false;\n";
  for (const auto& path : capabilities) write_access_entries(out, json::parse(read_file(path)));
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

  if (!kelvadore::tools::write_if_changed(argv[2], out.str())) {
    std::cerr << "context_gen: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "context_gen: " << error.what() << '\n';
  return 1;
}
