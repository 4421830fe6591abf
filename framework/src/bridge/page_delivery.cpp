// From native code to pages: replies, events and channel messages.
#include "../app_core.hpp"
#include "../backend.hpp"
#include "framework/reply.hpp"
#include "framework/text.hpp"

namespace framework {

using detail::Answer;
using detail::WebviewCore;
using nlohmann::json;

namespace {

// Channel messages larger than this wait in the web view's mailbox and the page fetches them, so
// one large message does not hold up the events queued behind it in one answer.
constexpr std::size_t inline_channel_message_limit = 64 * 1024;

}  // namespace

// ---- Reply ----

void Reply::resolve(json value) const {
  // Each Reply method builds one Answer and hands it to the shared channel, which sends only the
  // first one.
  channel_->send(Answer{.ok = true, .text = to_json_text(value), .bytes = std::nullopt});
}
void Reply::resolve_json_text(std::string json_text) const {
  channel_->send(Answer{.ok = true, .text = std::move(json_text), .bytes = std::nullopt});
}
void Reply::resolve_bytes(std::vector<std::uint8_t> bytes) const {
  channel_->send(Answer{.ok = true, .text = {}, .bytes = std::move(bytes)});
}
void Reply::reject(std::string error) const {
  channel_->send(Answer{.ok = false, .text = std::move(error), .bytes = std::nullopt});
}

void detail::ReplyChannel::send(Answer answer) {
  // exchange makes the check and the mark one atomic step, so when answers race from several
  // threads, exactly one gets through.
  if (sent.exchange(true)) return;
  transport->prepare(answer);
  // The transport is the engine's, so it is used and released on the main thread only.
  auto shared = std::make_shared<Answer>(std::move(answer));
  backend::run_on_main(
      [transport = std::move(transport), shared] { transport->send(std::move(*shared)); });
}

detail::ReplyChannel::~ReplyChannel() {
  // A channel dropped without an answer rejects the call, so a command that never replies still
  // gets an answer.
  if (!sent) send(Answer{.ok = false, .text = "the command ended without a reply", .bytes = {}});
}

// ---- Webview ----

const std::string& Webview::label() const {
  return core_->label;
}
const std::string& Webview::window_label() const {
  return core_->window_label;
}
ResourceTable& Webview::resources() const {
  return core_->resources;
}

Result<Channel> Webview::channel(const json& argument) const {
  // A channel argument is an object whose "$channel" member is an unsigned id, as in {"$channel":
  // 4}.
  if (!argument.is_object() || !argument.contains("$channel") ||
      !argument["$channel"].is_number_unsigned())
    return fail(framework::format("invalid channel {}", to_json_text(argument)));
  return Channel(core_, argument["$channel"].get<std::uint64_t>());
}

// ---- Channel ----

void Channel::send(const json& message) const {
  send_text(to_json_text(message));
}

void Channel::send(const nlohmann::ordered_json& message) const {
  // Keeps the object's key order, and replaces invalid UTF-8 in strings instead of throwing.
  send_text(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Channel::send_text(std::string json_text) const {
  // A message for a web view that is gone is dropped.
  auto webview = webview_.lock();
  if (!webview) return;
  // Copies of this channel share one index counter, and both paths take from it, so inline and
  // fetched messages share one sequence.
  const std::uint64_t index = (*next_index_)++;
  if (json_text.size() <= inline_channel_message_limit) {
    // Up to 64 KiB of JSON goes inline, as {"channel":2,"index":5,"message":...}. A 100 KiB
    // message goes to the mailbox instead, and the page gets only its mail id to fetch.
    detail::post_to_page(webview, framework::format(R"({"channel":{},"index":{},"message":{}})",
                                                    id_, index, json_text));
    return;
  }
  std::uint64_t mail = 0;
  {
    std::scoped_lock lock(webview->outbox_mutex);
    // Mail ids come from a counter kept under the outbox lock, so two concurrent senders never get
    // the same one.
    mail = webview->next_mail++;
    webview->mailbox.emplace(mail, Answer{.ok = true, .text = std::move(json_text), .bytes = {}});
  }
  detail::post_to_page(
      webview, framework::format(R"({"channel":{},"index":{},"fetch":{}})", id_, index, mail));
}

void Channel::send_bytes(std::vector<std::uint8_t> bytes) const {
  auto webview = webview_.lock();
  if (!webview) return;
  const std::uint64_t index = (*next_index_)++;
  // Bytes cannot be written into JSON text, so every binary message goes through the mailbox,
  // whatever its size.
  std::uint64_t mail = 0;
  {
    std::scoped_lock lock(webview->outbox_mutex);
    mail = webview->next_mail++;
    webview->mailbox.emplace(mail, Answer{.ok = true, .text = {}, .bytes = std::move(bytes)});
  }
  detail::post_to_page(
      webview, framework::format(R"({"channel":{},"index":{},"fetch":{}})", id_, index, mail));
}

// ---- delivery ----

void detail::post_to_page(const std::shared_ptr<WebviewCore>& webview, std::string message) {
  bool first = false;
  {
    std::scoped_lock lock(webview->outbox_mutex);
    first = webview->outbox.empty();
    webview->outbox.push_back(std::move(message));
  }
  // Whatever else is queued before the main loop gets here goes along in the same answer.
  if (!first) return;
  // The task holds a weak pointer, so a web view closed in the meantime is skipped. With no pull
  // parked, the messages stay queued until the page's next pull takes them; until then the outbox
  // is not empty, so later posts schedule no flush.
  backend::run_on_main([weak = std::weak_ptr<WebviewCore>(webview)] {
    auto target = weak.lock();
    if (!target || !target->pull) return;
    std::vector<std::string> waiting;
    {
      std::scoped_lock lock(target->outbox_mutex);
      waiting.swap(target->outbox);
    }
    if (waiting.empty()) return;
    std::string batch = "[";
    for (const std::string& item : waiting) {
      if (batch.size() > 1) batch += ',';
      batch += item;
    }
    batch += ']';
    // The pull is moved out so it is answered only once; the page must send a new pull for the
    // next batch.
    auto pull = std::move(target->pull);
    pull->send(Answer{.ok = true, .text = std::move(batch), .bytes = std::nullopt});
  });
}

namespace detail {

void AppCore::on_page_changed(WebviewCore& webview) {
  // Each listener goes through remove_page_listener so the shared per-event counts drop along with
  // it.
  while (!webview.listeners.empty())
    remove_page_listener(webview, webview.listeners.begin()->first);
  webview.resources.clear();
  webview.pull.reset();
  std::scoped_lock lock(webview.outbox_mutex);
  webview.outbox.clear();
  webview.mailbox.clear();
}

void AppCore::add_page_listener(WebviewCore& webview, std::uint64_t id, std::string event) {
  // Removing first keeps a reused id from counting its event twice.
  remove_page_listener(webview, id);
  std::scoped_lock lock(page_listeners_mutex);
  // page_listener_counts counts each event name's listeners across all web views, and
  // has_listeners reads it.
  ++page_listener_counts[event];
  webview.listeners.emplace(id, std::move(event));
}

void AppCore::remove_page_listener(WebviewCore& webview, std::uint64_t id) {
  auto it = webview.listeners.find(id);
  if (it == webview.listeners.end()) return;
  std::scoped_lock lock(page_listeners_mutex);
  if (auto count = page_listener_counts.find(it->second);
      count != page_listener_counts.end() && --count->second == 0)
    page_listener_counts.erase(count);
  webview.listeners.erase(it);
}

bool AppCore::has_listeners(std::string_view event) {
  std::scoped_lock lock(page_listeners_mutex);
  return page_listener_counts.contains(event);
}

void AppCore::deliver_event(std::string_view event, const std::string& payload_json,
                            std::optional<std::string_view> target) {
  std::vector<std::shared_ptr<WebviewCore>> targets;
  {
    // Targets are collected under the lock and served after it is released. A target matches a web
    // view's own label or the label of its window, and no target means every web view.
    std::scoped_lock lock(windows_mutex);
    for (auto& [label, webview] : webviews)
      if (!target || label == *target || webview->window_label == *target)
        targets.push_back(webview);
  }
  for (auto& webview : targets) {
    if (!webview->native) continue;
    std::string ids;
    // Example: listeners 3 and 7 on "saved" give ids "[3,7]", and the page gets
    // {"event":"saved","payload":...,"ids":[3,7]}.
    for (auto& [id, name] : webview->listeners) {
      if (name != event) continue;
      ids += ids.empty() ? '[' : ',';
      ids += std::to_string(id);
    }
    if (ids.empty()) continue;
    ids += ']';
    // The payload is JSON text already; it goes in as a value, never as script.
    post_to_page(webview, framework::format(R"({"event":{},"payload":{},"ids":{}})",
                                            to_json_text(std::string(event)), payload_json, ids));
  }
}

}  // namespace detail

// ---- ResourceTable ----

ResourceTable::Id ResourceTable::add_any(std::type_index type, std::shared_ptr<void> value) {
  std::scoped_lock lock(mutex_);
  // Each entry keeps its type, which get_any compares before handing the value out.
  const Id id = next_id_++;
  entries_.emplace(id, std::pair(type, std::move(value)));
  return id;
}

Result<std::shared_ptr<void>> ResourceTable::get_any(Id id, std::type_index type) const {
  std::scoped_lock lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return fail(framework::format("resource id {} is invalid", id));
  if (it->second.first != type)
    return fail(framework::format("resource id {} is not of the expected kind", id));
  // The caller gets its own shared pointer, so the value lives on after a later close.
  return it->second.second;
}

Result<void> ResourceTable::close(Id id) {
  std::shared_ptr<void> released;  // released outside the lock: its destructor may do real work
  {
    std::scoped_lock lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(framework::format("resource id {} is invalid", id));
    released = std::move(it->second.second);
    entries_.erase(it);
  }
  return {};
}

void ResourceTable::clear() {
  // released is declared before the lock, so it is destroyed after the lock is released and the
  // entries' destructors run outside it.
  std::map<Id, std::pair<std::type_index, std::shared_ptr<void>>> released;
  std::scoped_lock lock(mutex_);
  released.swap(entries_);
}

std::size_t ResourceTable::size() const {
  std::scoped_lock lock(mutex_);
  return entries_.size();
}

}  // namespace framework
