#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <limits>

#include "../backend.hpp"
#include "framework/text.hpp"
#include "gobject_ptr.hpp"
#include "menu_widgets.hpp"
#include "webview.hpp"

namespace framework::backend {
namespace {

using detail::AppCore;
using detail::WindowCore;
using gtk::GObjectPtr;

std::int32_t to_physical(int logical, int scale) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(logical) * scale);
}

int to_logical(std::int64_t physical, int scale) {
  const std::int64_t value = physical / (scale > 0 ? scale : 1);
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

class GtkWebviewWindow final : public detail::NativeWindow {
 public:
  GtkWebviewWindow(AppCore& app, std::weak_ptr<WindowCore> core)
      : app_(app), core_(std::move(core)) {}

  ~GtkWebviewWindow() override {
    if (window_ && !destroyed_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
  }

  // Builds the window around `view`, which the caller keeps alive for as long as the window.
  Result<void> build(const WindowSettings& s, GtkWidget* view) {
    view_ = view;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, s.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(std::lround(s.width)),
                                static_cast<int>(std::lround(s.height)));
    gtk_window_set_resizable(w, s.resizable);
    apply_size_limits(s);
    gtk_window_set_decorated(w, s.decorations);
    gtk_window_set_deletable(w, s.closable);
    gtk_window_set_keep_above(w, s.always_on_top);
    gtk_window_set_keep_below(w, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, s.skip_taskbar);
    gtk_window_set_focus_on_map(w, s.focus);
    if (s.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (s.theme) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   *s.theme == Theme::dark, nullptr);
    }
    if (s.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window_);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(window_, visual);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
    if (s.parent) {
      std::scoped_lock lock(app_.windows_mutex);
      auto it = app_.windows.find(*s.parent);
      if (it == app_.windows.end() || !it->second->native)
        return fail(framework::format("parent window \"{}\" not found", *s.parent));
      auto* parent = static_cast<GtkWebviewWindow*>(it->second->native.get());
      gtk_window_set_transient_for(w, GTK_WINDOW(parent->window_));
    }
    if (const auto& icon = app_.context.default_window_icon;
        icon && icon->rgba.size() >= 4ull * icon->width * icon->height) {
      GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
          pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
          static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(pixels);
    }

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box_), view_, TRUE, TRUE, 0);
    if (app_.app_menu) (void)set_menu_bar(app_.app_menu);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_widget_show_all(box_);
    gtk_widget_grab_focus(view_);

    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);

    if (s.fullscreen) gtk_window_fullscreen(w);
    if (s.maximized) gtk_window_maximize(w);
    if (s.visible) gtk_widget_show(window_);
    return {};
  }

  Result<void> center() override {
    GtkWindow* w = GTK_WINDOW(window_);
    if (!gtk_widget_get_visible(window_)) {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER);
      return {};
    }
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
    if (!monitor) return fail("the window is on no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    GdkRectangle frame = frame_extents();
    gtk_window_move(w, area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
    return {};
  }

  Result<void> set_outer_position(PhysicalPosition p) override {
    const int scale = gtk_widget_get_scale_factor(window_);
    gtk_window_move(GTK_WINDOW(window_), to_logical(p.x, scale), to_logical(p.y, scale));
    return {};
  }

  Result<void> set_inner_size(PhysicalSize size) override {
    const int scale = gtk_widget_get_scale_factor(window_);
    // GTK refuses sizes below one pixel; the size limits clamp the rest.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, to_logical(size.width, scale)),
                      std::max(1, to_logical(size.height, scale)));
    return {};
  }

  Result<void> set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(window_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    return {};
  }

  Result<void> maximize() override {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  }

  Result<void> unminimize() override {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }

  Result<void> show() override {
    gtk_widget_show(window_);
    return {};
  }

  Result<void> hide() override {
    gtk_widget_hide(window_);
    return {};
  }

  Result<void> set_focus() override {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(view_);
    return {};
  }

  Result<void> set_menu_bar(std::shared_ptr<detail::MenuNode> menu) override {
    menu_bar_.set(app_.handle(), GTK_WINDOW(window_), GTK_BOX(box_), std::move(menu));
    return {};
  }

  Result<void> popup_menu(std::shared_ptr<detail::MenuNode> menu,
                          std::optional<PhysicalPosition> at, bool logical) override {
    std::optional<GdkPoint> point;
    if (at) {
      const int scale = logical ? 1 : gtk_widget_get_scale_factor(window_);
      point = GdkPoint{to_logical(at->x, scale), to_logical(at->y, scale)};
    }
    return gtk::popup_menu(app_.handle(), std::move(menu), GTK_WINDOW(window_), point);
  }

  bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  bool is_maximized() const override { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
  bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }

  PhysicalPosition outer_position() const {
    const int scale = gtk_widget_get_scale_factor(window_);
    GdkRectangle frame = frame_extents();
    return {to_physical(frame.x, scale), to_physical(frame.y, scale)};
  }

  PhysicalSize inner_size() const {
    const int scale = gtk_widget_get_scale_factor(window_);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {static_cast<std::uint32_t>(to_physical(width, scale)),
            static_cast<std::uint32_t>(to_physical(height, scale))};
  }

 private:
  GdkRectangle frame_extents() const {
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_);
        gdk_window && gtk_widget_get_visible(window_)) {
      gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
      gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
    }
    return frame;
  }

  void apply_size_limits(const WindowSettings& s) {
    GdkGeometry geometry{};
    int hints = 0;
    if (s.min_width || s.min_height) {
      geometry.min_width = static_cast<int>(std::lround(s.min_width.value_or(0)));
      geometry.min_height = static_cast<int>(std::lround(s.min_height.value_or(0)));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      constexpr int unlimited = std::numeric_limits<short>::max();
      geometry.max_width = s.max_width ? static_cast<int>(std::lround(*s.max_width)) : unlimited;
      geometry.max_height = s.max_height ? static_cast<int>(std::lround(*s.max_height)) : unlimited;
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) {
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                    static_cast<GdkWindowHints>(hints));
    }
  }

  void emit(const WindowEvent& event) {
    if (auto core = core_.lock()) app_.on_window_event(*core, event);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    const PhysicalPosition position = self->outer_position();
    const PhysicalSize size = self->inner_size();
    // The first placement after the window appears is where it starts, not a change.
    if (!self->last_position_) {
      self->last_position_ = position;
      self->last_size_ = size;
      return FALSE;
    }
    if (!self->last_position_ || *self->last_position_ != position) {
      self->last_position_ = position;
      self->emit({.kind = WindowEventKind::moved, .position = position});
    }
    if (!self->last_size_ || *self->last_size_ != size) {
      self->last_size_ = size;
      self->emit({.kind = WindowEventKind::resized, .size = size});
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->state_ = event->new_window_state;
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->emit({.kind = WindowEventKind::close_requested});
    return FALSE;  // nothing prevents closing
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    self->destroyed_ = true;
    self->emit({.kind = WindowEventKind::destroyed});
    // The native part goes once GTK has finished destroying the widget.
    post([core = self->core_] {
      auto window = core.lock();
      if (!window) return;
      window->native.reset();
      if (auto app = window->app.lock()) app->on_window_destroyed(window->label);
    });
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->emit(
        {.kind = WindowEventKind::focused, .focused = true});
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->emit(
        {.kind = WindowEventKind::focused, .focused = false});
    return FALSE;
  }

  static void on_scale_factor(GObject*, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    self->emit({.kind = WindowEventKind::scale_factor_changed,
                .scale_factor = static_cast<double>(gtk_widget_get_scale_factor(self->window_))});
  }

  AppCore& app_;
  std::weak_ptr<WindowCore> core_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  GtkWidget* view_ = nullptr;    // the web view's widget; its owner outlives the window
  GtkWidget* box_ = nullptr;     // the window's child: the menu bar above the web view
  gtk::WindowMenuBar menu_bar_;
  bool destroyed_ = false;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
};

}  // namespace

Result<void> create_window(AppCore& app, const std::shared_ptr<WindowCore>& window,
                           const std::shared_ptr<detail::WebviewCore>& webview,
                           const WindowSettings& settings, const std::vector<InitScript>& scripts) {
  auto view = gtk::GtkWebview::create(app, webview, settings, scripts);
  if (!view) return fail(view.error());
  auto native = std::make_unique<GtkWebviewWindow>(app, window);
  if (auto built = native->build(settings, (*view)->widget()); !built) return fail(built.error());
  webview->native = std::move(*view);
  window->native = std::move(native);
  return {};
}

}  // namespace framework::backend
