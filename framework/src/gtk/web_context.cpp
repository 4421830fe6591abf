#include "web_context.hpp"

#include <string>

#include "../app_protocol.hpp"

namespace framework::gtk {
namespace {

void on_app_protocol_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<detail::AppCore*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  detail::ProtocolResponse answer = detail::serve_app_protocol(*app, path ? path : "/");
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

GObjectPtr<WebKitWebContext> new_context(detail::AppCore& app, bool ephemeral) {
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (ephemeral) {
    data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string data_dir = (app.folders.app_data / "webview").string();
    const std::string cache_dir = (app.folders.app_cache / "webview").string();
    data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  const std::string scheme(app_protocol_scheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), on_app_protocol_request,
                                         &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> web_context_for(detail::AppCore& app,
                                                     const WindowSettings& settings) {
  // The shared context lives as long as the process, like the application core it points to.
  static GObjectPtr<WebKitWebContext> shared;
  const bool own = settings.incognito || settings.proxy_url.has_value();
  if (!own) {
    if (!shared) shared = new_context(app, false);
    return GObjectPtr<WebKitWebContext>::retain(shared.get());
  }
  auto context = new_context(app, settings.incognito);
  if (settings.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(settings.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context.get()),
        WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return context;
}

}  // namespace framework::gtk
