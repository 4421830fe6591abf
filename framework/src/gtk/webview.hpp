#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../app_core.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

// A WebKit web view with the page bridge: the private script world that alone can reach native
// code, the page scripts, and the answers to pages. Main thread only.
class GtkWebview final : public detail::NativeWebview {
 public:
  static Result<std::unique_ptr<GtkWebview>> create(detail::AppCore& app,
                                                    std::weak_ptr<detail::WebviewCore> core,
                                                    const WindowSettings& settings,
                                                    const std::vector<InitScript>& scripts);
  ~GtkWebview() override;
  GtkWebview(const GtkWebview&) = delete;
  GtkWebview& operator=(const GtkWebview&) = delete;

  // The widget to place in a window; this object keeps a reference of its own.
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  // Makes this a child web view at `position` with `size` (physical pixels), before its widget
  // goes into a window.
  void place_as_child(PhysicalPosition position, PhysicalSize size);
  // A child web view's area in its window's content, in logical pixels; nothing for a window's
  // own web view.
  const std::optional<GdkRectangle>& placement() const { return placement_; }

  std::string url() const override;
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  double scale_factor() const override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_size(PhysicalSize size) override;
  Result<void> set_focus() override;
  Result<void> set_zoom(double factor) override;
  Result<void> set_background_color(std::optional<Rgba> color) override;
  Result<void> print() override;
  void clear_browsing_data(std::function<void(Result<void>)> done) override;
  Result<void> toggle_devtools() override;

  // The web view core of an engine web view made here, if it still exists.
  static std::shared_ptr<detail::WebviewCore> core_of(WebKitWebView* view);
  // The web view made here whose widget is `widget`, if any.
  static GtkWebview* from_widget(GtkWidget* widget);

  GtkWebview(detail::AppCore& app, std::weak_ptr<detail::WebviewCore> core)
      : app_(app), core_(std::move(core)) {}

 private:
  Result<void> build(const WindowSettings& settings, const std::vector<InitScript>& scripts);

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_data_cleared(GObject* manager, GAsyncResult* result, gpointer done);

  detail::AppCore& app_;
  std::weak_ptr<detail::WebviewCore> core_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::optional<GdkRectangle> placement_;
  bool inspector_shown_ = false;
};

}  // namespace framework::gtk
