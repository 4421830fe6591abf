// From a page's message to the command that answers it: the invoke key, the caller's origin, the
// permission check, then the route to a plug-in or the application's handler.
#include <iostream>

#include "../app_core.hpp"
#include "framework/reply.hpp"
#include "framework/text.hpp"
#include "page_message.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// A command named "plugin:<name>|<command>" goes to a plug-in or a built-in handler; any other
// name goes to the application's handler.
constexpr std::string_view plugin_prefix = "plugin:";

// Answers at once on the raw transport, with no reply channel, for failures found before a call is
// built.
void reject(const std::shared_ptr<ReplyTransport>& transport, std::string error) {
  transport->send(Answer{.ok = false, .text = std::move(error), .bytes = std::nullopt});
}

}  // namespace

void AppCore::on_page_message(const std::shared_ptr<WebviewCore>& webview, std::string_view text,
                              std::shared_ptr<ReplyTransport> transport) {
  auto message = split_page_message(text);
  if (!message) {
    // Only the bridge's private world can post here, so this is the bridge's own fault.
    reject(transport, message.error());
    return;
  }
  // On a key mismatch the message is logged and dropped, with no answer sent on its transport.
  if (message->key != invoke_key) {
    std::cerr << framework::format("dropped a page call with invoke key \"{}\"; expected \"{}\"\n",
                                   message->key, invoke_key);
    return;
  }
  if (message->kind == PageMessageKind::pull) {
    // The messages are swapped out under the lock so the batch is built without holding it;
    // anything posted meanwhile starts a new outbox.
    std::vector<std::string> waiting;
    {
      std::scoped_lock lock(webview->outbox_mutex);
      waiting.swap(webview->outbox);
    }
    if (waiting.empty()) {
      // A newer pull replaces an older one; the older one's document asks again if it still
      // exists.
      if (webview->pull) webview->pull->send(Answer{.ok = true, .text = "[]", .bytes = {}});
      // The parked pull is answered later by the flush that post_to_page schedules.
      webview->pull = std::move(transport);
      return;
    }
    // Each queued item is JSON text, so joining them gives a JSON array: items A and B become
    // "[A,B]". The size check puts a comma before every item except the first.
    std::string batch = "[";
    for (const std::string& item : waiting) {
      if (batch.size() > 1) batch += ',';
      batch += item;
    }
    batch += ']';
    transport->send(Answer{.ok = true, .text = std::move(batch), .bytes = {}});
    return;
  }
  // A call that arrives as text carries no binary bytes.
  handle_call(webview, message->url, message->body, std::nullopt, std::move(transport));
}

void AppCore::on_binary_call(const std::shared_ptr<WebviewCore>& webview, std::string_view origin,
                             std::vector<std::uint8_t> body,
                             std::shared_ptr<ReplyTransport> transport) {
  auto call = split_binary_call(body);
  if (!call) return reject(transport, call.error());
  auto message = split_page_message(call->header);
  // The header must be a call; a pull has no place in a binary body.
  if (!message || message->kind != PageMessageKind::call)
    return reject(transport, "malformed page call");
  if (message->key != invoke_key) {
    std::cerr << framework::format("dropped a page call with invoke key \"{}\"; expected \"{}\"\n",
                                   message->key, invoke_key);
    return reject(transport, "dropped");
  }
  // The engine names the document that made the request; it must be the one the bridge says.
  // Documents without an origin of their own (file pages, data addresses) send "null".
  const auto claimed = origin_of(message->url);
  if (origin != "null" && (!claimed || *claimed != origin))
    return reject(transport, "the call's origin does not match its page");
  // The span points into body, which ends with this function, so the bytes are copied into their
  // own vector.
  handle_call(webview, message->url, message->body,
              std::vector<std::uint8_t>(call->bytes.begin(), call->bytes.end()),
              std::move(transport));
}

void AppCore::handle_call(const std::shared_ptr<WebviewCore>& webview, std::string_view url,
                          std::string_view body, std::optional<std::vector<std::uint8_t>> bytes,
                          std::shared_ptr<ReplyTransport> transport) {
  auto parsed = parse_call_body(body);
  if (!parsed) return reject(transport, parsed.error());

  // From here the channel owns the transport; every answer, whether it comes from a handler or
  // from the checks below, goes through it, and only the first one is sent.
  auto channel = std::make_shared<ReplyChannel>();
  channel->transport = std::move(transport);
  Payload payload = std::move(parsed->payload);
  // A call that declares a bytes payload takes the binary bytes in place of its JSON payload, or
  // an empty vector when it came as text.
  if (parsed->bytes_payload) payload = bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
  PageCall call{.command = std::move(parsed->command),
                .payload = std::move(payload),
                .headers = std::move(parsed->headers),
                .app = handle(),
                .webview = Webview(webview),
                .window_label = webview->window_label,
                .webview_label = webview->label,
                .origin = classify_caller(url),
                .reply = Reply(channel),
                .access = {}};

  // With no permission authority, every command is refused.
  if (!context.permission_authority)
    return call.reply.reject(framework::format("Command {} not allowed by ACL", call.command));
  auto access = context.permission_authority->authorize(call.command, call.window_label,
                                                        call.webview_label, call.origin);
  if (!access) return call.reply.reject(access.error());
  call.access = std::move(*access);
  // The name and the reply are copied first, because route rewrites call.command for plug-ins and
  // a handler may move out of the call. If the handler has already answered, the channel ignores
  // this rejection.
  const std::string name = call.command;
  const Reply reply = call.reply;
  if (!route(call)) reply.reject(framework::format("Command {} not found", name));
}

