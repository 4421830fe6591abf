// Putting the main window back from the stored state, and recording that state from window
// events.
#include <gtest/gtest.h>

#include <map>

#include "utils/init.hpp"

namespace {

using nlohmann::json;
using tindra::utils::init::plan_window_restore;
using tindra::utils::init::window_state_handler;
using tindra::utils::init::WindowQueries;
using tindra::utils::init::WindowRestore;
using State = WindowRestore::State;

framework::WindowSettings settings(bool center = false, bool fullscreen = false,
                                   bool maximized = false) {
  framework::WindowSettings s;
  s.center = center;
  s.fullscreen = fullscreen;
  s.maximized = maximized;
  return s;
}

struct RestoreCase {
  const char* name;
  framework::WindowSettings settings;
  json store;
  std::optional<framework::PhysicalPosition> position;
  State state;
  framework::PhysicalSize size;
};

TEST(WindowRestore, FollowsTheStoredStateAndTheSettings) {
  const json size = {{"width", 1024}, {"height", 700}};
  const std::vector<RestoreCase> cases = {
      {"first start", settings(), json::object(), std::nullopt, State::unchanged, {}},
      {"position and size",
       settings(),
       {{"window_position", {{"x", 10}, {"y", 20}}}, {"window_size", size}},
       framework::PhysicalPosition{10, 20},
       State::sized,
       {1024, 700}},
      {"zero x centers",
       settings(),
       {{"window_position", {{"x", 0}, {"y", 300}}}},
       std::nullopt,
       State::unchanged,
       {}},
      {"negative x centers",
       settings(),
       {{"window_position", {{"x", -1200}, {"y", 200}}}},
       std::nullopt,
       State::unchanged,
       {}},
      {"halves round away from zero",
       settings(),
       {{"window_position", {{"x", 10.5}, {"y", 20.49}}}},
       framework::PhysicalPosition{11, 20},
       State::unchanged,
       {}},
      {"position clamps",
       settings(),
       {{"window_position", {{"x", 1e12}, {"y", 5}}}},
       framework::PhysicalPosition{2147483647, 5},
       State::unchanged,
       {}},
      {"center setting wins",
       settings(true),
       {{"window_position", {{"x", 10}, {"y", 20}}}},
       std::nullopt,
       State::unchanged,
       {}},
      {"maximized keeps size",
       settings(),
       {{"window_size", size}, {"maximized", true}},
       std::nullopt,
       State::maximized,
       {}},
      {"full screen over maximized",
       settings(),
       {{"fullscreen", true}, {"maximized", true}},
       std::nullopt,
       State::fullscreen,
       {}},
      {"zero width",
       settings(),
       {{"window_size", {{"height", 700}, {"width", 0}}}},
       std::nullopt,
       State::unchanged,
       {}},
      {"width clamps",
       settings(),
       {{"window_size", {{"height", 700}, {"width", 5e9}}}},
       std::nullopt,
       State::sized,
       {4294967295u, 700}},
      {"size as text", settings(), {{"window_size", "big"}}, std::nullopt, State::unchanged, {}},
      {"size without height",
       settings(),
       {{"window_size", {{"width", 9}}}},
       std::nullopt,
       State::unchanged,
       {}},
      {"flag as text",
       settings(),
       {{"fullscreen", "yes"}, {"window_size", size}},
       std::nullopt,
       State::sized,
       {1024, 700}},
      {"full screen setting",
       settings(false, true),
       {{"window_size", size}},
       std::nullopt,
       State::fullscreen,
       {}},
      {"maximized setting",
       settings(false, false, true),
       {{"window_size", size}},
       std::nullopt,
       State::maximized,
       {}},
  };
  for (const auto& c : cases) {
    auto restore =
        plan_window_restore(c.settings, [&](const std::string& key) -> std::optional<json> {
          // The presence check must come first, because `c` is const and `operator[]` on a const
          // json object requires the key to exist.
          if (!c.store.contains(key)) return std::nullopt;
          return c.store[key];
        });
    EXPECT_EQ(restore.position, c.position) << c.name;
    EXPECT_EQ(restore.state, c.state) << c.name;
    // Other states leave the size unspecified (the "maximized keeps size" case stores one but
    // expects none), so the size is compared only when a stored size is meant to be applied.
    if (c.state == State::sized) {
      EXPECT_EQ(restore.size, c.size) << c.name;
    }
  }
}

// Size and position are always read. Full screen is skipped while the full-screen setting is on,
// and maximized is skipped once full screen is on, whether from the setting or the store.
TEST(WindowRestore, ReadsAFlagOnlyWhenTheOneBeforeItIsFalse) {
  auto looked_up = [](const framework::WindowSettings& s, json store) {
    std::vector<std::string> keys;
    plan_window_restore(s, [&](const std::string& key) -> std::optional<json> {
      keys.push_back(key);
      // `store` is a copy, yet the presence check still matters: `operator[]` on a missing key
      // would insert null and return it instead of nullopt.
      return store.contains(key) ? std::optional(store[key]) : std::nullopt;
    });
    return keys;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(looked_up(settings(), {}),
            (Keys{"window_size", "window_position", "fullscreen", "maximized"}));
  EXPECT_EQ(looked_up(settings(), {{"fullscreen", true}}),
            (Keys{"window_size", "window_position", "fullscreen"}));
  EXPECT_EQ(looked_up(settings(false, true), {}), (Keys{"window_size", "window_position"}));
  EXPECT_EQ(looked_up(settings(false, false, true), {}),
            (Keys{"window_size", "window_position", "fullscreen"}));
}

// The three flags are the answers of the maximized, minimized and full-screen queries, and
// `writes` lists the expected store writes in their expected order.
struct HandlerCase {
  const char* name;
  framework::WindowEvent event;
  bool maximized, minimized, fullscreen;
  std::vector<std::pair<std::string, json>> writes;
};

// Each builder fills only the field its event kind carries and leaves the other empty.
framework::WindowEvent resized(std::uint32_t w, std::uint32_t h) {
  return {.kind = framework::WindowEventKind::resized, .position = {}, .size = {w, h}};
}
framework::WindowEvent moved(std::int32_t x, std::int32_t y) {
  return {.kind = framework::WindowEventKind::moved, .position = {x, y}, .size = {}};
}

// A resize writes the size and maximized false for a plain window with nonzero sides, and
// maximized true alone for a maximized window. A minimized or zero-sized window writes neither.
// Every resize writes full screen, and a full-screen window still records its size. A move is
// written only with x above zero in a window that is neither minimized nor maximized. Focus and
// close requests write nothing.
TEST(WindowStateHandler, RecordsWhatEachEventAllows) {
  const json size = {{"width", 1600}, {"height", 1200}};
  const std::vector<HandlerCase> cases = {
      {"normal resize",
       resized(1600, 1200),
       false,
       false,
       false,
       {{"window_size", size}, {"maximized", false}, {"fullscreen", false}}},
      {"maximized resize",
       resized(1920, 1080),
       true,
       false,
       false,
       {{"maximized", true}, {"fullscreen", false}}},
      {"minimized resize", resized(1600, 1200), false, true, false, {{"fullscreen", false}}},
      {"zero size", resized(0, 1200), false, false, false, {{"fullscreen", false}}},
      {"full screen resize",
       resized(1920, 1080),
       false,
       false,
       true,
       {{"window_size", {{"width", 1920}, {"height", 1080}}},
        {"maximized", false},
        {"fullscreen", true}}},
      {"move", moved(30, 40), false, false, false, {{"window_position", {{"x", 30}, {"y", 40}}}}},
      {"move to zero x", moved(0, 40), false, false, false, {}},
      {"move left of the screen", moved(-300, 40), false, false, false, {}},
      {"move while minimized", moved(30, 40), false, true, false, {}},
      {"move while maximized", moved(30, 40), true, false, false, {}},
      {"focus",
       {.kind = framework::WindowEventKind::focused, .position = {}, .size = {}, .focused = true},
       false,
       false,
       false,
       {}},
      {"close requested",
       {.kind = framework::WindowEventKind::close_requested},
       false,
       false,
       false,
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, json>> writes;
    // `flag` turns a fixed answer into a query callable, and the writer captures `writes` by
    // reference so each case collects its own list.
    auto flag = [](bool value) { return [value]() -> framework::Result<bool> { return value; }; };
    window_state_handler(
        c.event, WindowQueries{flag(c.maximized), flag(c.minimized), flag(c.fullscreen)},
        [&](const std::string& key, json value) { writes.emplace_back(key, value); });
    EXPECT_EQ(writes, c.writes) << c.name;
  }
}

// Three failing queries produce exactly the writes of a plain window's resize, so each failure is
// read as false.
TEST(WindowStateHandler, AFailedQueryCountsAsNo) {
  auto failed = []() -> framework::Result<bool> { return framework::fail("gone"); };
  std::vector<std::string> keys;
  window_state_handler(resized(800, 600), WindowQueries{failed, failed, failed},
                       [&](const std::string& key, json) { keys.push_back(key); });
  EXPECT_EQ(keys, (std::vector<std::string>{"window_size", "maximized", "fullscreen"}));
}

}  // namespace
