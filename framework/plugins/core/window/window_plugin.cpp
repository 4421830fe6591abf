/*
 * Answers the "window" plug-in's page commands. "create" and "get_all_windows" are handled on
 * their own. Every other known command names an existing window by "label". on_command finds that
 * window, wraps the call, its arguments and the window in a WindowCall, and runs the matching
 * entry of a static name-to-function table. Each handler returns a Result<json> that answer turns
 * into the page's resolve or reject. Failures of the window system are prefixed
 * "plugin:window|{command}: ", while argument errors pass through as the argument reader words
 * them.
 */
#include <map>

#include "../../../src/backend.hpp"
#include "../core_plugins.hpp"
#include "framework/args.hpp"
#include "framework/text.hpp"
#include "geometry.hpp"
#include "window_options.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// One call of a command that acts on the window named by the argument "label".
struct WindowCall {
  // The page call being answered; its command name prefixes failures and its web view holds the
  // resources used by set_icon.
  PageCall& call;
  const ArgReader& args;
  // A reference to the window's shared owner, so "destroy" can copy it and keep the window core
  // alive past this call.
  const std::shared_ptr<WindowCore>& core;
  // The native window behind `core`, taken from core->native in on_command.
  NativeWindow& window;

  // A failure of the window system, named after the command.
  Result<json> failed(std::string_view reason) const {
    // For example, a failed "show" yields "plugin:window|show: {reason}".
    return fail(framework::format("plugin:window|{}: {}", call.command, reason));
  }
  // Turns a setter's empty result into null for the page, or into the prefixed failure.
  Result<json> done(const Result<void>& result) const {
    if (!result) return failed(result.error());
    return json(nullptr);
  }
};

using Command = Result<json> (*)(const WindowCall&);

// Shared by the set_* flag commands: reads the boolean "value" argument and calls the given member
// setter on the window. A missing or wrong-typed value is rejected with the reader's own error.
Result<json> set_flag(const WindowCall& c, Result<void> (NativeWindow::*setter)(bool)) {
  auto value = c.args.boolean("value");
  if (!value) return fail(value.error());
  return c.done((c.window.*setter)(*value));
}

