#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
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
  std::string url() const override;

  // The web view core of an engine web view made here, if it still exists.
  static std::shared_ptr<detail::WebviewCore> core_of(WebKitWebView* view);

  GtkWebview(detail::AppCore& app, std::weak_ptr<detail::WebviewCore> core)
      : app_(app), core_(std::move(core)) {}

 private:
  Result<void> build(const WindowSettings& settings, const std::vector<InitScript>& scripts);

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  detail::AppCore& app_;
  std::weak_ptr<detail::WebviewCore> core_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace framework::gtk
