/*
 * Creates and drives top-level GTK windows. Each window holds a vertical box with an optional menu
 * bar above an overlay. The window's own web view fills the overlay, and child web views float on
 * it at their placements. GtkWebviewWindow converts between the API's physical pixels and GTK's
 * logical pixels using the window's integer scale factor. It turns GTK signals into window events
 * for the core through emit, and it remembers state GTK does not report back, such as the maximize
 * and minimize flags and the last geometry. create_window builds the web view before the window
 * and gives both to their cores only when both succeed.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "../backend.hpp"
#include "framework/text.hpp"
#include "gobject_ptr.hpp"
#include "menu_widgets.hpp"
#include "monitors.hpp"
#include "scale.hpp"
#include "webview.hpp"

namespace framework::backend {
namespace {

using detail::AppCore;
using detail::WindowCore;
using gtk::GObjectPtr;
using gtk::to_logical;
using gtk::to_physical;
using gtk::to_physical_length;

// A pixbuf holding its own copy of `rgba`, or null when the pixels do not fill the size.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height) {
  // Each side is limited to 32768 pixels, and the buffer must hold exactly 4 bytes per pixel. So
  // 4ull*width*height cannot overflow and width*4 fits the int rowstride; a 2x2 icon, for example,
  // needs exactly 16 bytes.
  constexpr std::uint32_t largest = 1 << 15;
  if (width == 0 || height == 0 || width > largest || height > largest ||
      rgba.size() != 4ull * width * height)
    return {};
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to the bytes, so dropping
  // this one leaves the image intact.
  GBytes* pixels = g_bytes_new(rgba.data(), rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(width * 4)));
  g_bytes_unref(pixels);
  return pixbuf;
}

class GtkWebviewWindow final : public detail::NativeWindow {
 public:
  GtkWebviewWindow(AppCore& app, std::weak_ptr<WindowCore> core)
      : app_(app), core_(std::move(core)) {}

  ~GtkWebviewWindow() override {
    // A window GTK has already destroyed is left alone. Otherwise the handlers are cut first, so
    // destroying the window here sends no events into a half-destroyed object.
    if (window_ && !destroyed_) {
      g_signal_handlers_disconnect_by_data(window_.get(), this);
      if (overlay_) g_signal_handlers_disconnect_by_data(overlay_, this);
      gtk_widget_destroy(window_.get());
    }
  }

  // Builds the window, around `view` when there is one; the caller keeps `view` alive for as long
  // as the window.
  Result<void> build(const WindowSettings& s, GtkWidget* view) {
    // The maximize, minimize and keep-above flags are stored here because GTK has no getter that
    // reports them back.
    view_ = view;
    maximizable_ = s.maximizable;
    minimizable_ = s.minimizable;
    always_on_top_ = s.always_on_top;
    // GTK owns toplevels until they are destroyed; the reference kept here lets late calls find
    // a destroyed window instead of freed memory.
    window_ = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* w = window();
    gtk_window_set_title(w, s.title.c_str());
    // Fractional sizes are rounded to the nearest logical pixel, so 800.6 becomes 801.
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
    // The dark preference is written to the default GtkSettings, so it affects every window of the
    // process, not only this one.
    if (s.theme) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   *s.theme == Theme::dark, nullptr);
    }
    if (s.transparent) {
      // An RGBA visual is used only when the screen offers one, and app-paintable stops GTK from
      // painting the window background over the transparent area.
      GdkScreen* screen = gtk_widget_get_screen(window_.get());
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(window_.get(), visual);
      gtk_widget_set_app_paintable(window_.get(), TRUE);
    }
    if (s.parent) {
      // The window list is locked only for the lookup. A parent whose native window is already
      // gone is reported as not found.
      std::scoped_lock lock(app_.windows_mutex);
      auto it = app_.windows.find(*s.parent);
      if (it == app_.windows.end() || !it->second->native)
        return fail(framework::format("parent window \"{}\" not found", *s.parent));
      auto* parent = static_cast<GtkWebviewWindow*>(it->second->native.get());
      gtk_window_set_transient_for(w, parent->window());
    }
    if (const auto& icon = app_.context.default_window_icon) {
      // A default icon whose pixels do not fill its size is skipped rather than failing the build.
      if (auto pixbuf = pixbuf_from_rgba(icon->rgba, icon->width, icon->height))
        gtk_window_set_icon(w, pixbuf.get());
    }

    // The window's own web view fills an overlay, over which child web views are placed; the
    // menu bar goes above the overlay.
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    overlay_ = gtk_overlay_new();
    if (view_) gtk_container_add(GTK_CONTAINER(overlay_), view_);
    gtk_box_pack_start(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
    // box_ has to exist before the menu bar is set, because set_menu_bar hands the box to the menu
    // bar.
    if (app_.app_menu) (void)set_menu_bar(app_.app_menu);
    gtk_container_add(GTK_CONTAINER(window_.get()), box_);
    // Only the box and its children are shown here; the window itself is shown further down, and
    // only if the settings ask for it.
    gtk_widget_show_all(box_);
    if (view_) gtk_widget_grab_focus(view_);

    // Every signal carries this object as its data, so the destructor can disconnect them all by
    // data.
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_.get(), "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    // Connecting after GTK's own handler ensures the GdkWindow exists when apply_functions runs.
    g_signal_connect_after(window_.get(), "realize", G_CALLBACK(on_realize), this);

    // Fullscreen and maximize are requested before showing, so the window can map directly in that
    // state.
    if (s.fullscreen) gtk_window_fullscreen(w);
    if (s.maximized) gtk_window_maximize(w);
    if (s.visible) gtk_widget_show(window_.get());
    return {};
  }

  // Places a child web view's widget over the window's content.
  void add_child(GtkWidget* view) {
    // The overlay positions the child through on_child_position, using the placement its web view
    // was given.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view);
    gtk_widget_show(view);
  }

  Result<void> center() override {
    GtkWindow* w = window();
    // A hidden window has no monitor or frame size yet, so it is only asked to centre itself when
    // it next maps.
    if (!gtk_widget_get_visible(window_.get())) {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER);
      return {};
    }
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_.get()));
    if (!monitor) return fail("the window is on no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    GdkRectangle frame = frame_extents();
    // The whole frame, decorations included, is centred in the monitor's work area: a 400-wide
    // frame in a 1920-wide area starting at x = 0 goes to x = 760.
    gtk_window_move(w, area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
    return {};
  }

  Result<void> set_outer_position(PhysicalPosition p) override {
    // Physical coordinates are divided by the scale, so (301, 100) at scale 2 moves the window to
    // (150, 50).
    gtk_window_move(window(), to_logical(p.x, scale()), to_logical(p.y, scale()));
    return {};
  }

  Result<void> set_inner_size(PhysicalSize size) override {
    // GTK refuses sizes below one pixel; the size limits clamp the rest. A window the user
    // cannot resize takes its default size, so that follows too.
    const int width = std::max(1, to_logical(size.width, scale()));
    // A physical height of 1 at scale 2 divides to 0 and is raised to 1; the width is handled the
    // same way.
    const int height = std::max(1, to_logical(size.height, scale()));
    gtk_window_set_default_size(window(), width, height);
    gtk_window_resize(window(), width, height);
    return {};
  }

  Result<void> set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(window());
    else
      gtk_window_unfullscreen(window());
    return {};
  }

  Result<void> maximize() override {
    gtk_window_maximize(window());
    return {};
  }

  Result<void> unmaximize() override {
    gtk_window_unmaximize(window());
    return {};
  }

  Result<void> minimize() override {
    gtk_window_iconify(window());
    return {};
  }

  Result<void> unminimize() override {
    gtk_window_deiconify(window());
    return {};
  }

  Result<void> show() override {
    gtk_widget_show(window_.get());
    return {};
  }

  Result<void> hide() override {
    gtk_widget_hide(window_.get());
    return {};
  }

  Result<void> set_focus() override {
    gtk_window_present(window());
    if (view_) gtk_widget_grab_focus(view_);
    return {};
  }

  Result<void> set_title(const std::string& title) override {
    gtk_window_set_title(window(), title.c_str());
    return {};
  }

  Result<void> set_resizable(bool resizable) override {
    // A window the user cannot resize takes its default size: it keeps the size it has now.
    int width = 0, height = 0;
    gtk_window_get_size(window(), &width, &height);
    gtk_window_set_default_size(window(), width, height);
    gtk_window_set_resizable(window(), resizable);
    // Whether the window is resizable also decides whether a custom function set offers resizing,
    // so the functions are applied again.
    apply_functions();
    return {};
  }

  Result<void> set_maximizable(bool maximizable) override {
    maximizable_ = maximizable;
    apply_functions();
    return {};
  }

  Result<void> set_minimizable(bool minimizable) override {
    minimizable_ = minimizable;
    apply_functions();
    return {};
  }

  Result<void> set_closable(bool closable) override {
    // GTK sets the window manager's functions itself when this changes; ours go on top.
    gtk_window_set_deletable(window(), closable);
    // apply_functions reads the new deletable flag when it decides whether to offer closing.
    apply_functions();
    return {};
  }

  Result<void> set_always_on_top(bool on_top) override {
    always_on_top_ = on_top;
    gtk_window_set_keep_above(window(), on_top);
    return {};
  }

  Result<void> set_icon(const RgbaImage& icon) override {
    auto pixbuf = pixbuf_from_rgba(icon.rgba, icon.width, icon.height);
    if (!pixbuf)
      return fail(framework::format("the image ({}x{}, {} bytes) is not a usable icon", icon.width,
                                    icon.height, icon.rgba.size()));
    gtk_window_set_icon(window(), pixbuf.get());
    return {};
  }

  Result<void> start_dragging() override {
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    // An unrealized or hidden window has no surface against which to read the pointer's buttons.
    if (!gdk_window || !gtk_widget_get_visible(window_.get()))
      return fail("the window is not shown");
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_.get())));
    if (!pointer) return fail("there is no pointer");
    GdkModifierType buttons = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, gdk_window, nullptr, &buttons);
    int button = 0;
    // The lowest-numbered held button is the one the move follows.
    if (buttons & GDK_BUTTON1_MASK)
      button = 1;
    else if (buttons & GDK_BUTTON2_MASK)
      button = 2;
    else if (buttons & GDK_BUTTON3_MASK)
      button = 3;
    // Without a held button the window manager would have nothing to end the move with.
    if (button == 0) return fail("no pointer button is pressed; start a drag from a press");
    int x = 0, y = 0;
    // The move starts at the pointer's screen position in logical pixels.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window(), button, x, y, GDK_CURRENT_TIME);
    return {};
  }

  Result<void> close() override {
    gtk_window_close(window());
    return {};
  }

  Result<void> destroy() override {
    // on_destroy has already set destroyed_ when GTK destroys the window, so a second destroy is
    // skipped.
    if (!destroyed_) gtk_widget_destroy(window_.get());
    return {};
  }

  Result<void> set_menu_bar(std::shared_ptr<detail::MenuNode> menu) override {
    menu_bar_.set(app_.handle(), window(), GTK_BOX(box_), std::move(menu));
    return {};
  }

  Result<void> popup_menu(std::shared_ptr<detail::MenuNode> menu,
                          std::optional<PhysicalPosition> at, bool logical) override {
    std::optional<GdkPoint> point;
    if (at) {
      // A logical point is used as it is. A physical one is divided by the scale, so (200, 80) at
      // scale 2 opens the menu at (100, 40).
      const int scale_factor = logical ? 1 : scale();
      point = GdkPoint{to_logical(at->x, scale_factor), to_logical(at->y, scale_factor)};
    }
    return gtk::popup_menu(app_.handle(), std::move(menu), window(), point);
  }

  // These read the state from the last window-state-event, so they stay false until GTK sends one.
  bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  bool is_maximized() const override { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
  bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
  bool is_visible() const override { return gtk_widget_get_visible(window_.get()); }
  bool is_focused() const override { return gtk_window_is_active(window()); }
  bool is_decorated() const override { return gtk_window_get_decorated(window()); }
  bool is_resizable() const override { return gtk_window_get_resizable(window()); }
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override { return gtk_window_get_deletable(window()); }
  bool is_enabled() const override { return gtk_widget_is_sensitive(window_.get()); }
  bool is_always_on_top() const override { return always_on_top_; }
  bool is_destroyed() const override { return destroyed_; }

  std::string title() const override {
    const char* title = gtk_window_get_title(window());
    return title ? title : "";
  }

  Theme theme() const override {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(window_.get()));
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    std::string theme_name = name ? name : "";
    g_free(name);
    // Lowercasing first lets a name such as "Adwaita-Dark" match as well.
    for (char& c : theme_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Dark variants of GTK themes are named like "Adwaita-dark" or "Adwaita:dark".
    const bool dark_theme =
        theme_name.ends_with("-dark") || theme_name.ends_with(":dark") || theme_name == "dark";
    // Either the explicit preference or a dark theme name makes the result dark; nothing else is
    // checked.
    return prefer_dark || dark_theme ? Theme::dark : Theme::light;
  }

  double scale_factor() const override { return scale(); }

  PhysicalPosition inner_position() const override {
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    int x = 0, y = 0;
    // A shown window reports the screen origin of its client area; a hidden one falls back to the
    // position GTK last requested.
    if (gdk_window && gtk_widget_get_visible(window_.get()))
      gdk_window_get_origin(gdk_window, &x, &y);
    else
      gtk_window_get_position(window(), &x, &y);
    return {to_physical(x, scale()), to_physical(y, scale())};
  }

  PhysicalPosition outer_position() const override {
    GdkRectangle frame = frame_extents();
    return {to_physical(frame.x, scale()), to_physical(frame.y, scale())};
  }

  PhysicalSize inner_size() const override {
    int width = 0, height = 0;
    // gtk_window_get_size gives the client area without decorations, in logical pixels.
    gtk_window_get_size(window(), &width, &height);
    return {to_physical_length(width, scale()), to_physical_length(height, scale())};
  }

  PhysicalSize outer_size() const override {
    GdkRectangle frame = frame_extents();
    return {to_physical_length(frame.width, scale()), to_physical_length(frame.height, scale())};
  }

  std::vector<detail::Monitor> available_monitors() const override {
    return gtk::display_monitors(gtk_widget_get_display(window_.get()));
  }

  std::optional<detail::Monitor> current_monitor() const override {
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    // A realized window is matched to its monitor by GDK; before that, the monitor is looked up
    // from the outer position.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get())) {
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window))
        return gtk::describe_monitor(monitor);
    }
    return gtk::monitor_at(display, outer_position());
  }

  std::optional<detail::Monitor> primary_monitor() const override {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(window_.get()));
    if (!monitor) return std::nullopt;
    return gtk::describe_monitor(monitor);
  }

  std::optional<detail::Monitor> monitor_from_point(PhysicalPosition point) const override {
    return gtk::monitor_at(gtk_widget_get_display(window_.get()), point);
  }

  Result<PhysicalPosition> cursor_position() const override {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_.get())));
    if (!pointer) return fail("there is no pointer");
    int x = 0, y = 0;
    // The position is on the whole screen, not relative to this window.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return PhysicalPosition{to_physical(x, scale()), to_physical(y, scale())};
  }

 private:
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  int scale() const { return gtk_widget_get_scale_factor(window_.get()); }

  GdkRectangle frame_extents() const {
    // A hidden or unrealized window has no frame to measure, so GTK's window position and client
    // size are used instead, without decorations.
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
        gdk_window && gtk_widget_get_visible(window_.get())) {
      gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
      gtk_window_get_position(window(), &frame.x, &frame.y);
      gtk_window_get_size(window(), &frame.width, &frame.height);
    }
    return frame;
  }

  void apply_size_limits(const WindowSettings& s) {
    GdkGeometry geometry{};
    int hints = 0;
    // A missing minimum side becomes 0, so setting only min_width still leaves the height free.
    if (s.min_width || s.min_height) {
      geometry.min_width = static_cast<int>(std::lround(s.min_width.value_or(0)));
      geometry.min_height = static_cast<int>(std::lround(s.min_height.value_or(0)));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      // A missing maximum side gets the largest short, 32767, which lies far beyond any screen.
      constexpr int unlimited = std::numeric_limits<short>::max();
      geometry.max_width = s.max_width ? static_cast<int>(std::lround(*s.max_width)) : unlimited;
      geometry.max_height = s.max_height ? static_cast<int>(std::lround(*s.max_height)) : unlimited;
      hints |= GDK_HINT_MAX_SIZE;
    }
    // With no limit set, no hints are sent and GTK's defaults stay in place.
    if (hints) {
      gtk_window_set_geometry_hints(window(), nullptr, &geometry,
                                    static_cast<GdkWindowHints>(hints));
    }
  }

  // Tells the window manager which of its buttons and actions the window offers. GTK manages
  // this for the close button alone; until maximizing or minimizing is taken away the window
  // keeps GTK's own hints, which a window manager may react to even when they say the same.
  void apply_functions() {
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    if (!gdk_window) return;  // applied when the window is realized
    // While both actions are allowed and nothing has changed yet, GTK's hints are left alone. Once
    // they have changed, the full set is written on every call, even when it returns to all
    // functions.
    if (maximizable_ && minimizable_ && !functions_changed_) return;
    functions_changed_ = true;
    const bool closable = gtk_window_get_deletable(window());
    int functions = 0;
    if (maximizable_ && minimizable_) {
      // GDK_FUNC_ALL combined with other flags means every function except those, so ALL | CLOSE
      // offers everything but closing.
      functions = closable ? GDK_FUNC_ALL : GDK_FUNC_ALL | GDK_FUNC_CLOSE;
    } else {
      // Maximizing or minimizing has been taken away, so the set is built up from nothing: moving
      // always, then each action the window still allows.
      functions = GDK_FUNC_MOVE;
      if (gtk_window_get_resizable(window())) functions |= GDK_FUNC_RESIZE;
      if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
      if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
      if (closable) functions |= GDK_FUNC_CLOSE;
    }
    gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
  }

  void emit(const WindowEvent& event) {
    // Events for a window whose core is gone are dropped.
    if (auto core = core_.lock()) app_.on_window_event(*core, event);
  }

  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation,
                                    gpointer) {
    gtk::GtkWebview* child = gtk::GtkWebview::from_widget(widget);
    // Returning FALSE leaves other widgets, and a web view without a placement, to the overlay's
    // default positioning.
    if (!child || !child->placement()) return FALSE;
    *allocation = *child->placement();
    return TRUE;
  }

  static void on_realize(GtkWidget*, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->apply_functions();
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    // Both values are read from GTK rather than from the event, so they are in physical pixels
    // like the rest of the API, and the position includes decorations.
    const PhysicalPosition position = self->outer_position();
    const PhysicalSize size = self->inner_size();
    // Until the window first has the focus, it is still being placed: by the program as it
    // starts, then by the window manager, which may reparent and move it more than once after it
    // is mapped. None of that is a change the user made.
    if (!self->settled_) {
      self->last_position_ = position;
      self->last_size_ = size;
      return FALSE;
    }
    // Position and size are compared separately, so a move from (100, 100) to (120, 100) emits one
    // moved event and no resized event.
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
    // The whole new state replaces the old one, so each flag reflects only the latest event.
    static_cast<GtkWebviewWindow*>(self_ptr)->state_ = event->new_window_state;
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    static_cast<GtkWebviewWindow*>(self_ptr)->emit({.kind = WindowEventKind::close_requested});
    return FALSE;  // nothing prevents closing
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    // destroyed_ is set before the event goes out, so handlers of the event already see the window
    // as destroyed and destroy() does nothing.
    self->destroyed_ = true;
    self->emit({.kind = WindowEventKind::destroyed});
    // The native part goes once GTK has finished destroying the widget.
    post([core = self->core_] {
      // Only a weak reference is captured, so the task does nothing if the core is gone by then.
      // Resetting native deletes this GtkWebviewWindow, which is why that happens in a posted task
      // and not inside the destroy handler.
      auto window = core.lock();
      if (!window) return;
      window->native.reset();
      if (auto app = window->app.lock()) app->on_window_destroyed(window->label);
    });
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
    // The first focus marks the window as settled, and configure events are reported from then on.
    static_cast<GtkWebviewWindow*>(self_ptr)->settled_ = true;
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
    // The scale is read after it has changed, so the event carries the new integer factor.
    self->emit({.kind = WindowEventKind::scale_factor_changed,
                .scale_factor = static_cast<double>(self->scale())});
  }

  AppCore& app_;
  std::weak_ptr<WindowCore> core_;
  GObjectPtr<GtkWidget> window_;
  GtkWidget* box_ = nullptr;      // the window's child: the menu bar above the overlay
  GtkWidget* overlay_ = nullptr;  // the box's child, holding the web views
  GtkWidget* view_ = nullptr;  // the window's own web view, if any; its owner outlives the window
  gtk::WindowMenuBar menu_bar_;
  // Set by on_destroy; the destructor, destroy() and create_child_webview all check it.
  bool destroyed_ = false;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool always_on_top_ = false;
  bool functions_changed_ = false;  // the window's functions are ours, not GTK's
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  bool settled_ = false;  // the window has had the focus once
  // The last reported geometry in physical pixels, empty until the first configure event.
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
};

}  // namespace

Result<void> create_window(AppCore& app, const std::shared_ptr<WindowCore>& window,
                           const std::shared_ptr<detail::WebviewCore>& webview,
                           const WindowSettings& settings, const std::vector<InitScript>& scripts) {
  // The web view is made first and is stored on its core only once the window around it is built.
  // If either step fails, both are destroyed here and neither core receives a native part.
  std::unique_ptr<gtk::GtkWebview> view;
  if (webview) {
    auto made = gtk::GtkWebview::create(app, webview, settings, scripts);
    if (!made) return fail(made.error());
    view = std::move(*made);
  }
  auto native = std::make_unique<GtkWebviewWindow>(app, window);
  // A window whose web view core is null is built without a view of its own.
  if (auto built = native->build(settings, view ? view->widget() : nullptr); !built)
    return fail(built.error());
  if (webview) webview->native = std::move(view);
  window->native = std::move(native);
  return {};
}

Result<void> create_child_webview(AppCore& app, WindowCore& window,
                                  const std::shared_ptr<detail::WebviewCore>& webview,
                                  const WindowSettings& settings,
                                  const std::vector<InitScript>& scripts, PhysicalPosition position,
                                  PhysicalSize size) {
  // dynamic_cast rejects a host that is not a GTK window, and a destroyed host is refused before
  // any view is built.
  auto* host = dynamic_cast<GtkWebviewWindow*>(window.native.get());
  if (!host || host->is_destroyed())
    return fail(framework::format("window \"{}\" is closed", window.label));
  auto view = gtk::GtkWebview::create(app, webview, settings, scripts);
  if (!view) return fail(view.error());
  (*view)->place_as_child(position, size);
  // The placement was set just before this, so the overlay finds it on its first layout of the
  // child.
  host->add_child((*view)->widget());
  webview->native = std::move(*view);
  return {};
}

}  // namespace framework::backend
