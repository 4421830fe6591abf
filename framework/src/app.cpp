/*
 * Implements the public Window and App handles over shared core objects, the bookkeeping of
 * windows and web views in AppCore, and Builder::run, which starts and ends the application.
 * Native window work happens on the main thread: window operations from other threads are posted
 * there, while queries from other threads fail. AppCore keeps windows and web views by label under
 * windows_mutex, gives each web view its init scripts and quits the main loop once the last window
 * is destroyed. Builder::run resolves the folders, sets up plug-ins in order, posts the ready
 * work, runs the main loop and ends the process with the stored exit code.
 */
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "../plugins/core/core_plugins.hpp"
#include "app_core.hpp"
#include "backend.hpp"
#include "framework/reply.hpp"
#include "framework/text.hpp"
#include "framework_js.hpp"

namespace framework {

using detail::AppCore;
using detail::WebviewCore;
using detail::WindowCore;
using nlohmann::json;

namespace {

// Runs a window operation now on the main thread, or queues it in order from any other thread.
Result<void> window_operation(const std::shared_ptr<WindowCore>& core,
                              std::function<Result<void>(detail::NativeWindow&)> operation) {
  if (!core) return fail("no window");
  if (backend::on_main_thread()) {
    if (!core->native) return fail(framework::format("window \"{}\" is closed", core->label));
    return operation(*core->native);
  }
  // Off the main thread this returns success once the task is queued; the operation's result is
  // dropped and a window closed in the meantime is skipped. The captured core keeps the WindowCore
  // alive until the task runs.
  backend::post([core, operation = std::move(operation)] {
    if (core->native) (void)operation(*core->native);
  });
  return {};
}

template <class T>
Result<T> window_query(const std::shared_ptr<WindowCore>& core,
                       T (*query)(const detail::NativeWindow&)) {
  if (!core) return fail("no window");
  // A query needs its answer at once, so unlike window_operation it is not queued.
  if (!backend::on_main_thread()) return fail("window queries must run on the main thread");
  if (!core->native) return fail(framework::format("window \"{}\" is closed", core->label));
  return query(*core->native);
}

std::string random_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // A short read continues where it stopped until all 16 bytes are filled.
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string key;
  constexpr char digits[] = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits, high half first, so 0x3f gives "3f" and the key
  // has 32 characters.
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

}  // namespace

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
Result<void> Window::hide() {
  return window_operation(core_, [](auto& w) { return w.hide(); });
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
Result<bool> Window::is_visible() const {
  return window_query<bool>(core_, [](const auto& w) { return w.is_visible(); });
}
void Window::on_window_event(WindowEventHandler handler) {
  // Handlers run in the order they were added.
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
  auto window = core_->create_window(settings, true, std::move(init_scripts));
  if (!window) return fail(window.error());
  return Window(std::move(*window));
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
  // Without a listener for the event nothing is queued; otherwise delivery runs on the main thread
  // with its own copies of the name and payload.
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
  // -1 gives compact text, and invalid UTF-8 is replaced rather than thrown.
  emit(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::scoped_lock lock(core_->state_mutex);
  // One value per type: managing the same type again replaces the earlier value, and state_any
  // returns null for a type never managed.
  core_->managed[type] = std::move(value);
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::scoped_lock lock(core_->state_mutex);
  auto it = core_->managed.find(type);
  return it == core_->managed.end() ? nullptr : it->second;
}

void App::run_on_main_thread(std::function<void()> task) const {
  backend::run_on_main(std::move(task));
}

bool App::on_main_thread() {
  return backend::on_main_thread();
}

void App::exit(int code) const {
  // The code is stored before the quit is queued; Builder::run reads it after the main loop
  // returns and ends the process with it.
  core_->exit_code = code;
  backend::run_on_main([] { backend::quit_main_loop(); });
}

// ---- AppCore ----

std::vector<InitScript> AppCore::framework_scripts(const WebviewCore& webview) const {
  // Order: the labels script, the bridge, each plug-in's scripts in plug-in order, then the page
  // API scripts when they are set.
  std::vector<InitScript> scripts;
  const json labels = {{"label", webview.label}, {"windowLabel", webview.window_label}};
  // The script is a function expression; the labels go in as its argument, as JSON.
  scripts.push_back({framework::format("({})({});", js::webview_labels, labels.dump()), true});
  scripts.push_back({std::string(js::bridge), true});
  for (const Plugin& plugin : plugins)
    for (const std::string& source : plugin.init_scripts) scripts.push_back({source, true});
  if (context.page_api_scripts)
    for (std::string_view source : *context.page_api_scripts)
      scripts.push_back({std::string(source), true});
  return scripts;
}

Result<void> detail::check_label(std::string_view label) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  };
  // An empty label or any other character fails: "main-window" passes, "main window" fails at the
  // space.
  if (label.empty() || !std::ranges::all_of(label, allowed))
    return fail(framework::format(
        "invalid label \"{}\": use letters, digits, \"-\", \"/\", \":\" and \"_\"", label));
  return {};
}

Result<std::shared_ptr<WindowCore>> AppCore::create_window(const WindowSettings& settings,
                                                           bool with_webview,
                                                           std::vector<InitScript> init_scripts) {
  if (!backend::on_main_thread()) return fail("windows are built on the main thread");
  if (auto valid = check_label(settings.label); !valid) return fail(valid.error());
  {
    std::scoped_lock lock(windows_mutex);
    // Windows and web views share one label space, so a label taken by either is refused.
    if (windows.contains(settings.label) || webviews.contains(settings.label))
      return fail(framework::format("a window labelled \"{}\" already exists", settings.label));
  }
  auto window = std::make_shared<WindowCore>();
  window->label = settings.label;
  window->app = weak_from_this();
  std::shared_ptr<WebviewCore> webview;
  std::vector<InitScript> scripts;
  if (with_webview) {
    webview = std::make_shared<WebviewCore>();
    webview->label = settings.label;
    webview->window_label = settings.label;
    webview->app = weak_from_this();
    scripts = framework_scripts(*webview);
    // The caller's init scripts come after the framework's.
    for (auto& script : init_scripts) scripts.push_back(std::move(script));
  }
  auto native = backend::create_window(*this, window, webview, settings, scripts);
  if (!native) return fail(native.error());
  {
    // The window is recorded only after the native window exists, so a failed creation leaves no
    // entry.
    std::scoped_lock lock(windows_mutex);
    windows.emplace(settings.label, window);
    if (webview) webviews.emplace(settings.label, webview);
  }
  return window;
}

Result<std::shared_ptr<WebviewCore>> AppCore::create_child_webview(
    const std::shared_ptr<WindowCore>& window, const std::string& label,
    const WindowSettings& settings, PhysicalPosition position, PhysicalSize size) {
  if (!backend::on_main_thread()) return fail("web views are built on the main thread");
  if (auto valid = check_label(label); !valid) return fail(valid.error());
  // A child web view needs a window whose native window is present and not destroyed.
  if (!window->native || window->native->is_destroyed())
    return fail(framework::format("window \"{}\" is closed", window->label));
  {
    std::scoped_lock lock(windows_mutex);
    if (windows.contains(label) || webviews.contains(label))
      return fail(framework::format("a web view labelled \"{}\" already exists", label));
  }
  auto webview = std::make_shared<WebviewCore>();
  webview->label = label;
  webview->window_label = window->label;
  webview->app = weak_from_this();
  auto native = backend::create_child_webview(*this, *window, webview, settings,
                                              framework_scripts(*webview), position, size);
  if (!native) return fail(native.error());
  {
    std::scoped_lock lock(windows_mutex);
    // Only the web view is recorded; it stays tied to its window through window_label.
    webviews.emplace(label, webview);
  }
  return webview;
}

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) {
  std::scoped_lock lock(windows_mutex);
  auto it = windows.find(label);
  // A window whose native window is gone or destroyed counts as not found.
  if (it == windows.end() || !it->second->native || it->second->native->is_destroyed())
    return nullptr;
  return it->second;
}

