#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "framework/channel.hpp"
#include "framework/context.hpp"
#include "framework/menu.hpp"
#include "framework/paths.hpp"
#include "framework/payload.hpp"
#include "framework/permissions.hpp"
#include "framework/resources.hpp"
#include "framework/result.hpp"
#include "framework/runtime.hpp"
#include "framework/window_settings.hpp"

namespace framework {

namespace detail {
struct AppCore;
struct WindowCore;
struct WebviewCore;
struct ReplyChannel;
}  // namespace detail

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

enum class WindowEventKind {
  moved,
  resized,
  close_requested,
  destroyed,
  focused,
  scale_factor_changed
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::moved;
  PhysicalPosition position{};  // moved
  PhysicalSize size{};          // resized
  bool focused = false;         // focused
  double scale_factor = 1;      // scale_factor_changed
};

// Delivered on the main thread.
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// Where an initialization script runs. Every script runs at document start.
struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

// A handle to one web-view window. Copies refer to the same window. Operations issued on the
// main thread run at once; issued from another thread they are queued to the main loop in order
// and report success when queued. Once the window is gone every operation fails.
class Window {
 public:
  const std::string& label() const;

  Result<void> center();
  Result<void> set_outer_position(PhysicalPosition position);
  Result<void> set_inner_size(PhysicalSize size);
  Result<void> set_fullscreen(bool fullscreen);
  Result<void> maximize();
  Result<void> unminimize();
  Result<void> show();
  Result<void> hide();
  Result<void> set_focus();

  // Queries; main thread only.
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_visible() const;

  // Adds a handler for this window's events. May be called from any thread.
  void on_window_event(WindowEventHandler handler);

 private:
  friend struct detail::AppCore;
  friend class App;
  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WindowCore> core_;
};

// The application handle that hooks, plug-ins and commands receive. Cheap to copy; may be used
// from any thread.
class App {
 public:
  Runtime& runtime() const;
  const ApplicationContext& context() const;
  const AppFolders& folders() const;

  // Builds a web-view window; main thread only. The web view runs, in this order, the bridge
  // scripts, the plug-ins' scripts, the page API scripts and then `init_scripts`.
  Result<Window> build_window(const WindowSettings& settings, std::vector<InitScript> init_scripts);
  std::optional<Window> get_window(std::string_view label) const;

  // Every window, in no particular order.
  std::vector<Window> windows() const;

  // Sends a page event to every page that listens for `event`, in every window. `payload_json` is
  // the payload's JSON text, delivered as it stands. May be called from any thread; deliveries keep
  // the order of the calls.
  void emit(std::string_view event, std::string payload_json) const;
  void emit(std::string_view event, const nlohmann::json& payload) const;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const;

  // Application-wide state that plug-ins and commands share, one value per type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    manage_any(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // Ends the main loop; the process then exits with `code` after the exit notification.
  void exit(int code) const;

  // Runs `task` on the main thread: at once when called there, otherwise queued to the main loop
  // behind the tasks queued before it. The only way other threads reach the toolkit.
  void run_on_main_thread(std::function<void()> task) const;
  static bool on_main_thread();

 private:
  friend struct detail::AppCore;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  void manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// A handle to one web view. Copies refer to the same web view; the handle stays valid after the
// web view is gone, when its resources are empty and channels deliver nothing.
class Webview {
 public:
  const std::string& label() const;
  const std::string& window_label() const;
  // The native objects the current page holds; emptied when the page changes.
  ResourceTable& resources() const;
  // The stream to a page callback that the page passed as `argument` (a `core.Channel`).
  Result<Channel> channel(const nlohmann::json& argument) const;

 private:
  friend struct detail::AppCore;
  explicit Webview(std::shared_ptr<detail::WebviewCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WebviewCore> core_;
};

// The one-shot channel back to the calling page. The first resolve or reject wins; later ones
// are ignored. A reply that nobody sent is sent as a rejection when the last copy is destroyed,
// so no page promise hangs. May be used from any thread.
class Reply {
 public:
  void resolve(nlohmann::json value) const;
  // Resolves with a value given as JSON text, for values already encoded.
  void resolve_json_text(std::string json_text) const;
  // Resolves with bytes; the page receives a Uint8Array.
  void resolve_bytes(std::vector<std::uint8_t> bytes) const;
  void reject(std::string error) const;

 private:
  friend struct detail::AppCore;
  explicit Reply(std::shared_ptr<detail::ReplyChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<detail::ReplyChannel> channel_;
};

// One command call from a page, as the bridge hands it over.
struct PageCall {
  std::string command;
  Payload payload;
  // Named values sent beside a bytes payload (a JSON object; empty for a JSON payload).
  nlohmann::json headers;
  App app;
  Webview webview;
  std::string window_label;
  std::string webview_label;
  CallerOrigin origin;
  Reply reply;
  std::vector<AccessEntry> access;  // the grants that allowed the call
};

enum class RunEvent { ready, exit };

// A plug-in: named hooks the application calls. Commands named "plugin:<name>|<cmd>" are routed
// to the plug-in called <name>, which gets the call with `command` set to <cmd>.
struct Plugin {
  std::string name;
  // Runs once, on the main thread, while the application is built; a failure stops the build.
  std::function<Result<void>(App& app, const nlohmann::json& config)> setup;
  std::function<void(App& app, RunEvent event)> on_event;
  // Returns false when the command is not the plug-in's own.
  std::function<bool(PageCall& call)> on_command;
  std::vector<std::string> init_scripts;
};

using MenuBuilder = std::function<Result<Menu>(App& app)>;
using CommandHandler = std::function<bool(PageCall& call)>;
using SetupHook = std::function<Result<void>(App& app)>;

// Collects the application's hooks and plug-ins, then builds the application and runs its main
// loop on the calling thread, which becomes the main thread.
class Builder {
 public:
  Builder& menu(MenuBuilder builder);
  // A plug-in with the name of an earlier one replaces it.
  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Builds and runs. Returns only when building failed; otherwise the process ends with the
  // application's exit code once the loop has ended.
  Result<void> run(ApplicationContext context);

 private:
  MenuBuilder menu_;
  std::vector<Plugin> plugins_;
  CommandHandler invoke_handler_;
  SetupHook setup_;
};

// The scheme the page bridge sends calls that carry bytes through. It serves no pages.
inline constexpr std::string_view ipc_scheme = "tindra-ipc";

// The arguments the process was started with, the program as invoked first.
std::vector<std::string> process_arguments();

}  // namespace framework
