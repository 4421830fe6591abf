/*
 * Answers the app plug-in's commands: facts from the application context, how the program was
 * installed, the default icon, the application theme, hiding and showing windows, and page
 * listeners for application events. One AppState is made with the plug-in, captured by its command
 * handler and shared by every call; it holds the listener registry, the labels of windows that
 * app_hide hid, and the cached install kind. The install lookup replies from a detached thread
 * when nothing is cached yet; every other command replies before the handler returns.
 */
#include <limits>
#include <mutex>
#include <thread>

#include "../core_plugins.hpp"
#include "app_listeners.hpp"
#include "app_theme.hpp"
#include "bundle_type.hpp"
#include "framework/args.hpp"
#include "framework/image.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

struct AppState {
  std::shared_ptr<AppListeners> listeners = std::make_shared<AppListeners>();
  // The windows that `app_hide` hid, which `app_show` shows again. Main thread only.
  std::vector<std::string> hidden_windows;
  // How the program was installed does not change while it runs, so it is looked up once.
  std::mutex bundle_mutex;
  // Outer optional empty means not looked up yet; inner optional empty means looked up and the
  // program runs unpacked.
  std::optional<std::optional<std::string_view>> bundle;
};

json bundle_json(std::optional<std::string_view> bundle) {
  return bundle ? json(std::string(*bundle)) : json(nullptr);
}

// A cached answer is sent at once. Otherwise the slow lookup runs on a detached thread that keeps
// the state alive through its own shared_ptr copy. Two calls made before the first lookup ends
// each start a lookup, and the later store wins.
void bundle_type(PageCall& call, const std::shared_ptr<AppState>& state) {
  {
    std::scoped_lock lock(state->bundle_mutex);
    if (state->bundle) return call.reply.resolve(bundle_json(*state->bundle));
  }
  std::thread([reply = call.reply, state] {
    const auto bundle = detail::bundle_type(process_bundle_facts());
    {
      std::scoped_lock lock(state->bundle_mutex);
      state->bundle = bundle;
    }
    reply.resolve(bundle_json(bundle));
  }).detach();
}

void default_window_icon(PageCall& call) {
  const auto& icon = call.app.context().default_window_icon;
  if (!icon) return call.reply.reject("the application has no default window icon");
  // The icon's pixels are copied into a new image owned by the calling web view's resource table,
  // and the page receives its resource id.
  auto image = std::make_shared<RgbaImage>(RgbaImage{
      std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end()), icon->width, icon->height});
  call.reply.resolve(call.webview.resources().add(std::move(image)));
}

void set_app_theme(PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto name = args.optional_string("theme");
  if (!name) return call.reply.reject(name.error());
  // An absent or null theme leaves theme empty, which set_application_theme treats as a reset of
  // the preference.
  std::optional<Theme> theme;
  if (*name == "light") {
    theme = Theme::light;
  } else if (*name == "dark") {
    theme = Theme::dark;
  } else if (*name) {
    return call.reply.reject(args.error(
        "theme",
        framework::format("unknown theme \"{}\": expected \"light\", \"dark\" or null", **name)));
  }
  set_application_theme(theme);
  call.reply.resolve(nullptr);
}

// Only windows that report themselves visible are hidden and recorded, so app_show brings back
// just those; a window whose visibility cannot be read is skipped. A failed hide rejects at once
// and keeps the labels recorded so far.
void app_hide(PageCall& call, AppState& state) {
  for (Window& window : call.app.windows()) {
    auto visible = window.is_visible();
    if (!visible || !*visible) continue;
    if (auto hidden = window.hide(); !hidden) return call.reply.reject(hidden.error());
    state.hidden_windows.push_back(window.label());
  }
  call.reply.resolve(nullptr);
}

void app_show(PageCall& call, AppState& state) {
  // std::exchange empties the list before the loop, so a second app_show does nothing, and a
  // failure midway drops the labels not yet shown.
  for (const std::string& label : std::exchange(state.hidden_windows, {})) {
    auto window = call.app.get_window(label);
    if (!window) continue;  // closed while hidden
    if (auto shown = window->show(); !shown) return call.reply.reject(shown.error());
  }
  call.reply.resolve(nullptr);
}

// The listener lives in the calling web view's resource table; the page receives its resource id,
// which remove_listener takes, and when the table releases the AppListener its destructor
// unregisters the channel.
void register_listener(PageCall& call, const AppState& state) {
  const ArgReader args(call.command, call.payload);
  auto event = args.string("event");
  if (!event) return call.reply.reject(event.error());
  auto handler = args.value("handler");
  if (!handler) return call.reply.reject(handler.error());
  auto channel = call.webview.channel(*handler);
  if (!channel) return call.reply.reject(args.error("handler", channel.error()));
  auto listener =
      std::make_shared<AppListener>(state.listeners, std::move(*event), std::move(*channel));
  call.reply.resolve(call.webview.resources().add(std::move(listener)));
}

void remove_listener(PageCall& call) {
  const ArgReader args(call.command, call.payload);
  auto event = args.string("event");
  if (!event) return call.reply.reject(event.error());
  auto id = args.unsigned_integer("id");
  if (!id) return call.reply.reject(id.error());
  const auto no_listener = framework::format("no listener {} for \"{}\"", *id, *event);
  // An id wider than ResourceTable::Id would wrap when cast, so it is refused with the same text
  // as an unknown listener.
  if (*id > std::numeric_limits<ResourceTable::Id>::max()) return call.reply.reject(no_listener);
  const auto rid = static_cast<ResourceTable::Id>(*id);
  auto listener = call.webview.resources().get<AppListener>(rid);
  // The resource must be an AppListener registered for the named event; anything else gets the
  // same answer as a missing id.
  if (!listener || (*listener)->event() != *event) return call.reply.reject(no_listener);
  (void)call.webview.resources().close(rid);
  call.reply.resolve(nullptr);
}

}  // namespace

Plugin app_plugin() {
  Plugin plugin;
  plugin.name = "app";
  // Returns true once a command is answered or handed to a thread, and false for a name it does
  // not handle.
  plugin.on_command = [state = std::make_shared<AppState>()](PageCall& call) {
    const std::string& command = call.command;
    const auto& context = call.app.context();
    if (command == "version") {
      call.reply.resolve(context.package_information.version.to_string());
    } else if (command == "name") {
      call.reply.resolve(context.package_information.name);
    } else if (command == "tindra_version") {
      call.reply.resolve(KELVADORE_FRAMEWORK_VERSION);
    } else if (command == "identifier") {
      call.reply.resolve(context.configuration.identifier);
    } else if (command == "bundle_type") {
      bundle_type(call, state);
    } else if (command == "supports_multiple_windows") {
      call.reply.resolve(true);
    } else if (command == "default_window_icon") {
      default_window_icon(call);
    } else if (command == "set_app_theme") {
      set_app_theme(call);
    } else if (command == "app_hide") {
      app_hide(call, *state);
    } else if (command == "app_show") {
      app_show(call, *state);
    } else if (command == "register_listener") {
      register_listener(call, *state);
    } else if (command == "remove_listener") {
      remove_listener(call);
    } else {
      return false;
    }
    return true;
  };
  return plugin;
}

}  // namespace framework::detail
