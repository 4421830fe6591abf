/*
 * Turns a JSON object of window settings into a WindowSettings value. Reader copies each member
 * that is present and has the expected JSON type into the matching field, and keeps only the first
 * type or theme error it meets. window_settings_from_json returns that error, if there is one,
 * before it checks that the label is non-empty and the size is positive. parse_window_settings
 * adds the step from raw text to JSON.
 */
#include "framework/window_settings.hpp"

#include "framework/text.hpp"

namespace framework {
namespace {

using nlohmann::json;

// Reads one optional member into `target`, checking its JSON type.
class Reader {
 public:
  // Holds a reference, so the JSON object must outlive the Reader and every pointer that find
  // hands out.
  explicit Reader(const json& object) : object_(object) {}

  // An absent member leaves `target` untouched, so the field keeps the value WindowSettings starts
  // with.
  void boolean(const char* key, bool& target) {
    if (auto* value = find(key)) {
      if (value->is_boolean())
        target = value->get<bool>();
      else
        mismatch(key, "a boolean");
    }
  }
  void number(const char* key, double& target) {
    if (auto* value = find(key)) {
      if (value->is_number())
        target = value->get<double>();
      else
        mismatch(key, "a number");
    }
  }
  // For optional fields a JSON null counts as absent: the target keeps its current value rather
  // than being reset.
  void number(const char* key, std::optional<double>& target) {
    if (auto* value = find(key); value && !value->is_null()) {
      if (value->is_number())
        target = value->get<double>();
      else
        mismatch(key, "a number or null");
    }
  }
  void text(const char* key, std::string& target) {
    if (auto* value = find(key)) {
      if (value->is_string())
        target = value->get<std::string>();
      else
        mismatch(key, "a string");
    }
  }
  void text(const char* key, std::optional<std::string>& target) {
    if (auto* value = find(key); value && !value->is_null()) {
      if (value->is_string())
        target = value->get<std::string>();
      else
        mismatch(key, "a string or null");
    }
  }
  // Accepts only "Light", "light", "Dark" and "dark". A wrong JSON type is already recorded by
  // text() and leaves `name` empty, so each key gets at most one error.
  void theme(const char* key, std::optional<Theme>& target) {
    std::optional<std::string> name;
    text(key, name);
    if (!name) return;
    if (*name == "Light" || *name == "light")
      target = Theme::light;
    else if (*name == "Dark" || *name == "dark")
      target = Theme::dark;
    else if (error_.empty())
      error_ = framework::format("window setting \"{}\": unknown theme \"{}\"", key, *name);
  }

  const std::string& error() const { return error_; }

 private:
  const json* find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  // Only the first error survives. With both "width": "x" and "title": 3, the message names
  // "title", because title is read earlier in the sequence below.
  void mismatch(const char* key, const char* expected) {
    if (error_.empty())
      error_ = framework::format("window setting \"{}\" must be {}", key, expected);
  }

  const json& object_;
  std::string error_;
};

}  // namespace

Result<WindowSettings> window_settings_from_json(const json& object) {
  if (!object.is_object()) return fail("window settings must be a JSON object");
  WindowSettings s;
  Reader r(object);
  r.text("label", s.label);
  r.text("title", s.title);
  r.text("url", s.url);
  r.text("userAgent", s.user_agent);
  r.number("width", s.width);
  r.number("height", s.height);
  r.theme("theme", s.theme);
  r.boolean("resizable", s.resizable);
  r.boolean("fullscreen", s.fullscreen);
  r.boolean("maximized", s.maximized);
  r.number("minWidth", s.min_width);
  r.number("minHeight", s.min_height);
  r.number("maxWidth", s.max_width);
  r.number("maxHeight", s.max_height);
  r.boolean("decorations", s.decorations);
  r.boolean("transparent", s.transparent);
  r.text("titleBarStyle", s.title_bar_style);
  r.boolean("visible", s.visible);
  r.boolean("focus", s.focus);
  r.boolean("closable", s.closable);
  r.boolean("minimizable", s.minimizable);
  r.boolean("maximizable", s.maximizable);
  r.boolean("alwaysOnTop", s.always_on_top);
  r.boolean("alwaysOnBottom", s.always_on_bottom);
  r.boolean("center", s.center);
  r.boolean("shadow", s.shadow);
  r.boolean("skipTaskbar", s.skip_taskbar);
  r.text("tabbingIdentifier", s.tabbing_identifier);
  r.text("parent", s.parent);
  r.boolean("dragDropEnabled", s.drag_drop_enabled);
  r.boolean("browserExtensionsEnabled", s.browser_extensions_enabled);
  r.boolean("devtools", s.devtools);
  r.boolean("contentProtected", s.content_protected);
  r.boolean("hiddenTitle", s.hidden_title);
  r.boolean("incognito", s.incognito);
  r.text("proxyUrl", s.proxy_url);
  r.boolean("useHttpsScheme", s.use_https_scheme);
  r.boolean("zoomHotkeysEnabled", s.zoom_hotkeys_enabled);
  r.boolean("acceptFirstMouse", s.accept_first_mouse);
  r.boolean("create", s.create);
  r.text("backgroundColor", s.background_color);
  r.text("backgroundThrottling", s.background_throttling);
  r.boolean("javascriptDisabled", s.javascript_disabled);
  // Type errors are reported ahead of the value checks below, so a wrongly typed member is
  // reported even when the label is also empty.
  if (!r.error().empty()) return fail(r.error());
  if (s.label.empty()) return fail("window setting \"label\" must not be empty");
  // Written as negations, so any value that does not compare greater than zero is rejected: zero,
  // negatives and NaN.
  if (!(s.width > 0) || !(s.height > 0)) return fail("window width and height must be positive");
  return s;
}

Result<WindowSettings> parse_window_settings(std::string_view json_text) {
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing, and
  // is_discarded detects it.
  json parsed = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("window settings are not valid JSON");
  return window_settings_from_json(parsed);
}

}  // namespace framework
