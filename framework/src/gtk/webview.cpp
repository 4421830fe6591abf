/*
 * Builds and drives one WebKit web view, either a window's own view or a child view. build puts
 * the bridge script into a private world, adds the page's init scripts, connects the message and
 * load signals, and loads the URL. A pointer to the GtkWebview is stored on the engine view under
 * core_key, and that is how scheme handlers and the overlay find it. The destructor clears that
 * pointer and disconnects its handlers. A child view keeps its geometry in placement_ in logical
 * pixels and converts it at each call; a window's own view reports its allocated size instead.
 */
#include "webview.hpp"

#include "framework/text.hpp"
#include "page_transport.hpp"
#include "print_dialog.hpp"
#include "scale.hpp"
#include "web_context.hpp"

namespace framework::gtk {
namespace {

// The private script world of the bridge, and the one message handler in it. Page scripts run
// in another world and cannot see the handler, so only the bridge can post to native code.
constexpr const char* bridge_world = "tindra";
// The detail of the signal connected in build must equal this handler name, or messages never
// reach on_bridge_message.
constexpr const char* bridge_handler = "tindra";
constexpr const char* core_key = "kelvadore-webview";

GdkRGBA to_gdk(Rgba color) {
  // Maps each 0–255 channel to GDK's 0.0–1.0 range: 255 becomes 1.0 and 128 becomes about 0.502.
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

}  // namespace

Result<std::unique_ptr<GtkWebview>> GtkWebview::create(detail::AppCore& app,
                                                       std::weak_ptr<detail::WebviewCore> core,
                                                       const WindowSettings& settings,
                                                       const std::vector<InitScript>& scripts) {
  auto webview = std::make_unique<GtkWebview>(app, std::move(core));
  // The object is returned only once build succeeds. On failure it is destroyed, and its
  // destructor unhooks whatever build had already connected.
  if (auto built = webview->build(settings, scripts); !built) return fail(built.error());
  return webview;
}

Result<void> GtkWebview::build(const WindowSettings& s, const std::vector<InitScript>& scripts) {
  auto context = web_context_for(app_, s);
  if (!context) return fail(context.error());

  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The bridge script goes into the top frame only, in its own world, at document start, so it
  // exists before any page script of that document runs.
  const std::string private_script = app_.private_world_script();
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      private_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), bridge);
  webkit_user_script_unref(bridge);
  // Init scripts run in the page's default world, in the order given, in the top frame or in every
  // frame as each script asks.
  for (const InitScript& script : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  // The signal is connected with this object as its data so that the destructor can remove it by
  // data.
  g_signal_connect(content_.get(), "script-message-with-reply-received::tindra",
                   G_CALLBACK(on_bridge_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_.get(), bridge_handler, bridge_world);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!s.user_agent.empty()) webkit_settings_set_user_agent(settings, s.user_agent.c_str());
  // Sinking the view and then adopting it leaves view_ owning one full reference whether or not
  // the view was floating. A container that adds the widget takes a reference of its own.
  view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context->get(), "user-content-manager",
                   content_.get(), "settings", settings, nullptr))));
  g_object_unref(settings);
  // Storing this pointer on the view is what lets core_of and from_widget map an engine view back
  // to this object.
  g_object_set_data(G_OBJECT(view_.get()), core_key, this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  if (s.background_color) {
    auto color = parse_color_text(*s.background_color);
    if (!color) return fail(color.error());
    const GdkRGBA gdk_color = to_gdk(*color);
    webkit_web_view_set_background_color(view_.get(), &gdk_color);
  }
  // Transparency is applied after any background colour, so it wins when both are set.
  if (s.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  if (!s.drag_drop_enabled) gtk_drag_dest_unset(widget());
  webkit_web_view_load_uri(view_.get(), s.url.c_str());
  return {};
}

GtkWebview::~GtkWebview() {
  if (view_) {
    // The stored pointer is cleared first, so later lookups through core_of or from_widget return
    // null rather than a destroyed object.
    g_object_set_data(G_OBJECT(view_.get()), core_key, nullptr);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        content_.get(), bridge_handler, bridge_world);
  }
}

