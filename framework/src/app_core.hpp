#pragma once

// The portable state behind App, Window, Webview and Reply. The backend owns the native part of
// each window and web view and calls back into this core from the main thread.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app.hpp"
#include "menus/menu_tree.hpp"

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
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_visible() const = 0;
  // Shows `menu` as the window's menu bar; null removes the bar.
  virtual Result<void> set_menu_bar(std::shared_ptr<MenuNode> menu) = 0;
  // Shows `menu` as a context menu at `at` (inner coordinates in physical pixels, or logical when
  // `logical`), or at the pointer.
  virtual Result<void> popup_menu(std::shared_ptr<MenuNode> menu,
                                  std::optional<PhysicalPosition> at, bool logical) = 0;
};

// The backend's part of a web view. Main thread only.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  // The address of the page shown now, as the engine reports it.
  virtual std::string url() const = 0;
};

// One answer to a page: a value (JSON text or bytes) or an error text.
struct Answer {
  bool ok = true;
  std::string text;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// The backend's end of one page call or event pull: it carries exactly one answer back to the
// document that sent it. Main thread only.
class ReplyTransport {
 public:
  virtual ~ReplyTransport() = default;
  virtual void send(Answer answer) = 0;
};

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  std::unique_ptr<NativeWindow> native;  // main thread; null once the window is gone
  std::mutex handlers_mutex;
  std::vector<WindowEventHandler> handlers;
};

struct WebviewCore {
  std::string label;
  std::string window_label;
  std::weak_ptr<AppCore> app;
  std::unique_ptr<NativeWebview> native;  // main thread; null once the web view is gone
  ResourceTable resources;

  // Page events the current page listens for, by listener id. Main thread only; cleared when
  // the page changes.
  std::map<std::uint64_t, std::string> listeners;

  // Messages for the page (events, channel messages) wait here until the page's bridge asks for
  // them; everything queued by then goes in one answer.
  std::mutex outbox_mutex;
  std::vector<std::string> outbox;
  std::shared_ptr<ReplyTransport> pull;  // main thread
  // Channel messages too large or too binary to ride along, until the page fetches them.
  std::map<std::uint64_t, Answer> mailbox;
  std::uint64_t next_mail = 1;
};

struct ReplyChannel {
  std::shared_ptr<ReplyTransport> transport;
  std::atomic<bool> sent{false};

  void send(Answer answer);
  ~ReplyChannel();
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  ApplicationContext context;
  AppFolders folders;
  std::unique_ptr<Runtime> runtime;
  std::optional<Menu> menu;
  // The menu bar of every window (main thread): the builder's menu until a page sets another.
  std::shared_ptr<MenuNode> app_menu;
  std::vector<Plugin> plugins;
  CommandHandler invoke_handler;
  SetupHook setup;
  std::string invoke_key;
  std::atomic<int> exit_code{0};

  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<WebviewCore>, std::less<>> webviews;

  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;

  // How many pages listen for each event, so that an event nobody listens for costs nothing.
  std::mutex page_listeners_mutex;
  std::map<std::string, std::size_t, std::less<>> page_listener_counts;

  App handle() { return App(shared_from_this()); }
  // The state behind handles that plug-ins receive.
  static std::shared_ptr<AppCore> of(const App& app) { return app.core_; }
  static Window window_handle(std::shared_ptr<WindowCore> core) { return Window(std::move(core)); }
  static Webview webview_handle(std::shared_ptr<WebviewCore> core) {
    return Webview(std::move(core));
  }

  // Main thread: one message from the bridge's private world, with the means to answer it.
  void on_page_message(const std::shared_ptr<WebviewCore>& webview, std::string_view message,
                       std::shared_ptr<ReplyTransport> transport);
  // Main thread: one call through the IPC scheme. `origin` is the Origin the engine sent with it.
  void on_binary_call(const std::shared_ptr<WebviewCore>& webview, std::string_view origin,
                      std::vector<std::uint8_t> body, std::shared_ptr<ReplyTransport> transport);
  // Main thread: the page in `webview` changed, so its listeners, resources and queued messages
  // are gone.
  void on_page_changed(WebviewCore& webview);
  // Main thread: a page starts or stops listening.
  void add_page_listener(WebviewCore& webview, std::uint64_t id, std::string event);
  void remove_page_listener(WebviewCore& webview, std::uint64_t id);
  // Any thread: whether a page listens for `event`.
  bool has_listeners(std::string_view event);
  void on_window_event(WindowCore& window, const WindowEvent& event);
  void on_window_destroyed(const std::string& label);
  // Main thread: delivers a page event to the listening pages of every web view, or only of the
  // web views whose label or window label is `target`.
  void deliver_event(std::string_view event, const std::string& payload_json,
                     std::optional<std::string_view> target = std::nullopt);
  // The scripts every web view runs before its own, in order, all in the page's world.
  std::vector<InitScript> framework_scripts() const;
  // The script of the bridge's private world.
  std::string private_world_script() const;

 private:
  void handle_call(const std::shared_ptr<WebviewCore>& webview, std::string_view url,
                   std::string_view body, std::optional<std::vector<std::uint8_t>> bytes,
                   std::shared_ptr<ReplyTransport> transport);
  bool route(PageCall& call);
  bool handle_event_command(PageCall& call, std::string_view command, WebviewCore& webview);
  bool handle_channel_command(PageCall& call, std::string_view command, WebviewCore& webview);
};

// Queues one message (JSON text) for the page of `webview` and answers a waiting pull. Any
// thread.
void post_to_page(const std::shared_ptr<WebviewCore>& webview, std::string message);

}  // namespace framework::detail
