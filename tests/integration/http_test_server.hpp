#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// One canned answer. Every chunk is written on its own; `before_chunk(i)` runs before chunk
// i > 0 is sent, so a test can hold the body or step it in lockstep with the client.
struct TestResponse {
  int status = 200;
  std::vector<std::string> chunks;
  enum class Framing { content_length, chunked } framing = Framing::content_length;
  // Declares this many more bytes than the chunks hold, then closes: a body cut short.
  std::uint64_t missing_bytes = 0;
  std::vector<std::string> extra_headers;
  std::function<void(std::size_t index)> before_chunk;
};

// An HTTP/1.1 server on 127.0.0.1 with a thread per connection, answering GET requests by exact
// path (query included) and 404 for anything else. Closes each connection after one answer.
class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void route(const std::string& path, TestResponse response);
  std::string url(const std::string& path) const;
  std::uint16_t port() const { return port_; }
  // The request heads received so far, lower-cased.
  std::vector<std::string> request_heads();

 private:
  void accept_loop();
  void serve(int connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, TestResponse> routes_;
  std::vector<std::string> heads_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testing_support
