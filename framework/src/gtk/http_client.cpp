// The HTTP client on libsoup 3, which WebKitGTK has loaded already: using it adds no library to
// the process, and transfers share WebKit's TLS stack and the system's proxy settings.
#include <libsoup/soup.h>
#include <pthread.h>

#include <array>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "framework/http.hpp"
#include "framework/text.hpp"
#include "gobject_ptr.hpp"

namespace framework::http {
namespace detail {
namespace {

using gtk::GObjectPtr;

// Larger pieces mean fewer reads, writes and progress events for the same body; libsoup hands
// over as much as the socket holds, up to this size.
constexpr std::size_t piece_size = 1024 * 1024;

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using Uri = std::unique_ptr<GUri, UriUnref>;

// Called exactly once: on the transfer thread with `running` true, or with `running` false once
// the transport has begun to stop (then possibly on the thread that posted it).
using Task = std::move_only_function<void(bool running)>;

template <class T>
using Completion = std::move_only_function<void(T)>;

std::string for_url(std::string_view kind, std::string_view url) {
  return framework::format("{} for url ({})", kind, url);
}

}  // namespace

struct ExchangeState;

// What a sent request yields: the final response's head and the exchange that reads its body.
struct Opened {
  ResponseHead head;
  std::shared_ptr<ExchangeState> exchange;
};

struct TransportCore {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  bool started = false;  // set once, before the transport is shared

  std::mutex mutex;
  bool accepting = true;  // guarded by mutex

  // Transfer thread only.
  bool stopping = false;
  std::size_t operations = 0;  // asynchronous libsoup and GIO operations not yet completed
  std::size_t sessions = 0;    // sessions not yet finalized; each closes its connections
  std::unordered_map<ClientState*, std::shared_ptr<ClientState>> clients;
  std::unordered_map<ExchangeState*, std::shared_ptr<ExchangeState>> exchanges;

  ~TransportCore() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void post(Task task) {
    {
      std::scoped_lock lock(mutex);
      if (accepting) {
        attach(std::move(task));
        return;
      }
    }
    task(false);
  }

  // Queues `task` behind everything posted before it; never runs it inline.
  void attach(Task task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<std::pair<TransportCore*, Task>*>(data);
          auto queued = std::move(self->second);
          queued(!self->first->stopping);
          return G_SOURCE_REMOVE;
        },
        std::make_unique<std::pair<TransportCore*, Task>>(this, std::move(task)).release(),
        [](gpointer data) {
          std::unique_ptr<std::pair<TransportCore*, Task>>(
              static_cast<std::pair<TransportCore*, Task>*>(data));
        });
    g_source_attach(source, context);
    g_source_unref(source);
  }

  void run() {
    pthread_setname_np(pthread_self(), "http");
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    // Whatever was posted before the transport stopped accepting runs now, told that it stopped.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  void operation_started() { ++operations; }
  void operation_ended() {
    --operations;
    quit_when_done();
  }

  SoupSession* new_session() {
    SoupSession* session = soup_session_new();
    ++sessions;
    g_object_weak_ref(
        G_OBJECT(session),
        [](gpointer self, GObject*) {
          auto* core = static_cast<TransportCore*>(self);
          --core->sessions;
          core->quit_when_done();
        },
        this);
    return session;
  }

  // A stopping transport ends its loop once nothing of libsoup's is left in flight: the last
  // callbacks have run and every session has closed its connections.
  void quit_when_done() {
    if (stopping && operations == 0 && sessions == 0) g_main_loop_quit(loop);
  }

  void begin_stop();
  void release_all();
};

struct ClientState {
  ClientSettings settings;
  GObjectPtr<SoupSession> session;  // transfer thread only; made by the first request

