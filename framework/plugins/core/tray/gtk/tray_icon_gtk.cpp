// The tray icon on GTK: a StatusNotifier item through Ayatana AppIndicator, and where the desktop
// has no StatusNotifier host an XEmbed status icon of our own, which the library asks for
// through its `fallback` hook and drops again once a host appears.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "../../../../src/gtk/gobject_ptr.hpp"
#include "../../../../src/gtk/menu_widgets.hpp"
#include "../native_tray_icon.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

using gtk::GObjectPtr;

// Declared ahead so TrayIndicator can point back at its owner.
class GtkTrayIcon;

// GObject instance of a subclass of AppIndicator. `parent` must stay first so the AppIndicator
// pointer the library passes to the hooks can be cast back to this struct.
struct TrayIndicator {
  AppIndicator parent;
  GtkTrayIcon* owner;          // null until the owner attaches, and after it detaches
  GtkStatusIcon* status_icon;  // while fallen back: the reference the library hands back
};

struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

GType tray_indicator_get_type();
GtkStatusIcon* on_fallback(AppIndicator* indicator);
void on_unfallback(AppIndicator* indicator, GtkStatusIcon* status_icon);

// Overrides the AppIndicator class slots, so the library calls on_fallback and on_unfallback
// instead of its own handling.
void tray_indicator_class_init(gpointer klass, gpointer) {
  auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
  indicator_class->fallback = on_fallback;
  indicator_class->unfallback = on_unfallback;
}

void tray_indicator_init(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<TrayIndicator*>(instance);
  self->owner = nullptr;
  self->status_icon = nullptr;
}

// Registered on the first call only; the function-local static makes later calls return the same
// type.
GType tray_indicator_get_type() {
  static const GType type = g_type_register_static_simple(
      app_indicator_get_type(), "KelvadoreTrayIndicator", sizeof(TrayIndicatorClass),
      tray_indicator_class_init, sizeof(TrayIndicator), tray_indicator_init, GTypeFlags{});
  return type;
}

// Makes an indicator id from the app identifier, with every non-alphanumeric character replaced by
// '_', plus a process-wide counter. For example, "com.example.app" gives "com_example_app_tray_1"
// for the first icon and "_tray_2" for the next.
std::string indicator_id(const App& app) {
  static std::atomic<unsigned> next{1};
  std::string id = app.context().configuration.identifier;
  for (char& c : id)
    if (!g_ascii_isalnum(c)) c = '_';
  return framework::format("{}_tray_{}", id, next++);
}

// Every setter stores its value before applying it, so adopt can replay the whole state onto a
// status icon the library creates later.
class GtkTrayIcon final : public NativeTrayIcon {
 public:
  GtkTrayIcon(App app, TrayIconSettings settings)
      : app_(std::move(app)), settings_(std::move(settings)) {}

  // The owner is cleared first, so a hook running during teardown no longer reaches this object.
  // The handlers on any status icon are disconnected, and the indicator is set passive before its
  // reference is dropped. The icon file is deleted last.
  ~GtkTrayIcon() override {
    if (indicator_) {
      indicator_.get()->owner = nullptr;
      if (indicator_.get()->status_icon) release(indicator_.get()->status_icon);
      app_indicator_set_status(&indicator_.get()->parent, APP_INDICATOR_STATUS_PASSIVE);
    }
    indicator_.reset();
    remove_icon_file();
  }

