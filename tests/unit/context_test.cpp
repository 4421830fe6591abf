// The application context compiled in from the configuration folder.
#include "context.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "embedded.hpp"
#include "framework/page_api.hpp"
#include "framework/window_settings.hpp"

namespace {

// The expected values follow the configuration compiled into the program; the context is built
// with a null argument and a failure prints its error text.
TEST(GeneratedContext, HoldsTheConfiguredValues) {
  auto context = tindra::generated_context(nullptr);
  // ASSERT ends the test here, so the dereferences below never touch a failed result.
  ASSERT_TRUE(context) << context.error();
  const auto& config = context->configuration;
  EXPECT_EQ(config.product_name, "Kelvadore");
  EXPECT_EQ(config.version, "1.0.2");
  EXPECT_EQ(config.identifier, "com.marrowfen.tindra.desktop");
  // The configuration lists no windows; the main window's settings are embedded separately and
  // checked in the next test.
  EXPECT_TRUE(config.windows.empty());
  EXPECT_TRUE(config.with_global_page_api);
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_TRUE(config.security.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(config.security.asset_protocol_enabled);
  EXPECT_EQ(config.security.asset_protocol_scope.allow,
            (std::vector<std::string>{"**/*", "asset://localhost/**"}));
  EXPECT_EQ(config.frontend_dist, "../src");
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(config.plugins.empty());

  const auto& package = context->package_information;
  EXPECT_EQ(package.name, "Kelvadore");
  // The version is held as a parsed semantic version, and to_string gives back the same text as
  // config.version.
  EXPECT_EQ(package.version.to_string(), "1.0.2");
  EXPECT_EQ(package.authors, "tindra");
  // Only the description's length is pinned, so any edit that changes its byte count fails here.
  EXPECT_EQ(package.description.size(), 75u);
  EXPECT_EQ(package.crate_name, "marrowfen");

  EXPECT_FALSE(context->application_icon);
  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 32u);
  EXPECT_EQ(context->default_window_icon->height, 32u);
  // A 32×32 RGBA image takes 4 bytes per pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(context->default_window_icon->rgba.size(), 4096u);
  // Cut-off corners: transparent at the corner, opaque in the middle.
  EXPECT_EQ(context->default_window_icon->rgba[3], 0);
  // Pixel at row 16, column 16: (16 * 32 + 16) * 4 + 3 = 2115, its alpha byte.
  EXPECT_EQ(context->default_window_icon->rgba[(16 * 32 + 16) * 4 + 3], 255);

  ASSERT_TRUE(context->permission_authority);
  ASSERT_TRUE(context->page_api_scripts);
  // Comparing data() pointers checks that the context refers to the framework's own script
  // storage, not merely to equal text.
  EXPECT_EQ(context->page_api_scripts->data(), framework::page_api_scripts().data());
}

TEST(MainWindowConfig, IsCompactJsonWithItsKeysInOrder) {
  const std::string_view text = tindra::scripts::main_window_config;
  // ordered_json keeps keys in the order written, so items() below lists them as they appear in
  // the text rather than sorted.
  const auto parsed = nlohmann::ordered_json::parse(text);
  // dump() without indent emits no spaces, so equality proves the embedded text is compact and
  // formats every value the same way the library does.
  EXPECT_EQ(parsed.dump(), text);  // no whitespace between tokens
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  const std::vector<std::string> expected = {"label",
                                             "title",
                                             "url",
                                             "userAgent",
                                             "width",
                                             "height",
                                             "theme",
                                             "resizable",
                                             "fullscreen",
                                             "maximized",
                                             "minWidth",
                                             "minHeight",
                                             "maxWidth",
                                             "maxHeight",
                                             "decorations",
                                             "transparent",
                                             "titleBarStyle",
                                             "visible",
                                             "focus",
                                             "closable",
                                             "minimizable",
                                             "maximizable",
                                             "alwaysOnTop",
                                             "alwaysOnBottom",
                                             "center",
                                             "shadow",
                                             "skipTaskbar",
                                             "tabbingIdentifier",
                                             "parent",
                                             "dragDropEnabled",
                                             "browserExtensionsEnabled",
                                             "devtools",
                                             "contentProtected",
                                             "hiddenTitle",
                                             "incognito",
                                             "proxyUrl",
                                             "useHttpsScheme",
                                             "zoomHotkeysEnabled",
                                             "acceptFirstMouse",
                                             "create",
                                             "backgroundColor",
                                             "backgroundThrottling",
                                             "javascriptDisabled"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(parsed["url"].get<std::string>().ends_with("/app"));

  // The same text also goes through the framework's own parser, which checks the types and gives
  // typed fields.
  auto settings = framework::parse_window_settings(text);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->label, "main");
  EXPECT_EQ(settings->title, "Kelvadore");
  EXPECT_EQ(settings->width, 800);
  EXPECT_EQ(settings->height, 600);
  // The main window starts hidden, not centered, and with create false.
  EXPECT_FALSE(settings->visible);
  EXPECT_FALSE(settings->center);
  EXPECT_FALSE(settings->create);
}

// The shipped front-end is the demo alone: nothing in it posts results to an address a page
// could choose, which any remote page could otherwise use to collect what local pages may read.
TEST(ShippedFrontend, HoldsNoSelfCheck) {
  const framework::AssetTable& table = tindra::frontend::asset_table();
  // Without this guard an empty table would let the loop below pass with nothing checked.
  ASSERT_FALSE(table.iterate().empty());
  for (const auto& entry : table.iterate()) {
    const auto content = table.get(entry.key);
    ASSERT_TRUE(content) << entry.key;
    // The bytes are copied into a string for find; the search is plain substring matching, so any
    // occurrence counts, even inside a longer word such as "reporter".
    const std::string text(content->begin(), content->end());
    EXPECT_EQ(text.find("fetch("), std::string::npos) << entry.key;
    EXPECT_EQ(text.find("report"), std::string::npos) << entry.key;
  }
}

}  // namespace
