#pragma once

// The portable state behind App, Window, Webview and Reply. The backend owns the native part of
// each window and web view and calls back into this core from the main thread.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "color.hpp"
#include "framework/app.hpp"
#include "framework/image.hpp"
#include "menus/menu_tree.hpp"

namespace framework::detail {

// One display attached to the system, in physical pixels.
struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1;
  // The part that windows may use: the monitor less panels and docks.
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
};

// The backend's part of a window. Positions and sizes are physical pixels; "outer" includes the
// window manager's frame, "inner" is the client area. Operations ask the window system and
// return at once: queries report what the window system has confirmed so far, so a query right
// after an operation may still see the old state. Main thread only.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual Result<void> center() = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_resizable(bool resizable) = 0;
  virtual Result<void> set_maximizable(bool maximizable) = 0;
  virtual Result<void> set_minimizable(bool minimizable) = 0;
  virtual Result<void> set_closable(bool closable) = 0;
  virtual Result<void> set_always_on_top(bool on_top) = 0;
  virtual Result<void> set_icon(const RgbaImage& icon) = 0;
  // Starts moving the window with the pointer, as a press on its title bar would; the move ends
  // when the pointer's button is released.
  virtual Result<void> start_dragging() = 0;
  // Asks the window to close, as the user's close button does.
  virtual Result<void> close() = 0;
  // Destroys the window at once. Call it outside the window's own signal handlers.
  virtual Result<void> destroy() = 0;

  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  // Whether the window is gone from the window system, while its native part still exists.
  virtual bool is_destroyed() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual double scale_factor() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;

  // The displays, as seen from this window's screen.
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The monitor that holds `point`, if any.
  virtual std::optional<Monitor> monitor_from_point(PhysicalPosition point) const = 0;
  // The pointer's position on the screen.
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  // Shows `menu` as the window's menu bar; null removes the bar.
  virtual Result<void> set_menu_bar(std::shared_ptr<MenuNode> menu) = 0;
  // Shows `menu` as a context menu at `at` (inner coordinates in physical pixels, or logical when
  // `logical`), or at the pointer.
  virtual Result<void> popup_menu(std::shared_ptr<MenuNode> menu,
                                  std::optional<PhysicalPosition> at, bool logical) = 0;
};

// The backend's part of a web view. A window's own web view fills the window's web-view area
// (below a menu bar); child web views sit over it where they are placed. Positions are relative
// to that area, in physical pixels. Main thread only.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  // The address of the page shown now, as the engine reports it.
  virtual std::string url() const = 0;
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;
  virtual double scale_factor() const = 0;
  // Child web views only; a window's own web view follows its window.
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_size(PhysicalSize size) = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_zoom(double factor) = 0;
  // Nothing restores the engine's default background.
  virtual Result<void> set_background_color(std::optional<Rgba> color) = 0;
  // Shows the print dialog and returns while it is open; printing starts when the user confirms.
  virtual Result<void> print() = 0;
  // Clears everything websites stored (cookies, caches, storage) in this web view's data store,
  // then calls `done` on the main thread.
  virtual void clear_browsing_data(std::function<void(Result<void>)> done) = 0;
  virtual Result<void> toggle_devtools() = 0;
};

// One answer to a page: a value (JSON text or bytes) or an error text.
struct Answer {
  bool ok = true;
  std::string text;
  std::optional<std::vector<std::uint8_t>> bytes;
  // `text` is already what the transport sends, made by its prepare().
  bool prepared = false;
};

// The backend's end of one page call or event pull: it carries exactly one answer back to the
// document that sent it. Main thread only, but for prepare().
class ReplyTransport {
 public:
  virtual ~ReplyTransport() = default;
  // Encodes an answer on the thread that gives it, so that large answers cost the main thread
  // nothing but their hand-over. Any thread; touches nothing of the engine.
  virtual void prepare(Answer&) const {}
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

  // Main thread. Builds a window from `settings` with a web view of the same label showing
  // `settings.url`, or without any web view when `with_webview` is false. The web view runs the
  // framework's scripts, then `init_scripts`.
  Result<std::shared_ptr<WindowCore>> create_window(const WindowSettings& settings,
                                                    bool with_webview,
                                                    std::vector<InitScript> init_scripts);
  // Main thread. Places a new web view labelled `label` in `window` at `position` with `size`
  // (physical pixels), showing `settings.url` with the web-view options of `settings`.
  Result<std::shared_ptr<WebviewCore>> create_child_webview(
      const std::shared_ptr<WindowCore>& window, const std::string& label,
      const WindowSettings& settings, PhysicalPosition position, PhysicalSize size);
  // Main thread. The window or web view labelled `label` while its window exists.
  std::shared_ptr<WindowCore> find_window(std::string_view label);
  std::shared_ptr<WebviewCore> find_webview(std::string_view label);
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
  // The scripts `webview` runs before its own, in order, all in the page's world: its labels,
  // the bridge, the plug-ins' scripts and the page API.
  std::vector<InitScript> framework_scripts(const WebviewCore& webview) const;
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

// Window and web-view labels: letters, digits and "-", "/", ":", "_", at least one.
Result<void> check_label(std::string_view label);

// Queues one message (JSON text) for the page of `webview` and answers a waiting pull. Any
// thread.
void post_to_page(const std::shared_ptr<WebviewCore>& webview, std::string message);

}  // namespace framework::detail