std::string GtkWebview::url() const {
  const gchar* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

std::shared_ptr<detail::WebviewCore> GtkWebview::core_of(WebKitWebView* view) {
  auto* self =
      view ? static_cast<GtkWebview*>(g_object_get_data(G_OBJECT(view), core_key)) : nullptr;
  // A view whose core has been released yields null, as does a view not made here.
  return self ? self->core_.lock() : nullptr;
}

GtkWebview* GtkWebview::from_widget(GtkWidget* widget) {
  // The type check comes first because the overlay passes every child widget here, not only web
  // views.
  if (!widget || !WEBKIT_IS_WEB_VIEW(widget)) return nullptr;
  return static_cast<GtkWebview*>(g_object_get_data(G_OBJECT(widget), core_key));
}

void GtkWebview::place_as_child(PhysicalPosition position, PhysicalSize size) {
  // An empty rectangle marks this view as a child. The two setters, which fail without a
  // placement, then fill it in.
  placement_ = GdkRectangle{};
  (void)set_position(position);
  (void)set_size(size);
}

PhysicalPosition GtkWebview::position() const {
  const int scale = gtk_widget_get_scale_factor(widget());
  if (!placement_) return {0, 0};
  return {to_physical(placement_->x, scale), to_physical(placement_->y, scale)};
}

PhysicalSize GtkWebview::size() const {
  const int scale = gtk_widget_get_scale_factor(widget());
  if (placement_)
    return {to_physical_length(placement_->width, scale),
            to_physical_length(placement_->height, scale)};
  // Without a placement, the size is whatever GTK last allocated to the widget, scaled up to
  // physical pixels: 800 logical at scale 2 reports 1600.
  return {to_physical_length(gtk_widget_get_allocated_width(widget()), scale),
          to_physical_length(gtk_widget_get_allocated_height(widget()), scale)};
}

double GtkWebview::scale_factor() const {
  return gtk_widget_get_scale_factor(widget());
}

Result<void> GtkWebview::set_position(PhysicalPosition position) {
  if (!placement_) return fail("a window's own web view fills the window; move the window instead");
  const int scale = gtk_widget_get_scale_factor(widget());
  // Physical values are divided by the scale and truncated, so x = 301 at scale 2 is stored as
  // 150, and position() then reports 300.
  placement_->x = to_logical(position.x, scale);
  placement_->y = to_logical(position.y, scale);
  // Queuing a resize makes the overlay ask for child positions again, and that is when the new
  // placement takes effect.
  gtk_widget_queue_resize(widget());
  return {};
}

Result<void> GtkWebview::set_size(PhysicalSize size) {
  if (!placement_)
    return fail("a window's own web view fills the window; resize the window instead");
  const int scale = gtk_widget_get_scale_factor(widget());
  placement_->width = to_logical(size.width, scale);
  placement_->height = to_logical(size.height, scale);
  gtk_widget_queue_resize(widget());
  return {};
}

Result<void> GtkWebview::set_focus() {
  gtk_widget_grab_focus(widget());
  return {};
}

Result<void> GtkWebview::set_zoom(double factor) {
  webkit_web_view_set_zoom_level(view_.get(), factor);
  return {};
}

Result<void> GtkWebview::set_background_color(std::optional<Rgba> color) {
  // Passing no colour resets the view to opaque white.
  const GdkRGBA gdk_color = to_gdk(color.value_or(Rgba{255, 255, 255, 255}));
  webkit_web_view_set_background_color(view_.get(), &gdk_color);
  return {};
}

Result<void> GtkWebview::print() {
  show_print_dialog(view_.get());
  return {};
}

void GtkWebview::clear_browsing_data(std::function<void(Result<void>)> done) {
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view_.get());
  // The callback moves to the heap because the asynchronous call carries only a raw pointer;
  // on_data_cleared takes it back into a unique_ptr.
  auto pending = std::make_unique<std::function<void(Result<void>)>>(std::move(done));
  // A time span of 0 clears data of every age.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_data_cleared,
                                    pending.release());  // owned by the callback from here on
}

void GtkWebview::on_data_cleared(GObject* manager, GAsyncResult* result, gpointer done_ptr) {
  // Ownership is retaken first, so the callback is freed on both the success path and the failure
  // path.
  std::unique_ptr<std::function<void(Result<void>)>> done(
      static_cast<std::function<void(Result<void>)>*>(done_ptr));
  GError* error = nullptr;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                               &error)) {
    (*done)({});
    return;
  }
  std::string message = error ? error->message : "the engine reported no reason";
  g_clear_error(&error);
  (*done)(fail(framework::format("clearing browsing data failed: {}", message)));
}

Result<void> GtkWebview::toggle_devtools() {
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_.get())))
    return fail("developer tools are disabled in this web view");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (inspector_shown_)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  inspector_shown_ = !inspector_shown_;
  return {};
}

gboolean GtkWebview::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<GtkWebview*>(self_ptr);
  auto core = self->core_.lock();
  // Only a string message with a live core reaches the core. Returning TRUE tells the engine that
  // the reply will come later through the transport.
  if (!core || !jsc_value_is_string(value)) return FALSE;
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  self->app_.on_page_message(core, message, std::make_shared<ScriptReplyTransport>(reply));
  return TRUE;
}

void GtkWebview::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<GtkWebview*>(self_ptr);
  // Only the committed stage is reported: the point at which the new page's URL is known, before
  // its content has loaded.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto core = self->core_.lock()) self->app_.on_page_changed(*core);
}

}  // namespace framework::gtk
