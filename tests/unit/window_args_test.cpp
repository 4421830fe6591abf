// What pages send to the window and web-view commands: sizes and positions in either unit,
// colours, the options and addresses of new windows, and labels.
#include <gtest/gtest.h>

#include "app_core.hpp"
#include "color.hpp"
#include "plugins/core/window/geometry.hpp"
#include "plugins/core/window/window_options.hpp"

namespace {

using framework::fail;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using framework::Result;
using nlohmann::json;

// Each case gives the page's JSON, the monitor scale and the Result that read_size must return,
// which is either a size or a failure with exactly that message.
TEST(WindowGeometry, ReadsSizesInEitherUnit) {
  struct Case {
    const char* name;
    json value;
    double scale;
    Result<PhysicalSize> expected;
  };
  // Worked example for the rounding cases: 101 × 1.5 = 151.5 rounds to 152 and 3 × 1.5 = 4.5
  // rounds to 5. The upper bound is 4294967295, so a logical 3e9 at scale 2, which is 6e9, is
  // refused.
  const std::vector<Case> cases{
      {"plain is physical", {{"width", 800}, {"height", 600}}, 2, PhysicalSize{800, 600}},
      {"tagged physical ignores the scale",
       {{"type", "Physical"}, {"width", 800}, {"height", 600}},
       2,
       PhysicalSize{800, 600}},
      {"logical is scaled",
       {{"type", "Logical"}, {"width", 400}, {"height", 300}},
       2,
       PhysicalSize{800, 600}},
      {"fractional scale rounds halves away from zero",
       {{"type", "Logical"}, {"width", 101}, {"height", 3}},
       1.5,
       PhysicalSize{152, 5}},
      {"fractional physical pixels round",
       {{"width", 10.5}, {"height", 10.49}},
       1,
       PhysicalSize{11, 10}},
      {"null type is physical",
       {{"type", nullptr}, {"width", 1}, {"height", 2}},
       3,
       PhysicalSize{1, 2}},
      {"zero is a size", {{"width", 0}, {"height", 0}}, 1, PhysicalSize{0, 0}},
      {"largest", {{"width", 4294967295.0}, {"height", 1}}, 1, PhysicalSize{4294967295u, 1}},
      {"unit names are exact",
       {{"type", "logical"}, {"width", 1}, {"height", 1}},
       2,
       fail(R"(unknown unit "logical": expected "Physical" or "Logical")")},
      {"unit must be a name",
       {{"type", 1}, {"width", 1}, {"height", 1}},
       2,
       fail(R"(unknown unit 1: expected "Physical" or "Logical")")},
      {"negative", {{"width", -1}, {"height", 1}}, 1, fail(R"("width" is out of range)")},
      {"rounds to negative",
       {{"width", -0.6}, {"height", 1}},
       1,
       fail(R"("width" is out of range)")},
      {"too large once scaled",
       {{"type", "Logical"}, {"width", 3e9}, {"height", 1}},
       2,
       fail(R"("width" is out of range)")},
      {"missing height", {{"width", 1}}, 1, fail(R"("height" must be a number)")},
      {"text width", {{"width", "800"}, {"height", 1}}, 1, fail(R"("width" must be a number)")},
      {"not a map", json::array({800, 600}), 1, fail("expected a size: {width, height}")},
  };
  // Only a "type" of exactly "Logical" multiplies by the scale. No tag, a null tag or "Physical"
  // keeps the numbers as given. Any other name or a non-string type is an error that quotes the
  // value.
  for (const auto& c : cases)
    EXPECT_EQ(framework::detail::read_size(c.value, c.scale), c.expected) << c.name;
}

TEST(WindowGeometry, ReadsPositionsInEitherUnit) {
  struct Case {
    const char* name;
    json value;
    double scale;
    Result<PhysicalPosition> expected;
  };
  // Positions follow the same unit rules but are signed: -2.5 rounds to -3, and the accepted range
  // runs from -2147483648 to 2147483647. The minimum is written as -2147483647 - 1 because
  // 2147483648 does not fit in an int literal.
  const std::vector<Case> cases{
      {"plain is physical", {{"x", -20}, {"y", 30}}, 2, PhysicalPosition{-20, 30}},
      {"logical is scaled",
       {{"type", "Logical"}, {"x", -10}, {"y", 15}},
       2,
       PhysicalPosition{-20, 30}},
      {"negative halves round away from zero",
       {{"x", -2.5}, {"y", 2.5}},
       1,
       PhysicalPosition{-3, 3}},
      {"smallest", {{"x", -2147483648.0}, {"y", 0}}, 1, PhysicalPosition{-2147483647 - 1, 0}},
      {"beyond the range", {{"x", 2147483648.0}, {"y", 0}}, 1, fail(R"("x" is out of range)")},
      {"missing y", {{"x", 1}}, 1, fail(R"("y" must be a number)")},
      {"not a map", "1,2", 1, fail("expected a position: {x, y}")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(framework::detail::read_position(c.value, c.scale), c.expected) << c.name;
}

TEST(WindowGeometry, WritesMonitorsWithCamelCaseKeys) {
  framework::detail::Monitor monitor{.name = "HDMI-1",
                                     .position = {-1920, 0},
                                     .size = {1920, 1080},
                                     .scale_factor = 2,
                                     .work_area_position = {-1920, 32},
                                     .work_area_size = {1920, 1048}};
  // Field names become camelCase keys, the work area nests its own position and size under
  // "workArea", and the scale is written as a floating-point number.
  EXPECT_EQ(framework::detail::monitor_json(monitor),
            json::parse(R"({"name": "HDMI-1", "position": {"x": -1920, "y": 0},
              "size": {"width": 1920, "height": 1080}, "scaleFactor": 2.0,
              "workArea": {"position": {"x": -1920, "y": 32},
                           "size": {"width": 1920, "height": 1048}}})"));
  // A monitor without a name still gets a "name" key, holding JSON null.
  monitor.name.reset();
  EXPECT_TRUE(framework::detail::monitor_json(monitor)["name"].is_null());
}

TEST(Color, ReadsTextsAndArrays) {
  using framework::Rgba;
  struct Case {
    json value;
    Result<Rgba> expected;
  };
  const std::string text_error = "invalid color \"{}\": expected #rgb, #rgba, #rrggbb or #rrggbbaa";
  // Every text failure shares one message; bad_text substitutes the offending text for the "{}"
  // placeholder, and the empty string too gets the message.
  const auto bad_text = [&](std::string_view text) {
    return fail(std::string(text_error).replace(text_error.find("{}"), 2, text));
  };
  // Short forms double each hex digit, so "#f80" gives 0xff, 0x88, 0x00, and the case of hex
  // digits is ignored. Three-item arrays get alpha 255. Other shapes get the shape error, while a
  // channel outside 0 to 255 or a fraction gets the channel error.
  const std::vector<Case> cases{
      {"#336699", Rgba{0x33, 0x66, 0x99, 255}},
      {"#336699cc", Rgba{0x33, 0x66, 0x99, 0xcc}},
      {"#AbCdEf", Rgba{0xab, 0xcd, 0xef, 255}},
      {"#f80", Rgba{0xff, 0x88, 0x00, 255}},
      {"#f808", Rgba{0xff, 0x88, 0x00, 0x88}},
      {json::array({1, 2, 3}), Rgba{1, 2, 3, 255}},
      {json::array({1, 2, 3, 0}), Rgba{1, 2, 3, 0}},
      {"teal", bad_text("teal")},
      {"#12345", bad_text("#12345")},
      {"#gg0000", bad_text("#gg0000")},
      {"", bad_text("")},
      {json::array({1, 2}),
       fail("expected a color: \"#rrggbb\", \"#rrggbbaa\" or [red, green, blue, alpha?]")},
      {json::array({1, 2, 256}), fail("color channels must be integers from 0 to 255")},
      {json::array({1, 2, -1}), fail("color channels must be integers from 0 to 255")},
      {json::array({1, 2, 2.5}), fail("color channels must be integers from 0 to 255")},
      {json{{"red", 1}},
       fail("expected a color: \"#rrggbb\", \"#rrggbbaa\" or [red, green, blue, alpha?]")},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::parse_color(c.value), c.expected) << c.value;
}

TEST(NewWindows, AddressesAreAbsoluteOrTheApplicationsOwnFiles) {
  using framework::detail::resolve_page_url;
  // Relative text, with or without a leading slash, is placed under the application's own origin,
  // and an empty address becomes its root. Allowed schemes are kept as written, while refused ones
  // are recognised in any letter case.
  const std::vector<std::pair<std::string, Result<std::string>>> cases{
      {"page2.html", "tindra://localhost/page2.html"},
      {"/docs/a.html?x=1#top", "tindra://localhost/docs/a.html?x=1#top"},
      {"", "tindra://localhost/"},
      {"https://example.org/app", "https://example.org/app"},
      {"HTTP://127.0.0.1:8080/", "HTTP://127.0.0.1:8080/"},
      {"file:///tmp/a.html", "file:///tmp/a.html"},
      {"about:blank", "about:blank"},
      {"tindra://localhost/index.html", "tindra://localhost/index.html"},
      {"javascript:alert(1)", fail("web views cannot load javascript addresses")},
      {"JavaScript:alert(1)", fail("web views cannot load javascript addresses")},
      {"data:text/html,<p>", fail("web views cannot load data addresses")},
      {"tindra-ipc://localhost/", fail("web views cannot load tindra-ipc addresses")},
      // Not a scheme: a colon after a slash, or a leading digit.
      {"a/b:c.html", "tindra://localhost/a/b:c.html"},
      {"1x:y", "tindra://localhost/1x:y"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(resolve_page_url(url), expected) << url;
}

TEST(NewWindows, OptionsAreWindowSettingsWithAPosition) {
  using framework::detail::read_window_options;
  // The label argument wins over the "label" option. Width is taken while height keeps 600, and x
  // and y come back separately as a pair of doubles with fractions kept.
  auto read = read_window_options(
      json{{"label", "ignored"}, {"url", "a.html"}, {"width", 500}, {"x", 10}, {"y", -20.5}},
      "second");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->settings.label, "second");
  EXPECT_EQ(read->settings.url, "a.html");
  EXPECT_EQ(read->settings.width, 500);
  EXPECT_EQ(read->settings.height, 600);
  EXPECT_TRUE(read->settings.visible);
  EXPECT_EQ(read->position, (std::pair{10.0, -20.5}));

  // Null options give all defaults and no position.
  auto defaults = read_window_options(nullptr, "third");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->settings.label, "third");
  EXPECT_FALSE(defaults->position);

  // x and y must come together and both be numbers, and each window setting is type-checked
  // against its own kind.
  EXPECT_EQ(read_window_options(json{{"x", 10}}, "a"),
            fail(R"(window options "x" and "y" go together)"));
  EXPECT_EQ(read_window_options(json{{"x", "10"}, {"y", 1}}, "a"),
            fail(R"(window options "x" and "y" must be numbers)"));
  EXPECT_EQ(read_window_options(json{{"resizable", "no"}}, "a"),
            fail(R"(window setting "resizable" must be a boolean)"));
  EXPECT_EQ(read_window_options(json::array(), "a"), fail("the window options must be a map"));
}

TEST(Labels, AreLettersDigitsAndAFewMarks) {
  using framework::detail::check_label;
  // Accepted labels include letters in either case, digits, '-', '_', '/' and ':'. An empty label,
  // a space, a non-ASCII letter, '*', a quote and angle brackets are refused.
  for (const char* label : {"main", "PreView", "tools/left:2", "a-b_c", "7"})
    EXPECT_TRUE(check_label(label)) << label;
  for (const char* label : {"", "two words", "naïve", "a*", "x\"y", "<b>"})
    EXPECT_FALSE(check_label(label)) << label;
}

}  // namespace
