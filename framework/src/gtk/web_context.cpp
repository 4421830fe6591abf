/*
 * Builds WebKit web contexts and serves the two custom URI schemes registered in each. The
 * application protocol is answered at once from the core. The IPC scheme has its POST body read
 * asynchronously before the call goes to the core. web_context_for gives ordinary windows one
 * process-wide context and incognito or proxied windows a fresh one each. Every scheme handler
 * gets the AppCore as a raw pointer and relies on it outliving the context.
 */
#include "web_context.hpp"

#include <memory>
#include <string>
#include <vector>

#include "../app_protocol.hpp"
#include "page_transport.hpp"
#include "webview.hpp"

namespace framework::gtk {
namespace {

void on_app_protocol_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<detail::AppCore*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // A request that reports no path is served as the root path.
  detail::ProtocolResponse answer = detail::serve_app_protocol(*app, path ? path : "/");
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references are dropped only after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Reads an IPC request's body without blocking (the engine may stream it, for example from a
// Blob, through this same main loop), then hands the call to the core.
class BodyReader {
 public:
  static void start(detail::AppCore& app, std::shared_ptr<detail::WebviewCore> webview,
                    WebKitURISchemeRequest* request, std::string origin) {
    // A request with no body stream goes to the core at once with an empty body. Otherwise the
    // reader is released from the unique_ptr, and each read callback takes ownership back.
    auto reader = std::make_unique<BodyReader>(app, std::move(webview), request, std::move(origin));
    GInputStream* stream = reader->stream_.get();
    if (!stream) return reader->finish();
    reader.release()->read_next();  // owned by the pending read from here on
  }

  BodyReader(detail::AppCore& app, std::shared_ptr<detail::WebviewCore> webview,
             WebKitURISchemeRequest* request, std::string origin)
      : app_(app),
        webview_(std::move(webview)),
        request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)),
        stream_(GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))),
        origin_(std::move(origin)) {}

 private:
  // Each asynchronous read asks for at most 1 MiB (1 << 20 bytes), so a 2.5 MiB body needs at
  // least three reads plus the empty one that ends the loop.
  static constexpr gsize piece = 1 << 20;

  void read_next() {
    g_input_stream_read_bytes_async(stream_.get(), piece, G_PRIORITY_DEFAULT, nullptr, on_read,
                                    this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    // Ownership is retaken first, so every way out of this callback, a failed read included,
    // deletes the reader unless it is released again for the next read.
    std::unique_ptr<BodyReader> self(static_cast<BodyReader*>(data));
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    // A read error gives null bytes and is treated like the end of the body, so the core receives
    // whatever arrived before the error.
    const gsize size = bytes ? g_bytes_get_size(bytes) : 0;
    if (size > 0) {
      const auto* data_start = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, nullptr));
      self->body_.insert(self->body_.end(), data_start, data_start + size);
    }
    if (bytes) g_bytes_unref(bytes);
    if (size == 0) return self->finish();
    self.release()->read_next();
  }

  void finish() {
    // The transport gets the request's raw pointer, and request_ holds a reference on the request
    // for as long as this reader lives.
    app_.on_binary_call(webview_, origin_, std::move(body_),
                        std::make_shared<SchemeReplyTransport>(request_.get()));
  }

  detail::AppCore& app_;
  std::shared_ptr<detail::WebviewCore> webview_;
  GObjectPtr<WebKitURISchemeRequest> request_;
  GObjectPtr<GInputStream> stream_;
  std::string origin_;
  std::vector<std::uint8_t> body_;
};

// Page calls that carry bytes come as POST requests to the IPC scheme. The engine adds the
// requesting document's Origin, which the core compares with the page the bridge names.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<detail::AppCore*>(data);
  auto webview = GtkWebview::core_of(webkit_uri_scheme_request_get_web_view(request));
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  // A call is refused with an error reply, and its body is never read, if its view was not made by
  // GtkWebview, if the view's core is gone, or if its method is anything but POST.
  if (!webview || !method || std::string_view(method) != "POST") {
    SchemeReplyTransport(request).send({.ok = false, .text = "not a page call", .bytes = {}});
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  BodyReader::start(*app, std::move(webview), request, origin ? origin : "");
}

GObjectPtr<WebKitWebContext> new_context(detail::AppCore& app, bool ephemeral) {
  GObjectPtr<WebKitWebsiteDataManager> data;
  // An ephemeral manager keeps website data in memory only. The persistent one stores data and
  // cache in a webview folder under the application's data and cache folders.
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
  const std::string ipc(ipc_scheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), on_app_protocol_request,
                                         &app, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), ipc.c_str(), on_ipc_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Both schemes are registered as secure and CORS-enabled, so pages served from them are treated
  // as secure and can take part in cross-origin requests.
  for (const std::string& name : {scheme, ipc}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  return context;
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> web_context_for(detail::AppCore& app,
                                                     const WindowSettings& settings) {
  // The shared context lives as long as the process, like the application core it points to.
  static GObjectPtr<WebKitWebContext> shared;
  // Incognito or a proxy gives the window its own context, because the shared one's data store and
  // network settings apply to every other window that uses it.
  const bool own = settings.incognito || settings.proxy_url.has_value();
  if (!own) {
    // The shared context is created on first use, and each caller receives its own reference to
    // it.
    if (!shared) shared = new_context(app, false);
    return GObjectPtr<WebKitWebContext>::retain(shared.get());
  }
  // An incognito window gets an ephemeral context. A proxied normal window gets a persistent
  // context on the same folders as the shared one, but with its own network proxy.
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
