#pragma once

// The portable state behind App, Window and Reply. The backend owns the native part of each
// window and calls back into this core from the main thread.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app.hpp"
#include "framework/reply.hpp"

namespace framework::detail {

// The backend's part of a window. Main thread only.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual Result<void> center() = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  // The address of the page shown now, as the engine reports it.
  virtual std::string url() const = 0;
  // Hands one JSON message (a reply or an event) to the page's bridge.
  virtual void deliver_to_page(const std::string& message) = 0;
};

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  std::unique_ptr<NativeWindow> native;  // main thread; null once the window is gone
  std::mutex handlers_mutex;
  std::vector<WindowEventHandler> handlers;
  // Page events the current page listens for, by listener id. Main thread only; cleared when
  // the page changes.
  std::map<std::uint64_t, std::string> listeners;
};

struct ReplyChannel {
  std::weak_ptr<WindowCore> window;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  std::atomic<bool> sent{false};

  void send(const EncodedReply& reply);
  ~ReplyChannel();
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  ApplicationContext context;
  AppFolders folders;
  std::unique_ptr<Runtime> runtime;
  std::optional<Menu> menu;
  std::vector<Plugin> plugins;
  CommandHandler invoke_handler;
  SetupHook setup;
  std::string invoke_key;
  std::atomic<int> exit_code{0};

  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;

  // How many pages listen for each event, so that an event nobody listens for costs nothing.
  std::mutex page_listeners_mutex;
  std::map<std::string, std::size_t, std::less<>> page_listener_counts;

  App handle() { return App(shared_from_this()); }
  static Window window_handle(std::shared_ptr<WindowCore> core) { return Window(std::move(core)); }
  static Reply reply_handle(std::shared_ptr<ReplyChannel> channel) {
    return Reply(std::move(channel));
  }

  // Main thread: one message posted by a page's bridge.
  void on_page_message(const std::shared_ptr<WindowCore>& window, std::string_view message);
  // Main thread: the page in `window` changed, so its listeners are gone.
  void on_page_changed(WindowCore& window);
  // Main thread: a page of `window` starts or stops listening.
  void add_page_listener(WindowCore& window, std::uint64_t id, std::string event);
  void remove_page_listener(WindowCore& window, std::uint64_t id);
  // Any thread: whether a page listens for `event`.
  bool has_listeners(std::string_view event);
  void on_window_event(WindowCore& window, const WindowEvent& event);
  void on_window_destroyed(const std::string& label);
  // Main thread: delivers a page event to the listening pages of every window, or only of the
  // window labelled `target`.
  void deliver_event(std::string_view event, const std::string& payload_json,
                     std::optional<std::string_view> target = std::nullopt);
  // The scripts every web view runs before its own, in order.
  std::vector<InitScript> framework_scripts() const;

 private:
  bool route(PageCall& call);
  bool handle_event_command(PageCall& call, std::string_view command,
                            const std::shared_ptr<WindowCore>& window);
};

}  // namespace framework::detail