std::shared_ptr<WebviewCore> AppCore::find_webview(std::string_view label) {
  std::shared_ptr<WebviewCore> webview;
  {
    std::scoped_lock lock(windows_mutex);
    auto it = webviews.find(label);
    if (it == webviews.end() || !it->second->native) return nullptr;
    webview = it->second;
  }
  // A web view goes with its window.
  return find_window(webview->window_label) ? webview : nullptr;
}

std::string AppCore::private_world_script() const {
  // The script is a function expression; the key goes in as its argument.
  return framework::format("({})({});", js::bridge_world, json(invoke_key).dump());
}

void AppCore::on_window_event(WindowCore& window, const WindowEvent& event) {
  std::vector<WindowEventHandler> handlers;
  {
    std::scoped_lock lock(window.handlers_mutex);
    // Handlers run on a copy taken under the lock, so a handler may add another without waiting on
    // handlers_mutex; one added during dispatch runs from the next event on.
    handlers = window.handlers;
  }
  for (auto& handler : handlers) handler(event);
}

void AppCore::on_window_destroyed(const std::string& label) {
  bool last = false;
  std::vector<std::shared_ptr<WebviewCore>> gone;
  {
    // Every web view whose window_label names the destroyed window goes with it; their native
    // parts are reset and on_page_changed is called after the lock is released.
    std::scoped_lock lock(windows_mutex);
    windows.erase(label);
    for (auto it = webviews.begin(); it != webviews.end();) {
      if (it->second->window_label == label) {
        gone.push_back(it->second);
        it = webviews.erase(it);
      } else {
        ++it;
      }
    }
    last = windows.empty();
  }
  for (auto& webview : gone) {
    webview->native.reset();
    on_page_changed(*webview);
  }
  // Destroying the last window ends the main loop, which lets Builder::run finish.
  if (last) backend::quit_main_loop();
}

