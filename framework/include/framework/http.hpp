#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::http {

namespace detail {
struct TransportCore;
struct ClientState;
struct ExchangeState;
}  // namespace detail

// A thread of its own on which every transfer of the clients made from it runs, so that a slow
// transfer never holds an async-runtime worker while bytes trickle in. Destroying the transport
// ends the transfers still running with an error and resumes their callers; it must therefore be
// destroyed before the runtime on which they wait. Clients and responses may outlive it; their
// operations then fail.
class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

 private:
  friend class Client;
  std::shared_ptr<detail::TransportCore> core_;
};

// Settings fixed when a client is made.
struct ClientSettings {
  // Redirects followed before a request fails with "error following redirect".
  std::uint32_t max_redirects = 10;
};

struct Request {
  std::string method = "GET";
  std::string url;
};

struct Header {
  std::string name;
  std::string value;
};

// The head of the final response, after every redirect followed.
struct ResponseHead {
  std::string url;  // the address the response came from
  std::uint16_t status = 0;
  std::string status_text;
  std::vector<Header> headers;  // in the order received
  // The declared body length; none for a chunked body or one that ends with the connection.
  std::optional<std::uint64_t> content_length;
};

// A response whose body is being read. It reads ahead of its caller into buffers of its own, so
// the next piece is usually waiting when it is asked for. Destroying it abandons the rest of the
// body and closes its connection. One caller at a time; any thread.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  const ResponseHead& head() const { return head_; }

  // The next piece of the body as it arrived, at most 1 MiB, without any content decoding. It
  // stays valid until the next call or until the response is destroyed. Empty once the body has
  // ended. Fails with "request or response body error for url (<url>)"; the body then ends.
  asio::awaitable<Result<std::string_view>> read();

 private:
  friend class Client;
  Response(ResponseHead head, std::shared_ptr<detail::TransportCore> transport,
           std::shared_ptr<detail::ExchangeState> exchange);
  void release();

  ResponseHead head_;
  std::shared_ptr<detail::TransportCore> transport_;
  std::shared_ptr<detail::ExchangeState> exchange_;
};

// An HTTP/1.1 client with connections of its own, which no other client shares; they close when
// the client and its responses are gone. It sends `accept: */*` and no other header, cookie or
// credential of its own, follows redirects, and stores no cookie. Thread-safe.
class Client {
 public:
  explicit Client(Transport& transport, ClientSettings settings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` and waits for the head of the final response; every status counts as a
  // response. Fails with "builder error" (an address that cannot be parsed), "builder error for
  // url (<url>)" (a scheme other than http or https, or no host), "error following redirect for
  // url (<url>)" or "error sending request for url (<url>)", where <url> is `request.url`.
  asio::awaitable<Result<Response>> send(Request request);

 private:
  std::shared_ptr<detail::TransportCore> transport_;
  std::shared_ptr<detail::ClientState> state_;
};

}  // namespace framework::http
