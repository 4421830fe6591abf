#include "page_transport.hpp"

#include <memory>

#include "framework/reply.hpp"

namespace framework::gtk {
namespace {

// Hands `value` to GLib without copying its bytes; GLib destroys it with the GBytes.
template <class Container>
GBytes* bytes_of(Container value) {
  auto owned = std::make_unique<Container>(std::move(value));
  const auto* data = owned->data();
  const auto size = owned->size();
  return g_bytes_new_with_free_func(
      data, size, [](gpointer held) { std::unique_ptr<Container>(static_cast<Container*>(held)); },
      owned.release());
}

}  // namespace

ScriptReplyTransport::ScriptReplyTransport(WebKitScriptMessageReply* reply)
    : reply_(webkit_script_message_reply_ref(reply)) {}

ScriptReplyTransport::~ScriptReplyTransport() {
  webkit_script_message_reply_unref(reply_);
}

void ScriptReplyTransport::send(detail::Answer answer) {
  std::string text;
  if (answer.bytes) {
    // Values meant for the IPC scheme can still arrive here; they go as an array of numbers.
    text = "r" + to_json_text(nlohmann::json(*answer.bytes));
  } else if (answer.ok) {
    text.reserve(answer.text.size() + 1);
    text += 'r';
    text += answer.text;
  } else {
    text = "e" + to_json_text(answer.text);
  }
  // Every answer travels as the reply's error message, a plain C string that goes straight into
  // the engine's IPC message. A value would be built in a JavaScript heap of this process first,
  // where large answers stay until a garbage collection nothing here can ask for (WebKitGTK 2.50).
  // The text is JSON after one letter, so it holds no NUL byte.
  webkit_script_message_reply_return_error_message(reply_, text.c_str());
}

SchemeReplyTransport::SchemeReplyTransport(WebKitURISchemeRequest* request)
    : request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

void SchemeReplyTransport::send(detail::Answer answer) {
  const char* type = answer.bytes ? "application/octet-stream"
                     : answer.ok  ? "application/json"
                                  : "text/plain; charset=utf-8";
  GBytes* body =
      answer.bytes ? bytes_of(std::move(*answer.bytes)) : bytes_of(std::move(answer.text));
  const auto length = static_cast<gint64>(g_bytes_get_size(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.ok ? 200 : 400, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every call carries the invoke key, so any page may read the answer to its own request.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The headers replace the response's own, content type included, and the private world tells
  // bytes from JSON by it.
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request_.get(), response);
  g_object_unref(response);
}

}  // namespace framework::gtk
