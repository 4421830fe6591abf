/*
 * Serves page commands of the web view plugin: opening windows and child web views, listing web
 * views, and acting on one web view named by its label. Creation reads the window options,
 * resolves the page URL, and converts the child's logical area with the parent window's scale
 * factor. Per-view commands sit in a static table keyed by command name. clear_all_browsing_data
 * is handled apart from them because it settles its reply asynchronously. Failures from the native
 * side are prefixed with the plugin and command name, while bad arguments keep ArgReader's own
 * message.
 */
#include <cmath>
#include <map>

#include "../core_plugins.hpp"
#include "../window/geometry.hpp"
#include "../window/window_options.hpp"
#include "framework/args.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// Settles the page's promise from a result: a value resolves it and an error rejects it.
void answer(PageCall& call, Result<json> result) {
  if (result)
    call.reply.resolve(std::move(*result));
  else
    call.reply.reject(std::move(result.error()));
}

// For example, command "print" with reason "busy" gives "plugin:webview|print: busy".
Result<json> failed(const PageCall& call, std::string_view reason) {
  return fail(framework::format("plugin:webview|{}: {}", call.command, reason));
}

// Turns a native operation's outcome into a null answer, or into a prefixed failure.
Result<json> done(const PageCall& call, const Result<void>& result) {
  if (!result) return failed(call, result.error());
  return json(nullptr);
}

// Opens a top-level window whose label comes from the "label" argument and whose options are read
// as window options. The answer is null on success.
Result<json> create_webview_window(PageCall& call, const ArgReader& args) {
  auto label = args.string("label");
  if (!label) return fail(label.error());
  auto options = args.optional_value("options");
  if (!options) return fail(options.error());
  auto read = read_window_options(options->value_or(json(nullptr)), *label);
  if (!read) return fail(args.error("options", read.error()));
  auto url = resolve_page_url(read->settings.url);
  if (!url) return fail(args.error("options", url.error()));
  read->settings.url = std::move(*url);
  auto window = open_window(*AppCore::of(call.app), *read, true);
  if (!window) return failed(call, window.error());
  return json(nullptr);
}

Result<json> create_webview(PageCall& call, const ArgReader& args) {
  auto window_label = args.string("windowLabel");
  if (!window_label) return fail(window_label.error());
  auto label = args.string("label");
  if (!label) return fail(label.error());
  auto options = args.optional_value("options");
  if (!options) return fail(options.error());
  // A child web view takes the web-view options of a window (url, userAgent, backgroundColor,
  // ...) plus its area: x, y, width and height in logical pixels.
  auto read = read_window_options(options->value_or(json(nullptr)), *label);
  if (!read) return fail(args.error("options", read.error()));
  auto url = resolve_page_url(read->settings.url);
  if (!url) return fail(args.error("options", url.error()));
  read->settings.url = std::move(*url);

  AppCore& app = *AppCore::of(call.app);
  auto window = app.find_window(*window_label);
  if (!window) return failed(call, framework::format("window \"{}\" not found", *window_label));
  const double scale = window->native->scale_factor();
  // Without a position, the child sits at the window's origin. Position and size are always read
  // as Logical, so a scale of 2 turns x 10 into 20 physical pixels.
  const auto [x, y] = read->position.value_or(std::pair{0.0, 0.0});
  auto position = read_position({{"x", x}, {"y", y}, {"type", "Logical"}}, scale);
  if (!position) return fail(args.error("options", position.error()));
  auto size = read_size(
      {{"width", read->settings.width}, {"height", read->settings.height}, {"type", "Logical"}},
      scale);
  if (!size) return fail(args.error("options", size.error()));
  // The options' width and height become the child's area rather than a window size.
  auto webview = app.create_child_webview(window, *label, read->settings, *position, *size);
  if (!webview) return failed(call, webview.error());
  return json(nullptr);
}

// Labels are copied while windows_mutex is held, and each web view is looked up after the lock is
// released. A web view that is gone by then is skipped.
Result<json> all_webviews(PageCall& call) {
  AppCore& app = *AppCore::of(call.app);
  std::vector<std::string> labels;
  {
    std::scoped_lock lock(app.windows_mutex);
    for (const auto& [label, webview] : app.webviews) labels.push_back(label);
  }
  json found = json::array();
  for (const std::string& label : labels)
    if (auto webview = app.find_webview(label))
      found.push_back({{"label", label}, {"windowLabel", webview->window_label}});
  return found;
}

// The commands that act on one web view, named by the argument "label".
using Command = Result<json> (*)(PageCall&, const ArgReader&, NativeWebview&);