// Null when the system reports no monitor, such as for a point outside every monitor.
json monitor_or_null(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// The Android and iOS queries always fail on this platform, with a reason the page can show.
Result<json> not_on_linux(const WindowCall& c, std::string_view reason) {
  return c.failed(framework::format("not available on Linux: {}", reason));
}

// The commands that act on one window, by name.
const std::map<std::string_view, Command>& window_commands() {
  // Built once on first use. Keys are string_views of literals, so the strings outlive the map. A
  // command absent from this table is not handled by on_command.
  static const std::map<std::string_view, Command> commands = {
      {"activity_name",
       [](const WindowCall& c) { return not_on_linux(c, "windows have no Android activity"); }},
      {"scene_identifier",
       [](const WindowCall& c) { return not_on_linux(c, "windows have no iOS scene"); }},
      {"available_monitors",
       [](const WindowCall& c) -> Result<json> {
         // An empty array, rather than null, when no monitor is reported.
         json monitors = json::array();
         for (const Monitor& monitor : c.window.available_monitors())
           monitors.push_back(monitor_json(monitor));
         return monitors;
       }},
      {"current_monitor",
       [](const WindowCall& c) -> Result<json> {
         return monitor_or_null(c.window.current_monitor());
       }},
      {"primary_monitor",
       [](const WindowCall& c) -> Result<json> {
         return monitor_or_null(c.window.primary_monitor());
       }},
      {"monitor_from_point",
       [](const WindowCall& c) -> Result<json> {
         auto x = c.args.number("x");
         if (!x) return fail(x.error());
         auto y = c.args.number("y");
         if (!y) return fail(y.error());
         // The numbers are wrapped as an untagged {x, y} and read at scale 1, so the point is
         // taken as physical pixels. A read error is reported against the "x" argument.
         auto point = read_position({{"x", *x}, {"y", *y}}, 1);
         if (!point) return fail(c.args.error("x", point.error()));
         return monitor_or_null(c.window.monitor_from_point(*point));
       }},
      {"cursor_position",
       [](const WindowCall& c) -> Result<json> {
         auto position = c.window.cursor_position();
         if (!position) return c.failed(position.error());
         return position_json(*position);
       }},
      {"scale_factor", [](const WindowCall& c) -> Result<json> { return c.window.scale_factor(); }},
      {"theme",
       [](const WindowCall& c) -> Result<json> {
         // Any theme other than dark is reported as "light".
         return c.window.theme() == Theme::dark ? "dark" : "light";
       }},
      {"title", [](const WindowCall& c) -> Result<json> { return c.window.title(); }},
      {"inner_position",
       [](const WindowCall& c) -> Result<json> {
         return position_json(c.window.inner_position());
       }},
      {"outer_position",
       [](const WindowCall& c) -> Result<json> {
         return position_json(c.window.outer_position());
       }},
      {"inner_size",
       [](const WindowCall& c) -> Result<json> { return size_json(c.window.inner_size()); }},
      {"outer_size",
       [](const WindowCall& c) -> Result<json> { return size_json(c.window.outer_size()); }},
      {"is_always_on_top",
       [](const WindowCall& c) -> Result<json> { return c.window.is_always_on_top(); }},
      {"is_closable", [](const WindowCall& c) -> Result<json> { return c.window.is_closable(); }},
      {"is_decorated", [](const WindowCall& c) -> Result<json> { return c.window.is_decorated(); }},
      {"is_enabled", [](const WindowCall& c) -> Result<json> { return c.window.is_enabled(); }},
      {"is_focused", [](const WindowCall& c) -> Result<json> { return c.window.is_focused(); }},
      {"is_fullscreen",
       [](const WindowCall& c) -> Result<json> { return c.window.is_fullscreen(); }},
      {"is_maximizable",
       [](const WindowCall& c) -> Result<json> { return c.window.is_maximizable(); }},
      {"is_maximized", [](const WindowCall& c) -> Result<json> { return c.window.is_maximized(); }},
      {"is_minimizable",
       [](const WindowCall& c) -> Result<json> { return c.window.is_minimizable(); }},
      {"is_minimized", [](const WindowCall& c) -> Result<json> { return c.window.is_minimized(); }},
      {"is_resizable", [](const WindowCall& c) -> Result<json> { return c.window.is_resizable(); }},
      {"is_visible", [](const WindowCall& c) -> Result<json> { return c.window.is_visible(); }},
      {"center", [](const WindowCall& c) { return c.done(c.window.center()); }},
      {"hide", [](const WindowCall& c) { return c.done(c.window.hide()); }},
      {"show", [](const WindowCall& c) { return c.done(c.window.show()); }},
      {"maximize", [](const WindowCall& c) { return c.done(c.window.maximize()); }},
      {"unmaximize", [](const WindowCall& c) { return c.done(c.window.unmaximize()); }},
      {"minimize", [](const WindowCall& c) { return c.done(c.window.minimize()); }},
      {"unminimize", [](const WindowCall& c) { return c.done(c.window.unminimize()); }},
      {"set_focus", [](const WindowCall& c) { return c.done(c.window.set_focus()); }},
      {"start_dragging", [](const WindowCall& c) { return c.done(c.window.start_dragging()); }},
      {"toggle_maximize",
       [](const WindowCall& c) {
         // Chooses the opposite of the current state. A failure of either call is reported under
         // "toggle_maximize".
         return c.done(c.window.is_maximized() ? c.window.unmaximize() : c.window.maximize());
       }},
      // What a double click on a title bar drawn by the page does: nothing for a window that
      // cannot be maximized, as with the system's title bar.
      {"internal_toggle_maximize",
       [](const WindowCall& c) -> Result<json> {
         // The window is left alone, with success, when it cannot be resized or maximized.
         if (!c.window.is_resizable() || !c.window.is_maximizable()) return json(nullptr);
         return c.done(c.window.is_maximized() ? c.window.unmaximize() : c.window.maximize());
       }},
      {"close", [](const WindowCall& c) { return c.done(c.window.close()); }},
      {"destroy",
       [](const WindowCall& c) -> Result<json> {
         // The calling page may live in this window: it gets its answer before the window goes.
         backend::post([core = c.core] {
           // The native window may already be gone when the task runs. The destroy result is
           // dropped because the page has already been answered.
           if (core->native) (void)core->native->destroy();
         });
         return json(nullptr);
       }},
      {"set_title",
       [](const WindowCall& c) -> Result<json> {
         auto title = c.args.string("value");
         if (!title) return fail(title.error());
         return c.done(c.window.set_title(*title));
       }},
      {"set_always_on_top",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_always_on_top); }},
      {"set_closable",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_closable); }},
      {"set_fullscreen",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_fullscreen); }},
      {"set_maximizable",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_maximizable); }},
      {"set_minimizable",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_minimizable); }},
      {"set_resizable",
       [](const WindowCall& c) { return set_flag(c, &NativeWindow::set_resizable); }},
      {"set_size",
       [](const WindowCall& c) -> Result<json> {
         auto value = c.args.value("value");
         if (!value) return fail(value.error());
         // A size tagged "Logical" is scaled by this window's scale factor. The reader's error is
         // reported against the "value" argument.
         auto size = read_size(*value, c.window.scale_factor());
         if (!size) return fail(c.args.error("value", size.error()));
         return c.done(c.window.set_inner_size(*size));
       }},
      {"set_position",
       [](const WindowCall& c) -> Result<json> {
         auto value = c.args.value("value");
         if (!value) return fail(value.error());
         // Same rules as set_size, for the outer position.
         auto position = read_position(*value, c.window.scale_factor());
         if (!position) return fail(c.args.error("value", position.error()));
         return c.done(c.window.set_outer_position(*position));
       }},
      {"set_icon",
       [](const WindowCall& c) -> Result<json> {
         auto rid = c.args.unsigned_integer("value");
         if (!rid) return fail(rid.error());
         // Checked before the cast, so that a larger id cannot be truncated into a different
         // resource's id.
         if (*rid > std::numeric_limits<ResourceTable::Id>::max())
           return c.failed(framework::format("resource id {} is invalid", *rid));
         auto image =
             c.call.webview.resources().get<RgbaImage>(static_cast<ResourceTable::Id>(*rid));
         if (!image) return c.failed(image.error());
         return c.done(c.window.set_icon(**image));
       }},
  };
  return commands;
}

