/*
 * Runs HTTP GETs on libcurl's multi interface from one background thread. get validates the
 * address, builds a Transfer holding the easy handle and the caller's handlers, and suspends while
 * the driver thread adopts it. On that thread, the header and body callbacks track each response
 * head, hand the final head on once and pass body pieces to the handlers. When curl reports the
 * transfer done, finish maps the curl code to an outcome, destroys the transfer and posts the
 * result to the awaiting coroutine's executor. Only the arrivals list and the stop flag are shared
 * between threads, both under the driver's mutex.
 */
#include "command/http_transfers.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <charconv>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace command::cmds {

namespace {

// curl hands the body over in pieces of at most this size (its own default is 16 KiB).
constexpr long body_buffer_size = 512L * 1024;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;

// Compares ASCII case-insensitively. Bytes are cast to unsigned char because tolower on a negative
// char is undefined.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// These are the statuses after which curl follows a Location. Such a head, when it carries a
// Location, is an intermediate head and is not handed on.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One transfer; owned by the driver thread from submission until it ends.
struct Transfer {
  // The address as given; used only in error texts.
  std::string url;
  // Declared before `easy`, so it is destroyed after the handle that CURLOPT_CURLU points at.
  Url parsed_url;
  Easy easy;
  ResponseHandlers handlers;
  std::function<void(framework::Result<void>)> complete;

  // The head being read: reset by every status line until the final head has been handed on.
  bool head_seen = false;
  // True when the current head has a non-empty Location.
  bool location_in_head = false;
  // Set once any redirect head has been skipped; outcome uses it to classify a failure before the
  // final head.
  bool redirected = false;
  // Any Transfer-Encoding header hides content_length from on_head.
  bool chunked = false;
  std::optional<std::uint64_t> content_length;
  // The first handler error. It takes precedence over curl's code in outcome, since curl only
  // reports a write error for it.
  std::optional<std::string> handler_error;

  // head_seen is set before the call, so later header lines are taken as trailers even when the
  // handler refuses the head.
  framework::Result<void> hand_on_head() {
    head_seen = true;
    auto accepted = handlers.on_head(chunked ? std::nullopt : content_length);
    if (!accepted) handler_error = accepted.error();
    return accepted;
  }

  std::string for_url(std::string_view kind) const {
    return std::string(kind) + " for url (" + url + ")";
  }

  // Example: a redirect to an ftp address fails with CURLE_UNSUPPORTED_PROTOCOL after `redirected`
  // is set and before any head, giving "error following redirect for url (…)".
  framework::Result<void> outcome(CURLcode code) {
    if (handler_error) return framework::fail(*handler_error);
    if (code == CURLE_OK) {
      // A response without any head line (never sent by a real server) still yields a file.
      if (!head_seen && !hand_on_head()) return framework::fail(*handler_error);
      return {};
    }
    if (code == CURLE_TOO_MANY_REDIRECTS ||
        (redirected && !head_seen &&
         (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT))) {
      return framework::fail(for_url("error following redirect"));
    }
    // Once a head was handed on, any later curl failure belongs to the body.
    if (head_seen) return framework::fail(for_url("request or response body error"));
    return framework::fail(for_url("error sending request"));
  }
};

// curl calls this once per header line, including each status line and the blank line that ends a
// head. It does so for every response of a redirect chain and for interim 1xx responses.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Lines after the final head are trailers of a chunked body: they carry no data.
  if (transfer.head_seen) return length;

  const std::string_view line(data, length);
  // A status line starts a new head, so values from a skipped head do not leak into the next one.
  if (line.starts_with("HTTP/")) {
    transfer.location_in_head = false;
    transfer.chunked = false;
    transfer.content_length.reset();
    return length;
  }
  // A blank line ends a head; CURLINFO_RESPONSE_CODE then holds that head's status.
  if (trimmed(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Interim heads such as 100 Continue are skipped; the next status line resets the state.
    if (status / 100 == 1) return length;
    // A redirect status without a Location is final: a 302 with no Location has its body stored.
    if (is_followed_redirect(status) && transfer.location_in_head) {
      transfer.redirected = true;
      return length;
    }
    // CURL_WRITEFUNC_ERROR makes curl abort; handler_error is set, so outcome reports the
    // handler's text.
    return transfer.hand_on_head() ? length : CURL_WRITEFUNC_ERROR;
  }
  if (starts_with_ignoring_case(line, "location:")) {
    // 9 is the length of "location:".
    transfer.location_in_head = !trimmed(line.substr(9)).empty();
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    // 15 is the length of "content-length:". A value such as "12abc" or one past 64 bits clears
    // the length, so the body counts as unsized.
    const std::string_view value = trimmed(line.substr(15));
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc{} && end == value.data() + value.size()) {
      transfer.content_length = parsed;
    } else {
      transfer.content_length.reset();
    }
  } else if (starts_with_ignoring_case(line, "transfer-encoding:")) {
    // Any value counts, whatever encoding it names.
    transfer.chunked = true;
  }
  return length;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A zero-length call returns 0, which equals its length, so curl continues.
  if (length == 0) return 0;
  // A body arriving with no head line first hands on a head with whatever length is known.
  if (!transfer.head_seen && !transfer.hand_on_head()) return CURL_WRITEFUNC_ERROR;
  auto written = transfer.handlers.on_data(std::string_view(data, length));
  if (!written) {
    transfer.handler_error = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The client's check of the address before anything is sent.
framework::Result<Url> parse_url(const std::string& url) {
  Url parsed(curl_url());
  // Allocation or parse failure gives "builder error" without the address.
  if (!parsed) return framework::fail("builder error");
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so an unsupported one is rejected below with
  // the address in the text.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
    return framework::fail("builder error");
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return framework::fail("builder error for url (" + url + ")");
  }
  const std::string_view scheme_text(scheme);
  const bool supported = scheme_text == "http" || scheme_text == "https";
  curl_free(scheme);
  if (!supported) return framework::fail("builder error for url (" + url + ")");
  return parsed;
}

framework::Result<std::unique_ptr<Transfer>> make_transfer(std::string url,
                                                           ResponseHandlers handlers) {
  // c_str would end the text at the NUL and request a different address.
  if (url.find('\0') != std::string::npos) return framework::fail("builder error");
  auto parsed = parse_url(url);
  if (!parsed) return framework::fail(parsed.error());

  auto transfer = std::make_unique<Transfer>();
  transfer->url = std::move(url);
  transfer->parsed_url = std::move(*parsed);
  transfer->handlers = std::move(handlers);
  transfer->easy.reset(curl_easy_init());
  if (!transfer->easy) return framework::fail("the HTTP client could not be created");

  CURL* easy = transfer->easy.get();
  // The protocol lists limit both the first request and every redirect target to http and https.
  // NOSIGNAL keeps curl from using signals on this worker thread. The header and write callbacks
  // receive the Transfer itself as their user pointer.
  const bool configured =
      curl_easy_setopt(easy, CURLOPT_CURLU, transfer->parsed_url.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      // Each download is its own client: no connection is shared with another transfer.
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      // Larger pieces mean fewer writes and fewer progress events for the same body.
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, body_buffer_size) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get()) == CURLE_OK;
  if (!configured) return framework::fail("the HTTP client could not be created");
  return transfer;
}

}  // namespace