// ---- Builder ----

Builder& Builder::menu(MenuBuilder builder) {
  menu_ = std::move(builder);
  return *this;
}

Builder& Builder::plugin(Plugin plugin) {
  // A plug-in with the same name as an earlier one replaces it and moves to the end of the order.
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
  // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
  // flushed first; the exit status is 101.
  std::_Exit(101);
}

}  // namespace

Result<void> Builder::run(ApplicationContext context) {
  // Every failure before the main loop starts is returned; once it starts this never returns,
  // since the process ends with _Exit.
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
    // The menu is built before any plug-in is set up.
    auto menu = menu_(app);
    if (!menu) return fail(menu.error());
    core->menu = std::move(*menu);
    core->app_menu = detail::menu_tree_from(*core->menu);
  }
  // Plug-ins are reachable from the start, so one may find an earlier one while it sets up. The
  // framework's own come first.
  core->plugins = detail::core_plugins();
  for (Plugin& plugin : plugins_) core->plugins.push_back(std::move(plugin));
  for (Plugin& plugin : core->plugins) {
    if (!plugin.setup) continue;
    auto it = core->context.configuration.plugins.find(plugin.name);
    // A plug-in without an entry in the configuration gets null; the first failing setup stops the
    // run before the main loop.
    const json config =
        it == core->context.configuration.plugins.end() ? json(nullptr) : it->second;
    if (auto done = plugin.setup(app, config); !done) return fail(done.error());
  }

  // Queued before the main loop starts, so it runs once the loop is running: each plug-in gets the
  // ready event in order, then the setup hook runs, and a failing hook ends the process.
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

  // Plug-ins get the exit event after the loop returns, then the runtime shuts down and stdout is
  // flushed because _Exit need not flush it.
  for (Plugin& plugin : core->plugins)
    if (plugin.on_event) plugin.on_event(app, RunEvent::exit);
  core->runtime->shutdown();
  std::fflush(stdout);
  std::_Exit(core->exit_code);
}

}  // namespace framework