// The only place a handler's result reaches the page: a value resolves the reply, an error rejects
// it with its text.
void answer(PageCall& call, Result<json> result) {
  if (result)
    call.reply.resolve(std::move(*result));
  else
    call.reply.reject(std::move(result.error()));
}

// Reads the new window's label and optional options. Options that are absent or null give the
// defaults. The window is built without a web view of its own. On success the page receives null,
// not a handle.
Result<json> create(PageCall& call, const ArgReader& args) {
  auto label = args.string("label");
  if (!label) return fail(label.error());
  auto options = args.optional_value("options");
  if (!options) return fail(options.error());
  auto read = read_window_options(options->value_or(json(nullptr)), *label);
  if (!read) return fail(args.error("options", read.error()));
  auto window = open_window(*AppCore::of(call.app), *read, false);
  // Prefixed here because open_window's errors carry no command name.
  if (!window) return fail(framework::format("plugin:window|create: {}", window.error()));
  return json(nullptr);
}

// The labels are copied while windows_mutex is held, and the lock is released before find_window
// is called. Only labels that find_window still returns are reported.
Result<json> all_windows(PageCall& call) {
  AppCore& app = *AppCore::of(call.app);
  std::vector<std::string> labels;
  {
    std::scoped_lock lock(app.windows_mutex);
    for (const auto& [label, window] : app.windows) labels.push_back(label);
  }
  json found = json::array();
  for (const std::string& label : labels)
    if (app.find_window(label)) found.push_back(label);
  return found;
}

// Returns false only for a command this plug-in does not know. Every other path answers the page,
// even on bad arguments or an unknown label, and returns true.
bool on_command(PageCall& call) {
  const ArgReader args(call.command, call.payload);
  // These two commands are checked first because they do not act on an existing window named by
  // "label".
  if (call.command == "create") {
    answer(call, create(call, args));
    return true;
  }
  if (call.command == "get_all_windows") {
    answer(call, all_windows(call));
    return true;
  }
  const auto& commands = window_commands();
  auto command = commands.find(call.command);
  if (command == commands.end()) return false;
  // The label is read only after the command is known, so an unknown command is never answered
  // with a label error.
  auto label = args.string("label");
  if (!label) {
    call.reply.reject(label.error());
    return true;
  }
  auto core = AppCore::of(call.app)->find_window(*label);
  // An unknown label is rejected with the command's prefix, e.g. plugin:window|show: window "main"
  // not found.
  if (!core) {
    call.reply.reject(
        framework::format("plugin:window|{}: window \"{}\" not found", call.command, *label));
    return true;
  }
  answer(call, command->second(WindowCall{call, args, core, *core->native}));
  return true;
}

}  // namespace

// The plug-in is registered as "window", and on_command receives every page call addressed to it.
Plugin window_plugin() {
  Plugin plugin;
  plugin.name = "window";
  plugin.on_command = on_command;
  return plugin;
}

}  // namespace framework::detail