// Owns the multi handle and the thread that drives it. curl_global_init in the constructor is
// matched by curl_global_cleanup on both destructor paths.
struct HttpTransfers::Driver {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> arrivals;  // guarded by mutex
  bool stopping = false;                            // guarded by mutex
  std::thread thread;

  Driver() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    // The thread starts only with a multi handle; otherwise submit fails each transfer at once.
    if (multi != nullptr) thread = std::thread([this] { run(); });
  }

  // Sets stopping and wakes the poll. run then ends every pending and active transfer, and the
  // join waits for those completions to be posted, so the callers' executors must still exist.
  ~Driver() {
    if (multi == nullptr) {
      curl_global_cleanup();
      return;
    }
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
    curl_global_cleanup();
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    if (multi == nullptr) {
      transfer->complete(framework::fail("the HTTP client could not be created"));
      return;
    }
    {
      std::lock_guard lock(mutex);
      arrivals.push_back(std::move(transfer));
    }
    // Interrupts the poll wait, so a new transfer starts without waiting up to one second.
    curl_multi_wakeup(multi);
  }

  // Releases the transfer (its handlers close their files here), then resumes its caller.
  static void finish(std::unique_ptr<Transfer> transfer, CURLcode code) {
    // The outcome reads transfer fields, and `complete` is moved out to survive the reset.
    // Handlers are thus destroyed before the caller can resume.
    auto outcome = transfer->outcome(code);
    auto complete = std::move(transfer->complete);
    transfer.reset();
    complete(std::move(outcome));
  }

  void run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> arrived;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        // The swap takes all waiting arrivals in one short hold of the lock.
        arrived.swap(arrivals);
        stop = stopping;
      }
      for (auto& transfer : arrived) {
        CURL* easy = transfer->easy.get();
        if (stop || curl_multi_add_handle(multi, easy) != CURLM_OK) {
          // A transfer that arrives during stop, or that the multi handle rejects, ends as
          // aborted. With no head seen, that maps to "error sending request".
          finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
        } else {
          active.emplace(easy, std::move(transfer));
        }
      }
      if (stop) break;

      int running = 0;
      // All header and body callbacks run inside this call, on this thread.
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        // The handle is removed from the multi handle before finish destroys it.
        curl_multi_remove_handle(multi, easy);
        auto node = active.extract(easy);
        if (node) finish(std::move(node.mapped()), code);
      }
      // Sleeps until socket activity, a wakeup or 1000 ms.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // After stop, every transfer still active is removed and ended as aborted.
    for (auto& [easy, transfer] : active) {
      curl_multi_remove_handle(multi, easy);
      finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
    }
  }
};

HttpTransfers::HttpTransfers() : driver_(std::make_unique<Driver>()) {}

HttpTransfers::~HttpTransfers() = default;

// start runs inside async_initiate with the coroutine's completion handler. It wires `complete` to
// post the outcome to that handler's executor and then queues the transfer on the driver.
asio::awaitable<framework::Result<void>> HttpTransfers::get(std::string url,
                                                            ResponseHandlers handlers) {
  auto transfer = make_transfer(std::move(url), std::move(handlers));
  if (!transfer) co_return framework::fail(transfer.error());

  Driver* driver = driver_.get();
  auto start = [driver](auto handler, std::unique_ptr<Transfer> pending) {
    using Handler = decltype(handler);
    // std::function needs a copyable callable, and the completion handler is move-only, so a
    // shared_ptr holds it.
    auto shared = std::make_shared<Handler>(std::move(handler));
    // Counts as outstanding work of the caller's executor until the transfer has ended.
    auto executor = asio::prefer(asio::get_associated_executor(*shared),
                                 asio::execution::outstanding_work.tracked);
    pending->complete = [shared, executor](framework::Result<void> outcome) {
      asio::post(executor, [shared, outcome = std::move(outcome)]() mutable {
        (*shared)(std::move(outcome));
      });
    };
    driver->submit(std::move(pending));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(framework::Result<void>)>(
      std::move(start), asio::use_awaitable, std::move(*transfer));
}

}  // namespace command::cmds