bool AppCore::route(PageCall& call) {
  std::string_view name = call.command;
  // Without an application handler, every such command counts as not found.
  if (!name.starts_with(plugin_prefix)) return invoke_handler && invoke_handler(call);
  name.remove_prefix(plugin_prefix.size());
  // Example: "plugin:event|listen" gives the plug-in "event" and the command "listen"; a name
  // without "|" is not found.
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string plugin_name(name.substr(0, bar));
  const std::string command(name.substr(bar + 1));
  // The web view is looked up by label and its pointer copied under the lock, so the command runs
  // without holding windows_mutex. The built-in commands need the web view to still be registered.
  std::shared_ptr<WebviewCore> webview;
  {
    std::scoped_lock lock(windows_mutex);
    if (auto it = webviews.find(call.webview_label); it != webviews.end()) webview = it->second;
  }
  if (plugin_name == "event") return webview && handle_event_command(call, command, *webview);
  if (plugin_name == "__TINDRA_CHANNEL__")
    return webview && handle_channel_command(call, command, *webview);
  // The first plug-in with this name and a command handler takes the call, and it sees only the
  // part after "|".
  for (Plugin& plugin : plugins) {
    if (plugin.name != plugin_name || !plugin.on_command) continue;
    call.command = command;
    return plugin.on_command(call);
  }
  return false;
}

bool AppCore::handle_channel_command(PageCall& call, std::string_view command,
                                     WebviewCore& webview) {
  // Returning true after a rejection keeps route's caller from treating the call as unknown.
  if (command != "fetch") return false;
  const json* args = std::get_if<json>(&call.payload);
  if (!args || !args->is_object() || !args->contains("id") || !(*args)["id"].is_number_unsigned()) {
    call.reply.reject("fetch needs the id of a channel message");
    return true;
  }
  std::optional<Answer> mail;
  {
    std::scoped_lock lock(webview.outbox_mutex);
    if (auto it = webview.mailbox.find((*args)["id"].get<std::uint64_t>());
        it != webview.mailbox.end()) {
      mail = std::move(it->second);
      webview.mailbox.erase(it);
    }
  }
  if (!mail) {
    call.reply.reject("no such channel message");
  } else if (mail->bytes) {
    call.reply.resolve_bytes(std::move(*mail->bytes));
  } else {
    call.reply.resolve_json_text(std::move(mail->text));
  }
  return true;
}

bool AppCore::handle_event_command(PageCall& call, std::string_view command, WebviewCore& webview) {
  const json* args = std::get_if<json>(&call.payload);
  // Yields the string under key only when the payload is a JSON object holding a string there. A
  // found event name therefore also proves args is an object, which the later args->value calls
  // rely on.
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    if (!args || !args->is_object()) return std::nullopt;
    auto it = args->find(key);
    if (it == args->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (command == "listen") {
    auto event = text_arg("event");
    if (!args || !args->is_object() || !event || !args->contains("handler") ||
        !(*args)["handler"].is_number_unsigned()) {
      call.reply.reject("listen needs an event name and a handler id");
      return true;
    }
    const auto id = (*args)["handler"].get<std::uint64_t>();
    // Reusing a handler id replaces its earlier listener.
    add_page_listener(webview, id, *event);
    call.reply.resolve(id);
    return true;
  }
  if (command == "unlisten") {
    // Unlisten always resolves, even when the id is unknown or missing.
    if (args && args->is_object() && args->contains("eventId") &&
        (*args)["eventId"].is_number_unsigned())
      remove_page_listener(webview, (*args)["eventId"].get<std::uint64_t>());
    call.reply.resolve(nullptr);
    return true;
  }
  if (command == "emit_to") {
    auto event = text_arg("event");
    std::optional<std::string> target = text_arg("target");
    // The target may be a label string or an object with a string "label".
    if (!target && args && args->is_object() && args->contains("target") &&
        (*args)["target"].is_object() && (*args)["target"].value("label", json()).is_string())
      target = (*args)["target"]["label"].get<std::string>();
    if (!event || !target) {
      call.reply.reject("emit_to needs an event name and a target label");
      return true;
    }
    // A missing payload is sent as null.
    deliver_event(*event, to_json_text(args->value("payload", json(nullptr))), *target);
    call.reply.resolve(nullptr);
    return true;
  }
  if (command == "emit") {
    auto event = text_arg("event");
    if (!event) {
      call.reply.reject("emit needs an event name");
      return true;
    }
    deliver_event(*event, to_json_text(args->value("payload", json(nullptr))));
    call.reply.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace framework::detail
