#include "page_transport.hpp"

#include <cstring>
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

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every pair of base64 digits, by the twelve bits they stand for, so that three bytes take two
// lookups.
struct DigitPairs {
  char pairs[4096][2];
  constexpr DigitPairs() : pairs() {
    for (int value = 0; value < 4096; ++value) {
      pairs[value][0] = base64_digits[value >> 6];
      pairs[value][1] = base64_digits[value & 63];
    }
  }
};
constexpr DigitPairs digit_pairs;

// `prefix` followed by `bytes` in base64 (RFC 4648, with padding).
std::string base64_text(char prefix, const std::vector<std::uint8_t>& bytes) {
  std::string text(1 + (bytes.size() + 2) / 3 * 4, '=');
  text[0] = prefix;
  char* out = text.data() + 1;
  const std::uint8_t* in = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, in += 3, out += 4) {
    const std::uint32_t group = (in[0] << 16) | (in[1] << 8) | in[2];
    std::memcpy(out, digit_pairs.pairs[group >> 12], 2);
    std::memcpy(out + 2, digit_pairs.pairs[group & 4095], 2);
  }
  if (left > 0) {
    const std::uint32_t group = (in[0] << 16) | (left == 2 ? in[1] << 8 : 0);
    out[0] = base64_digits[group >> 18];
    out[1] = base64_digits[(group >> 12) & 63];
    if (left == 2) out[2] = base64_digits[(group >> 6) & 63];
  }
  return text;
}

}  // namespace

ScriptReplyTransport::ScriptReplyTransport(WebKitScriptMessageReply* reply)
    : reply_(webkit_script_message_reply_ref(reply)) {}

ScriptReplyTransport::~ScriptReplyTransport() {
  webkit_script_message_reply_unref(reply_);
}

void ScriptReplyTransport::prepare(detail::Answer& answer) const {
  if (answer.prepared) return;
  if (answer.bytes) {
    // Bytes go as base64 text: a custom scheme's response reaches the page 8 KiB at a time
    // (WebKitGTK 2.50), which takes about twice as long as this for large answers.
    answer.text = base64_text('b', *answer.bytes);
    answer.bytes.reset();
  } else if (answer.ok) {
    answer.text.insert(answer.text.begin(), 'r');
  } else {
    answer.text = "e" + to_json_text(answer.text);
  }
  answer.prepared = true;
}

void ScriptReplyTransport::send(detail::Answer answer) {
  prepare(answer);
  // Every answer travels as the reply's error message, a plain C string that goes straight into
  // the engine's IPC message. A value would be built in a JavaScript heap of this process first,
  // where large answers stay until a garbage collection nothing here can ask for (WebKitGTK 2.50).
  // The text is JSON or base64 after one letter, so it holds no NUL byte.
  webkit_script_message_reply_return_error_message(reply_, answer.text.c_str());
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