  SoupSession* session_for(TransportCore& transport, const std::shared_ptr<ClientState>& self) {
    if (!session) {
      session = GObjectPtr<SoupSession>::adopt(transport.new_session());
      // The body is stored as the server sent it, and nothing asks for a content coding.
      soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
      // libsoup gives up on a server that stays silent for 60 s; a slow download goes on.
      soup_session_set_timeout(session.get(), 0);
      transport.clients.emplace(this, self);
    }
    return session.get();
  }
};

// One request and its response, on the transfer thread. Kept alive by the transport's registry
// until released, and by every libsoup or GIO operation in flight, whose buffer it holds.
struct ExchangeState {
  struct Piece {
    int buffer = -1;
    std::size_t size = 0;  // 0 at the end of the body
    std::optional<std::string> error;
  };

  TransportCore& transport;
  std::string url;  // as requested, for error texts
  std::uint32_t max_redirects = 0;
  std::uint32_t redirects = 0;
  GObjectPtr<SoupSession> session;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GInputStream> body;
  Completion<Result<Opened>> on_head;
  std::optional<std::uint64_t> declared_length;
  std::uint64_t received = 0;

  std::array<std::vector<char>, 2> buffers;
  int reading = -1;  // the buffer a read fills
  int lent = -1;     // the buffer whose piece the caller holds
  std::optional<Piece> ready;
  std::optional<Piece> last;  // the end or the error, repeated to every later read
  Completion<Result<std::string_view>> waiter;
  bool released = false;

  ExchangeState(TransportCore& owner, std::string address, std::uint32_t redirect_limit)
      : transport(owner), url(std::move(address)), max_redirects(redirect_limit) {}

  // A heap reference that travels as the user data of one asynchronous operation.
  static gpointer hold(const std::shared_ptr<ExchangeState>& self) {
    self->transport.operation_started();
    return std::make_unique<std::shared_ptr<ExchangeState>>(self).release();
  }
  static std::shared_ptr<ExchangeState> take(gpointer data) {
    std::unique_ptr<std::shared_ptr<ExchangeState>> held(
        static_cast<std::shared_ptr<ExchangeState>*>(data));
    auto self = std::move(*held);
    self->transport.operation_ended();
    return self;
  }

