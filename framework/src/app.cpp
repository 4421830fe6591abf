#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_core.hpp"
#include "backend.hpp"
#include "framework/json_depth.hpp"
#include "framework/reply.hpp"
#include "framework/text.hpp"
#include "framework_js.hpp"

namespace framework {

using detail::AppCore;
using detail::WindowCore;
using nlohmann::json;

namespace {

// Deep enough for any real payload, shallow enough for the recursive JSON writer.
constexpr std::size_t max_message_depth = 512;

// Runs a window operation now on the main thread, or queues it in order from any other thread.
Result<void> window_operation(const std::shared_ptr<WindowCore>& core,
                              std::function<Result<void>(detail::NativeWindow&)> operation) {
  if (!core) return fail("no window");
  if (backend::on_main_thread()) {
    if (!core->native) return fail(framework::format("window \"{}\" is closed", core->label));
    return operation(*core->native);
  }
  backend::post([core, operation = std::move(operation)] {
    if (core->native) (void)operation(*core->native);
  });
  return {};
}

template <class T>
Result<T> window_query(const std::shared_ptr<WindowCore>& core,
                       T (*query)(const detail::NativeWindow&)) {
  if (!core) return fail("no window");
  if (!backend::on_main_thread()) return fail("window queries must run on the main thread");
  if (!core->native) return fail(framework::format("window \"{}\" is closed", core->label));
  return query(*core->native);
}

std::string random_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string key;
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

}  // namespace

bool is_local_url(std::string_view url) {
  // The application protocol's origin, or a registered custom scheme (ours is the only one).
  if (!url.starts_with(app_protocol_origin)) return false;
  std::string_view rest = url.substr(app_protocol_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// ---- Window ----

const std::string& Window::label() const {
  return core_->label;
}
Result<void> Window::center() {
  return window_operation(core_, [](auto& w) { return w.center(); });
}
Result<void> Window::set_outer_position(PhysicalPosition p) {
  return window_operation(core_, [p](auto& w) { return w.set_outer_position(p); });
}
Result<void> Window::set_inner_size(PhysicalSize s) {
  return window_operation(core_, [s](auto& w) { return w.set_inner_size(s); });
}
Result<void> Window::set_fullscreen(bool on) {
  return window_operation(core_, [on](auto& w) { return w.set_fullscreen(on); });
}
Result<void> Window::maximize() {
  return window_operation(core_, [](auto& w) { return w.maximize(); });
}
Result<void> Window::unminimize() {
  return window_operation(core_, [](auto& w) { return w.unminimize(); });
}
Result<void> Window::show() {
  return window_operation(core_, [](auto& w) { return w.show(); });
}
Result<void> Window::set_focus() {
  return window_operation(core_, [](auto& w) { return w.set_focus(); });
}
Result<bool> Window::is_minimized() const {
  return window_query<bool>(core_, [](const auto& w) { return w.is_minimized(); });
}
Result<bool> Window::is_maximized() const {
  return window_query<bool>(core_, [](const auto& w) { return w.is_maximized(); });
}
Result<bool> Window::is_fullscreen() const {
  return window_query<bool>(core_, [](const auto& w) { return w.is_fullscreen(); });
}
void Window::on_window_event(WindowEventHandler handler) {
  std::scoped_lock lock(core_->handlers_mutex);
  core_->handlers.push_back(std::move(handler));
}

// ---- App ----

Runtime& App::runtime() const {
  return *core_->runtime;
}
const ApplicationContext& App::context() const {
  return core_->context;
}
const AppFolders& App::folders() const {
  return core_->folders;
}

Result<Window> App::build_window(const WindowSettings& settings,
                                 std::vector<InitScript> init_scripts) {
  if (!backend::on_main_thread()) return fail("windows are built on the main thread");
  {
    std::scoped_lock lock(core_->windows_mutex);
    if (core_->windows.contains(settings.label))
      return fail(framework::format("a window labelled \"{}\" already exists", settings.label));
  }
  auto window = std::make_shared<WindowCore>();
  window->label = settings.label;
  window->app = core_;
  std::vector<InitScript> scripts = core_->framework_scripts();
  for (auto& script : init_scripts) scripts.push_back(std::move(script));
  auto native = backend::create_window(*core_, window, settings, scripts);
  if (!native) return fail(native.error());
  window->native = std::move(*native);
  {
    std::scoped_lock lock(core_->windows_mutex);
    core_->windows.emplace(settings.label, window);
  }
  return Window(window);
}

std::optional<Window> App::get_window(std::string_view label) const {
  std::scoped_lock lock(core_->windows_mutex);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return Window(it->second);
}

std::vector<Window> App::windows() const {
  std::scoped_lock lock(core_->windows_mutex);
  std::vector<Window> all;
  for (const auto& [label, window] : core_->windows) all.push_back(Window(window));
  return all;
}

void App::emit(std::string_view event, std::string payload_json) const {
  if (!core_->has_listeners(event)) return;
  backend::run_on_main(
      [core = core_, event = std::string(event), payload = std::move(payload_json)] {
        core->deliver_event(event, payload);
      });
}

void App::emit(std::string_view event, const json& payload) const {
  emit(event, to_json_text(payload));
}

void App::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  emit(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::scoped_lock lock(core_->state_mutex);
  core_->managed[type] = std::move(value);
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::scoped_lock lock(core_->state_mutex);
  auto it = core_->managed.find(type);
  return it == core_->managed.end() ? nullptr : it->second;
}

void App::exit(int code) const {
  core_->exit_code = code;
  backend::run_on_main([] { backend::quit_main_loop(); });
}

// ---- Reply ----

void Reply::resolve(json value) const {
  channel_->send(encode_reply(std::move(value)));
}
void Reply::reject(std::string error) const {
  channel_->send(encode_reply(fail(std::move(error))));
}

void detail::ReplyChannel::send(const EncodedReply& reply) {
  if (sent.exchange(true)) return;
  const std::uint64_t id = reply.kind == ReplyKind::resolve ? callback : error;
  std::string text = framework::format(R"({"id":{},"value":{}})", id, reply.json);
  backend::run_on_main([window = this->window, text = std::move(text)] {
    if (auto core = window.lock(); core && core->native) core->native->deliver_to_page(text);
  });
}

detail::ReplyChannel::~ReplyChannel() {
  if (!sent) send(encode_reply(fail("the command ended without a reply")));
}

// ---- AppCore ----

std::vector<InitScript> AppCore::framework_scripts() const {
  std::vector<InitScript> scripts;
  // The bridge is a function expression; the key goes in as its argument.
  scripts.push_back({framework::format("({})({});", js::bridge, json(invoke_key).dump()), true});
  for (const Plugin& plugin : plugins)
    for (const std::string& source : plugin.init_scripts) scripts.push_back({source, true});
  if (context.page_api_scripts)
    for (std::string_view source : *context.page_api_scripts)
      scripts.push_back({std::string(source), true});
  return scripts;
}

void AppCore::on_page_message(const std::shared_ptr<WindowCore>& window, std::string_view text) {
  if (json_nesting_exceeds(text, max_message_depth)) {
    std::cerr << "dropped a page message nested too deeply\n";
    return;
  }
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() ||
      !message.contains("callback") || !message["callback"].is_number_unsigned() ||
      !message.contains("error") || !message["error"].is_number_unsigned()) {
    std::cerr << "dropped a malformed page message\n";
    return;
  }
  auto key = message.find("key");
  std::string received = key != message.end() && key->is_string() ? key->get<std::string>() : "";
  if (received != invoke_key) {
    std::cerr << framework::format("dropped a page call with invoke key \"{}\"; expected \"{}\"\n",
                                   received, invoke_key);
    return;
  }
  auto channel = std::make_shared<detail::ReplyChannel>();
  channel->window = window;
  channel->callback = message["callback"].get<std::uint64_t>();
  channel->error = message["error"].get<std::uint64_t>();

  const std::string url = window->native ? window->native->url() : std::string();
  Payload payload = json(nullptr);
  if (auto p = message.find("payload"); p != message.end()) payload = std::move(*p);
  PageCall call{.command = message["cmd"].get<std::string>(),
                .payload = std::move(payload),
                .app = handle(),
                .window_label = window->label,
                .webview_label = window->label,
                .origin = CallerOrigin{is_local_url(url), url},
                .reply = Reply(channel),
                .access = {}};

  if (!context.permission_authority) {
    call.reply.reject(framework::format("Command {} not allowed by ACL", call.command));
    return;
  }
  auto access = context.permission_authority->authorize(call.command, call.window_label,
                                                        call.webview_label, call.origin);
  if (!access) {
    call.reply.reject(access.error());
    return;
  }
  call.access = std::move(*access);
  const std::string name = call.command;
  const Reply reply = call.reply;
  if (!route(call)) reply.reject(framework::format("Command {} not found", name));
}

bool AppCore::route(PageCall& call) {
  std::string_view name = call.command;
  if (!name.starts_with("plugin:")) return invoke_handler && invoke_handler(call);
  name.remove_prefix(7);
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string plugin_name(name.substr(0, bar));
  const std::string command(name.substr(bar + 1));
  if (plugin_name == "event") {
    std::shared_ptr<WindowCore> window;
    {
      std::scoped_lock lock(windows_mutex);
      if (auto it = windows.find(call.window_label); it != windows.end()) window = it->second;
    }
    return window && handle_event_command(call, command, window);
  }
  for (Plugin& plugin : plugins) {
    if (plugin.name != plugin_name || !plugin.on_command) continue;
    call.command = command;
    return plugin.on_command(call);
  }
  return false;
}

bool AppCore::handle_event_command(PageCall& call, std::string_view command,
                                   const std::shared_ptr<WindowCore>& window) {
  const json* args = std::get_if<json>(&call.payload);
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    if (!args || !args->is_object()) return std::nullopt;
    auto it = args->find(key);
    if (it == args->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (command == "listen") {
    auto event = text_arg("event");
    if (!args || !args->is_object() || !event || !args->contains("handler") ||
        !(*args)["handler"].is_number_unsigned()) {
      call.reply.reject("listen needs an event name and a handler id");
      return true;
    }
    const auto id = (*args)["handler"].get<std::uint64_t>();
    add_page_listener(*window, id, *event);
    call.reply.resolve(id);
    return true;
  }
  if (command == "unlisten") {
    if (args && args->is_object() && args->contains("eventId") &&
        (*args)["eventId"].is_number_unsigned())
      remove_page_listener(*window, (*args)["eventId"].get<std::uint64_t>());
    call.reply.resolve(nullptr);
    return true;
  }
  if (command == "emit_to") {
    auto event = text_arg("event");
    std::optional<std::string> target = text_arg("target");
    if (!target && args && args->is_object() && args->contains("target") &&
        (*args)["target"].is_object() && (*args)["target"].value("label", json()).is_string())
      target = (*args)["target"]["label"].get<std::string>();
    if (!event || !target) {
      call.reply.reject("emit_to needs an event name and a target label");
      return true;
    }
    deliver_event(*event, to_json_text(args->value("payload", json(nullptr))), *target);
    call.reply.resolve(nullptr);
    return true;
  }
  if (command == "emit") {
    auto event = text_arg("event");
    if (!event) {
      call.reply.reject("emit needs an event name");
      return true;
    }
    deliver_event(*event, to_json_text(args->value("payload", json(nullptr))));
    call.reply.resolve(nullptr);
    return true;
  }
  return false;
}

void AppCore::on_page_changed(WindowCore& window) {
  while (!window.listeners.empty()) remove_page_listener(window, window.listeners.begin()->first);
}

void AppCore::add_page_listener(WindowCore& window, std::uint64_t id, std::string event) {
  remove_page_listener(window, id);
  std::scoped_lock lock(page_listeners_mutex);
  ++page_listener_counts[event];
  window.listeners.emplace(id, std::move(event));
}

void AppCore::remove_page_listener(WindowCore& window, std::uint64_t id) {
  auto it = window.listeners.find(id);
  if (it == window.listeners.end()) return;
  std::scoped_lock lock(page_listeners_mutex);
  if (auto count = page_listener_counts.find(it->second);
      count != page_listener_counts.end() && --count->second == 0)
    page_listener_counts.erase(count);
  window.listeners.erase(it);
}

bool AppCore::has_listeners(std::string_view event) {
  std::scoped_lock lock(page_listeners_mutex);
  return page_listener_counts.contains(event);
}

void AppCore::deliver_event(std::string_view event, const std::string& payload_json,
                            std::optional<std::string_view> target) {
  std::vector<std::shared_ptr<WindowCore>> targets;
  {
    std::scoped_lock lock(windows_mutex);
    for (auto& [label, window] : windows)
      if (!target || label == *target) targets.push_back(window);
  }
  for (auto& window : targets) {
    if (!window->native) continue;
    std::string ids;
    for (auto& [id, name] : window->listeners) {
      if (name != event) continue;
      ids += ids.empty() ? '[' : ',';
      ids += std::to_string(id);
    }
    if (ids.empty()) continue;
    ids += ']';
    // The payload is JSON text already; it goes in as a value, never as script.
    window->native->deliver_to_page(framework::format(R"({"event":{},"payload":{},"ids":{}})",
                                                      to_json_text(std::string(event)),
                                                      payload_json, ids));
  }
}

void AppCore::on_window_event(WindowCore& window, const WindowEvent& event) {
  std::vector<WindowEventHandler> handlers;
  {
    std::scoped_lock lock(window.handlers_mutex);
    handlers = window.handlers;
  }
  for (auto& handler : handlers) handler(event);
}

void AppCore::on_window_destroyed(const std::string& label) {
  bool last = false;
  std::shared_ptr<WindowCore> gone;
  {
    std::scoped_lock lock(windows_mutex);
    if (auto it = windows.find(label); it != windows.end()) {
      gone = it->second;
      windows.erase(it);
    }
    last = windows.empty();
  }
  if (gone) on_page_changed(*gone);
  if (last) backend::quit_main_loop();
}

// ---- Builder ----

Builder& Builder::menu(MenuBuilder builder) {
  menu_ = std::move(builder);
  return *this;
}

Builder& Builder::plugin(Plugin plugin) {
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name == plugin.name; });
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

namespace {

[[noreturn]] void fatal(std::string_view message) {
  std::cerr << message << '\n';
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

Result<void> Builder::run(ApplicationContext context) {
  if (auto ready = backend::initialize(); !ready) return fail(ready.error());
  auto home = home_folder();
  if (!home) return fail(home.error());
  auto folders = resolve_app_folders(current_platform(), *home, process_environment(),
                                     context.configuration.identifier);
  if (!folders) return fail(folders.error());

  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->folders = std::move(*folders);
  core->runtime = std::make_unique<Runtime>();
  core->invoke_handler = std::move(invoke_handler_);
  core->setup = std::move(setup_);
  core->invoke_key = random_key();
  App app = core->handle();

  if (menu_) {
    auto menu = menu_(app);
    if (!menu) return fail(menu.error());
    core->menu = std::move(*menu);
  }
  // Plug-ins are reachable from the start, so one may find an earlier one while it sets up.
  core->plugins = std::move(plugins_);
  for (Plugin& plugin : core->plugins) {
    if (!plugin.setup) continue;
    auto it = core->context.configuration.plugins.find(plugin.name);
    const json config =
        it == core->context.configuration.plugins.end() ? json(nullptr) : it->second;
    if (auto done = plugin.setup(app, config); !done) return fail(done.error());
  }

  backend::post([core] {
    App ready = core->handle();
    for (Plugin& plugin : core->plugins)
      if (plugin.on_event) plugin.on_event(ready, RunEvent::ready);
    if (core->setup) {
      if (auto done = core->setup(ready); !done)
        fatal(framework::format("error while running the application: {}", done.error()));
    }
  });
  backend::run_main_loop();

  for (Plugin& plugin : core->plugins)
    if (plugin.on_event) plugin.on_event(app, RunEvent::exit);
  core->runtime->shutdown();
  std::fflush(stdout);
  std::_Exit(core->exit_code);
}

}  // namespace framework