// Built once on first use; a function-local static is initialised thread-safely by the language.
const std::map<std::string_view, Command>& webview_commands() {
  static const std::map<std::string_view, Command> commands = {
      {"webview_size",
       [](PageCall&, const ArgReader&, NativeWebview& view) -> Result<json> {
         return size_json(view.size());
       }},
      {"webview_position",
       [](PageCall&, const ArgReader&, NativeWebview& view) -> Result<json> {
         return position_json(view.position());
       }},
      {"set_webview_size",
       [](PageCall& call, const ArgReader& args, NativeWebview& view) -> Result<json> {
         auto value = args.value("value");
         if (!value) return fail(value.error());
         // Logical units are scaled by this web view's own factor.
         auto size = read_size(*value, view.scale_factor());
         if (!size) return fail(args.error("value", size.error()));
         return done(call, view.set_size(*size));
       }},
      {"set_webview_position",
       [](PageCall& call, const ArgReader& args, NativeWebview& view) -> Result<json> {
         auto value = args.value("value");
         if (!value) return fail(value.error());
         auto position = read_position(*value, view.scale_factor());
         if (!position) return fail(args.error("value", position.error()));
         return done(call, view.set_position(*position));
       }},
      {"set_webview_focus", [](PageCall& call, const ArgReader&,
                               NativeWebview& view) { return done(call, view.set_focus()); }},
      {"set_webview_zoom",
       [](PageCall& call, const ArgReader& args, NativeWebview& view) -> Result<json> {
         auto factor = args.number("value");
         if (!factor) return fail(factor.error());
         // Rejects NaN, infinities, zero and negative factors before anything reaches the engine.
         if (!std::isfinite(*factor) || *factor <= 0)
           return fail(args.error("value", "the zoom factor must be a positive number"));
         return done(call, view.set_zoom(*factor));
       }},
      {"set_webview_background_color",
       [](PageCall& call, const ArgReader& args, NativeWebview& view) -> Result<json> {
         auto value = args.optional_value("value");
         if (!value) return fail(value.error());
         std::optional<Rgba> color;
         // An absent value passes an empty optional, which clears the background colour.
         if (*value) {
           auto parsed = parse_color(**value);
           if (!parsed) return fail(args.error("value", parsed.error()));
           color = *parsed;
         }
         return done(call, view.set_background_color(color));
       }},
      {"print", [](PageCall& call, const ArgReader&,
                   NativeWebview& view) { return done(call, view.print()); }},
      {"internal_toggle_devtools",
       [](PageCall& call, const ArgReader&, NativeWebview& view) {
         return done(call, view.toggle_devtools());
       }},
  };
  return commands;
}

// Returns false only for names it does not serve, so other plugins can claim them. Every claimed
// command settles its reply, either here or in a callback.
bool on_command(PageCall& call) {
  const ArgReader args(call.command, call.payload);
  if (call.command == "create_webview_window") {
    answer(call, create_webview_window(call, args));
    return true;
  }
  if (call.command == "create_webview") {
    answer(call, create_webview(call, args));
    return true;
  }
  if (call.command == "get_all_webviews") {
    answer(call, all_webviews(call));
    return true;
  }
  const auto& commands = webview_commands();
  auto command = commands.find(call.command);
  // clear_all_browsing_data is not in the table but still needs a label, so it passes this check.
  if (command == commands.end() && call.command != "clear_all_browsing_data") return false;
  auto label = args.string("label");
  // A missing label rejects with the argument error, without the plugin prefix.
  if (!label) {
    call.reply.reject(label.error());
    return true;
  }
  auto webview = AppCore::of(call.app)->find_webview(*label);
  if (!webview) {
    answer(call, failed(call, framework::format("web view \"{}\" not found", *label)));
    return true;
  }
  if (call.command == "clear_all_browsing_data") {
    // The engine clears asynchronously; the page's promise settles when it has finished.
    webview->native->clear_browsing_data([reply = call.reply](Result<void> cleared) {
      if (cleared)
        reply.resolve(nullptr);
      else
        reply.reject(
            framework::format("plugin:webview|clear_all_browsing_data: {}", cleared.error()));
    });
    return true;
  }
  // command is a table entry here, because the only claimed name outside the table returned above.
  answer(call, command->second(call, args, *webview->native));
  return true;
}

}  // namespace

Plugin webview_plugin() {
  Plugin plugin;
  plugin.name = "webview";
  // A plain function with no captured state, because all lookups go through the app.
  plugin.on_command = on_command;
  return plugin;
}

}  // namespace framework::detail