  void send(const std::shared_ptr<ExchangeState>& self, const char* method, GUri* uri) {
    message = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri(method, uri));
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", "*/*");
    if (max_redirects == 0) soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(message.get(), "restarted", G_CALLBACK(on_restarted), this);
    soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(),
                            on_sent, hold(self));
  }

  // libsoup restarts a message for each redirect it follows; past the limit it follows none, and
  // the redirect that arrives then ends the request.
  static void on_restarted(SoupMessage* message, gpointer self_ptr) {
    auto* self = static_cast<ExchangeState*>(self_ptr);
    if (++self->redirects >= self->max_redirects)
      soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  }

  bool stopped_at_redirect_limit() const {
    const unsigned status = soup_message_get_status(message.get());
    const bool followable =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return followable && redirects >= max_redirects &&
           soup_message_headers_get_one(soup_message_get_response_headers(message.get()),
                                        "Location") != nullptr;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto self = take(data);
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (self->released) {
      if (stream) g_object_unref(stream);
      if (error) g_error_free(error);
      return;
    }
    auto complete = std::move(self->on_head);
    if (!stream) {
      const bool redirect = error->domain == SOUP_SESSION_ERROR &&
                            (error->code == SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS ||
                             error->code == SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION ||
                             error->code == SOUP_SESSION_ERROR_REDIRECT_BAD_URI);
      g_error_free(error);
      self->release();
      complete(fail(
          for_url(redirect ? "error following redirect" : "error sending request", self->url)));
      return;
    }
    self->body = GObjectPtr<GInputStream>::adopt(stream);
    if (self->stopped_at_redirect_limit()) {
      self->release();
      complete(fail(for_url("error following redirect", self->url)));
      return;
    }
    ResponseHead head = self->head();
    self->declared_length = head.content_length;
    self->start_read(self);
    complete(Opened{std::move(head), self});
  }

  ResponseHead head() const {
    ResponseHead head;
    SoupMessage* m = message.get();
    gchar* final_url = g_uri_to_string(soup_message_get_uri(m));
    head.url = final_url ? final_url : "";
    g_free(final_url);
    head.status = static_cast<std::uint16_t>(soup_message_get_status(m));
    const char* reason = soup_message_get_reason_phrase(m);
    head.status_text = reason ? reason : "";
    SoupMessageHeaders* headers = soup_message_get_response_headers(m);
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      head.headers.push_back(Header{name, value});
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      head.content_length =
          static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    return head;
  }

  // Reads one piece ahead of the caller, into the buffer it does not hold.
  void start_read(const std::shared_ptr<ExchangeState>& self) {
    if (released || last || ready || reading >= 0) return;
    reading = lent == 0 ? 1 : 0;
    std::vector<char>& buffer = buffers[static_cast<std::size_t>(reading)];
    if (buffer.empty()) buffer.resize(piece_size);
    g_input_stream_read_async(body.get(), buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                              cancellable.get(), on_read, hold(self));
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto self = take(data);
    GError* error = nullptr;
    const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (error) g_error_free(error);
    const int buffer = std::exchange(self->reading, -1);
    if (self->released) return;
    Piece piece{buffer, size > 0 ? static_cast<std::size_t>(size) : 0, std::nullopt};
    self->received += piece.size;
    // libsoup takes a connection closed early for the end of a body that was declared longer
    // when the server announced the close; that body is cut short all the same.
    const bool cut = size == 0 && self->declared_length && self->received < *self->declared_length;
    if (size < 0 || cut) piece.error = for_url("request or response body error", self->url);
    if (size <= 0) self->last = piece;
    if (self->waiter) {
      self->deliver(piece, std::exchange(self->waiter, nullptr));
      self->start_read(self);
    } else {
      self->ready = piece;
    }
  }

  // The caller's next read: the piece it held is given back.
  void next_piece(const std::shared_ptr<ExchangeState>& self,
                  Completion<Result<std::string_view>> complete) {
    lent = -1;
    if (ready) {
      deliver(*std::exchange(ready, std::nullopt), std::move(complete));
      start_read(self);
    } else if (last) {
      deliver(*last, std::move(complete));
    } else {
      waiter = std::move(complete);
      start_read(self);
    }
  }

  void deliver(const Piece& piece, Completion<Result<std::string_view>> complete) {
    if (piece.error) return complete(fail(*piece.error));
    if (piece.size == 0) return complete(std::string_view());
    lent = piece.buffer;
    complete(std::string_view(buffers[static_cast<std::size_t>(piece.buffer)].data(), piece.size));
  }

  // Cancels what is in flight and drops every libsoup object; a waiting caller hears of an
  // error. The buffers stay until the last operation in flight has ended.
  void release() {
    if (released) return;
    released = true;
    g_cancellable_cancel(cancellable.get());
    if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
    body.reset();
    message.reset();
    session.reset();
    if (auto complete = std::exchange(on_head, nullptr))
      complete(fail(for_url("error sending request", url)));
    if (auto complete = std::exchange(waiter, nullptr))
      complete(fail(for_url("request or response body error", url)));
    transport.exchanges.erase(this);  // every caller holds a reference of its own
  }
};

void TransportCore::begin_stop() {
  stopping = true;
  release_all();
  quit_when_done();
}

void TransportCore::release_all() {
  while (!exchanges.empty()) {
    auto exchange = exchanges.begin()->second;
    exchange->release();
  }
  for (auto& [state, client] : clients) client->session.reset();
  clients.clear();
}

namespace {

// Starts `start` on the transfer thread and resumes the caller on its own executor with the
// value handed to the completion. The transfer counts as outstanding work of that executor.
template <class T>
asio::awaitable<T> on_transfer_thread(TransportCore& transport,
                                      std::move_only_function<void(bool, Completion<T>)> start) {
  auto initiate = [&transport](auto handler,
                               std::move_only_function<void(bool, Completion<T>)> starter) {
    auto executor = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
    Completion<T> complete = [handler = std::move(handler), executor](T value) mutable {
      asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
      });
    };
    transport.post([starter = std::move(starter), complete = std::move(complete)](
                       bool running) mutable { starter(running, std::move(complete)); });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      std::move(initiate), asio::use_awaitable, std::move(start));
}

// The check an address passes before anything is sent.
Result<Uri> parse_url(const std::string& url) {
  if (url.find('\0') != std::string::npos) return fail("builder error");
  Uri uri(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
  if (!uri) return fail("builder error");
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  const bool web =
      g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
  if (!web || host == nullptr || *host == '\0') return fail(for_url("builder error", url));
  return uri;
}

}  // namespace
}  // namespace detail

// ---- Transport ----

Transport::Transport() : core_(std::make_shared<detail::TransportCore>()) {
  try {
    core_->thread = std::thread([core = core_.get()] { core->run(); });
    core_->started = true;
  } catch (const std::system_error&) {
    // Without its thread the transport refuses every request.
    core_->accepting = false;
  }
}

Transport::~Transport() {
  if (!core_->started) return;
  {
    std::scoped_lock lock(core_->mutex);
    core_->accepting = false;
    core_->attach([core = core_.get()](bool) { core->begin_stop(); });
  }
  core_->thread.join();
}

// ---- Client ----

Client::Client(Transport& transport, ClientSettings settings)
    : transport_(transport.core_), state_(std::make_shared<detail::ClientState>()) {
  state_->settings = settings;
}

Client::~Client() {
  transport_->post([transport = transport_.get(), state = std::move(state_)](bool running) {
    if (!running) return;  // the transport releases every session as it stops
    state->session.reset();
    transport->clients.erase(state.get());
  });
}

asio::awaitable<Result<Response>> Client::send(Request request) {
  auto uri = detail::parse_url(request.url);
  if (!uri) co_return fail(uri.error());
  if (!transport_->started) co_return fail("the HTTP client could not be created");

  using Head = Result<detail::Opened>;
  std::move_only_function<void(bool, detail::Completion<Head>)> start =
      [transport = transport_, state = state_, request = std::move(request), uri = std::move(*uri)](
          bool running, detail::Completion<Head> complete) mutable {
        if (!running) return complete(fail(detail::for_url("error sending request", request.url)));
        auto exchange = std::make_shared<detail::ExchangeState>(*transport, request.url,
                                                                state->settings.max_redirects);
        transport->exchanges.emplace(exchange.get(), exchange);
        exchange->session =
            detail::GObjectPtr<SoupSession>::retain(state->session_for(*transport, state));
        exchange->on_head = std::move(complete);
        exchange->send(exchange, request.method.c_str(), uri.get());
      };
  auto opened = co_await detail::on_transfer_thread<Head>(*transport_, std::move(start));
  if (!opened) co_return fail(opened.error());
  co_return Response(std::move(opened->head), transport_, std::move(opened->exchange));
}

// ---- Response ----

Response::Response(ResponseHead head, std::shared_ptr<detail::TransportCore> transport,
                   std::shared_ptr<detail::ExchangeState> exchange)
    : head_(std::move(head)), transport_(std::move(transport)), exchange_(std::move(exchange)) {}

Response::Response(Response&&) noexcept = default;

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    release();
    head_ = std::move(other.head_);
    transport_ = std::move(other.transport_);
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

Response::~Response() {
  release();
}

void Response::release() {
  if (!exchange_) return;
  transport_->post([exchange = std::move(exchange_)](bool running) {
    if (running) exchange->release();
  });
}

asio::awaitable<Result<std::string_view>> Response::read() {
  using Piece = Result<std::string_view>;
  if (!exchange_) co_return fail("the response has been moved away");
  std::move_only_function<void(bool, detail::Completion<Piece>)> start =
      [exchange = exchange_](bool running, detail::Completion<Piece> complete) {
        // The address never changes, so it may be read on whichever thread this runs.
        if (!running || exchange->released)
          return complete(fail(detail::for_url("request or response body error", exchange->url)));
        exchange->next_piece(exchange, std::move(complete));
      };
  co_return co_await detail::on_transfer_thread<Piece>(*transport_, std::move(start));
}

}  // namespace framework::http