  // Must run once after construction, before any setter, since indicator() dereferences
  // indicator_. The owner is set before the status changes, so a fallback triggered from here
  // reaches adopt.
  void start() {
    const std::string id = indicator_id(app_);
    indicator_ = GObjectPtr<TrayIndicator>::adopt(static_cast<TrayIndicator*>(g_object_new(
        tray_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus", nullptr)));
    indicator_.get()->owner = this;
    // The StatusNotifier item is exported with a menu only, so it always gets one.
    set_menu(nullptr);
    app_indicator_set_status(indicator(), APP_INDICATOR_STATUS_ACTIVE);
    // Applies handlers and the current state to a status icon the library already handed out.
    if (indicator_.get()->status_icon) adopt(indicator_.get()->status_icon);
  }

  // An image whose pixels do not convert is refused before anything changes. A null icon clears
  // the image. If writing the file fails, icon_ has already been replaced.
  Result<void> set_icon(std::shared_ptr<const RgbaImage> icon) override {
    if (icon && !gtk::pixbuf_from(*icon)) return fail("the image's pixels do not match its size");
    icon_ = std::move(icon);
    if (auto written = write_icon_file(); !written) return written;
    if (GtkStatusIcon* status = status_icon()) apply_image(status);
    return {};
  }

  // A null menu installs an empty GtkMenu. The previous widget is destroyed only after the
  // indicator has been given the new one, so the indicator never holds a destroyed menu.
  void set_menu(std::shared_ptr<MenuNode> menu) override {
    menu_ = std::move(menu);
    GtkWidget* widget = menu_ ? gtk::build_menu(app_, menu_) : gtk_menu_new();
    auto previous = std::move(menu_widget_);
    menu_widget_ = GObjectPtr<GtkWidget>::retain(widget);
    g_object_ref_sink(widget);
    g_object_unref(widget);  // the sunk reference; menu_widget_ holds its own
    app_indicator_set_menu(indicator(), GTK_MENU(widget));
    if (previous) gtk_widget_destroy(previous.get());
  }

  // An empty optional turns the status icon's tooltip off; the indicator itself is not given a
  // tooltip here.
  void set_tooltip(std::optional<std::string> tooltip) override {
    tooltip_ = std::move(tooltip);
    if (GtkStatusIcon* status = status_icon()) apply_tooltip(status);
  }

  // The title also becomes the indicator label, and the empty string stands for no title.
  void set_title(std::optional<std::string> title) override {
    title_ = std::move(title);
    const char* text = title_ ? title_->c_str() : "";
    app_indicator_set_title(indicator(), text);
    app_indicator_set_label(indicator(), text, "");
    if (GtkStatusIcon* status = status_icon()) apply_title(status);
  }

  // Visibility maps to ACTIVE or PASSIVE status. visible_ is kept so a status icon adopted later
  // starts in the same state.
  void set_visible(bool visible) override {
    visible_ = visible;
    app_indicator_set_status(indicator(),
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GtkStatusIcon* status = status_icon()) gtk_status_icon_set_visible(status, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // Writes the current icon into the new folder; write_icon_file deletes the old file only after
  // the new one is published.
  Result<void> set_temp_dir(std::filesystem::path folder) override {
    settings_.temp_dir = std::move(folder);
    return write_icon_file();
  }

  void set_show_menu_on_left_click(bool show) override { show_menu_on_left_click_ = show; }

  // GtkStatusIcon is deprecated, but it is the XEmbed tray icon GTK 3 has, and the one the
  // library's fallback hook expects.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS

  void adopt(GtkStatusIcon* status) {
    // Both handlers get this object as their data, which is what release disconnects by.
    g_signal_connect(status, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(status, "button-release-event", G_CALLBACK(on_button_release), this);
    apply_image(status);
    apply_tooltip(status);
    apply_title(status);
    gtk_status_icon_set_visible(status, visible_);
  }

  // Disconnects every handler on `status` whose data is this object.
  void release(GtkStatusIcon* status) { g_signal_handlers_disconnect_by_data(status, this); }

 private:
  // Requires start to have run; status_icon, unlike this, checks for a missing indicator.
  AppIndicator* indicator() const { return &indicator_.get()->parent; }
  GtkStatusIcon* status_icon() const {
    return indicator_ ? indicator_.get()->status_icon : nullptr;
  }

  // Uses the theme icon "image-missing" when there is no image or it does not convert.
  void apply_image(GtkStatusIcon* status) {
    if (auto pixbuf = icon_ ? gtk::pixbuf_from(*icon_) : GObjectPtr<GdkPixbuf>())
      gtk_status_icon_set_from_pixbuf(status, pixbuf.get());
    else
      gtk_status_icon_set_from_icon_name(status, "image-missing");
  }

  void apply_tooltip(GtkStatusIcon* status) {
    gtk_status_icon_set_has_tooltip(status, tooltip_.has_value());
    gtk_status_icon_set_tooltip_text(status, tooltip_ ? tooltip_->c_str() : nullptr);
  }

  void apply_title(GtkStatusIcon* status) {
    gtk_status_icon_set_title(status, title_ ? title_->c_str() : "");
  }

  // Button 3 maps to right, 2 to middle and any other button to left. Root coordinates are
  // multiplied by the window's scale factor, so x_root 100.5 at scale 2 gives 201. Icon position
  // and size are filled in only when the geometry query succeeds.
  TrayClick click_of(GtkStatusIcon* status, GdkEventButton* event) const {
    TrayClick click;
    click.button = event->button == 3   ? MouseButton::right
                   : event->button == 2 ? MouseButton::middle
                                        : MouseButton::left;
    click.pressed = event->type == GDK_BUTTON_PRESS;
    const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
    click.position = {static_cast<std::int32_t>(event->x_root * scale),
                      static_cast<std::int32_t>(event->y_root * scale)};
    GdkRectangle area{0, 0, 0, 0};
    if (gtk_status_icon_get_geometry(status, nullptr, &area, nullptr)) {
      click.icon_position = {area.x * scale, area.y * scale};
      click.icon_size = {static_cast<std::uint32_t>(area.width * scale),
                         static_cast<std::uint32_t>(area.height * scale)};
    }
    return click;
  }

  // The status icon reports no clicks of its own to the page, so each press and release is
  // delivered here; the menu opens on release, after the page has heard both.
  static gboolean on_button_press(GtkStatusIcon* status, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<GtkTrayIcon*>(self_ptr);
    // Double and triple press events are ignored, so the page hears one press per click. Returning
    // TRUE stops further handling of the event.
    if (event->type != GDK_BUTTON_PRESS) return TRUE;
    if (self->settings_.on_click) self->settings_.on_click(self->click_of(status, event));
    return TRUE;
  }

  static gboolean on_button_release(GtkStatusIcon* status, GdkEventButton* event,
                                    gpointer self_ptr) {
    auto* self = static_cast<GtkTrayIcon*>(self_ptr);
    // The release is reported first. The menu then opens for a right click, or a left click when
    // enabled, but only if a menu was set rather than the empty placeholder.
    const TrayClick click = self->click_of(status, event);
    if (self->settings_.on_click) self->settings_.on_click(click);
    const bool wants_menu = click.button == MouseButton::right ||
                            (click.button == MouseButton::left && self->show_menu_on_left_click_);
    if (wants_menu && self->menu_ && self->menu_widget_) {
      gtk_menu_popup_at_pointer(GTK_MENU(self->menu_widget_.get()),
                                reinterpret_cast<GdkEvent*>(event));
    }
    return TRUE;
  }

  G_GNUC_END_IGNORE_DEPRECATIONS

  void remove_icon_file() {
    // Errors are ignored because the file may already be gone.
    if (icon_file_) {
      std::error_code ignored;
      std::filesystem::remove(*icon_file_, ignored);
      icon_file_.reset();
    }
  }

  // StatusNotifier hosts read the image from a file, named anew for each change because hosts
  // keep images by name.
  Result<void> write_icon_file() {
    // Without an image, the old file is removed and the indicator's icon is cleared.
    if (!icon_) {
      remove_icon_file();
      app_indicator_set_icon_full(indicator(), "", "");
      return {};
    }
    auto pixbuf = gtk::pixbuf_from(*icon_);
    if (!pixbuf) return fail("the image's pixels do not match its size");
    const std::filesystem::path& folder = settings_.temp_dir;
    // Created with mode 0700; on failure errno describes the cause.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
      return fail(framework::format("could not create the tray icon folder {}: {}", folder.native(),
                                    system_error_text(errno)));
    }
    static std::atomic<unsigned> next{1};
    // The name combines the process id and a counter, such as "tray-icon-1234-3", so each change
    // gets a new file name.
    const std::string name = framework::format("tray-icon-{}-{}", getpid(), next++);
    const std::filesystem::path file = folder / (name + ".png");
    GError* error = nullptr;
    if (!gdk_pixbuf_savev(pixbuf.get(), file.c_str(), "png", nullptr, nullptr, &error)) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return fail(
          framework::format("could not write the tray icon {}: {}", file.native(), message));
    }
    // The old file is deleted only after the indicator points at the new name, so the host is
    // never left with a missing image.
    app_indicator_set_icon_theme_path(indicator(), folder.c_str());
    app_indicator_set_icon_full(indicator(), name.c_str(), title_ ? title_->c_str() : "");
    remove_icon_file();
    icon_file_ = file;
    return {};
  }

  App app_;
  TrayIconSettings settings_;
  GObjectPtr<TrayIndicator> indicator_;
  GObjectPtr<GtkWidget> menu_widget_;
  std::shared_ptr<MenuNode> menu_;
  std::shared_ptr<const RgbaImage> icon_;
  // The file currently published to the host; it is deleted when replaced and in the destructor.
  std::optional<std::filesystem::path> icon_file_;
  std::optional<std::string> tooltip_;
  std::optional<std::string> title_;
  bool visible_ = true;
  bool show_menu_on_left_click_ = true;
};

// The library calls this when no StatusNotifier host is there, and keeps the result until it
// hands it back to on_unfallback.
GtkStatusIcon* on_fallback(AppIndicator* indicator) {
  // The status icon is recorded before adopt, so status_icon() already returns it while adopt
  // runs.
  auto* self = reinterpret_cast<TrayIndicator*>(indicator);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* status = gtk_status_icon_new();
  G_GNUC_END_IGNORE_DEPRECATIONS
  self->status_icon = status;
  // While the owner is null, during construction or teardown, the icon gets no handlers or state.
  if (self->owner) self->owner->adopt(status);
  return status;
}

// Releases the reference from gtk_status_icon_new after hiding the icon, and clears the record so
// setters stop touching it.
void on_unfallback(AppIndicator* indicator, GtkStatusIcon* status) {
  auto* self = reinterpret_cast<TrayIndicator*>(indicator);
  if (self->owner) self->owner->release(status);
  self->status_icon = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(status, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(status);
}

}  // namespace

Result<std::unique_ptr<NativeTrayIcon>> create_native_tray_icon(App app,
                                                                TrayIconSettings settings) {
  auto icon = std::make_unique<GtkTrayIcon>(std::move(app), std::move(settings));
  // start needs this object at its final heap address, since the indicator and the signal handlers
  // keep a pointer to it.
  icon->start();
  return std::unique_ptr<NativeTrayIcon>(std::move(icon));
}

}  // namespace framework::detail
