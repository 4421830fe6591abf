/*
 * Runs a small HTTP/1.1 server on the loopback address at a port the kernel picks, for tests that
 * need canned answers. The constructor starts one acceptor thread, and it starts one thread per
 * accepted connection. Each connection thread reads the request head, records a lower-cased copy,
 * looks up the route or falls back to 404, then writes the head and body chunk by chunk and
 * closes. routes_, heads_ and connections_ are shared between the test thread and these threads,
 * all under mutex_. The destructor stops accepting first, then waits for every connection to end.
 */
#include "http_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace testing_support {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a peer that already closed
// give a false return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Chunk sizes in chunked framing are written in hex, so 4096 becomes "1000".
std::string hex(std::size_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

}  // namespace

// sin_port stays zero, so bind takes any free port, and getsockname writes the chosen one back
// into address. Any failed step throws before the acceptor thread exists.
HttpTestServer::HttpTestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (listener_ < 0 || ::bind(listener_, generic, sizeof address) != 0 ||
      ::listen(listener_, 128) != 0 || ::getsockname(listener_, generic, &length) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// shutdown makes the blocked accept4 fail, so accept_loop returns and the join ends. The
// connection threads are joined only after that, so the vector no longer grows. Each join waits
// until that client has closed its side, because serve drains until then.
HttpTestServer::~HttpTestServer() {
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  for (auto& connection : connections_) connection.join();
}

// A second call for the same path replaces the first answer. The lock is needed because serve
// threads read routes_ at the same time.
void HttpTestServer::route(const std::string& path, TestResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy made under the lock, so the caller may keep it while new requests arrive.
std::vector<std::string> HttpTestServer::request_heads() {
  std::lock_guard lock(mutex_);
  return heads_;
}

void HttpTestServer::accept_loop() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, connection] { serve(connection); });
  }
}

void HttpTestServer::serve(int connection) {
  std::string head;
  char buffer[4096];
  // A client that closes before the blank line ends the connection with nothing recorded. Any
  // bytes after the blank line stay in head and are ignored.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ::close(connection);
      return;
    }
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // The path is the text between the first two spaces of the request line, so "GET /a?b=1
  // HTTP/1.1" gives "/a?b=1".
  const auto path_start = head.find(' ') + 1;
  const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);

  TestResponse response;
  {
    std::lock_guard lock(mutex_);
    std::string lowered = head;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    heads_.push_back(lowered);
    const auto found = routes_.find(path);
    if (found != routes_.end()) {
      // The response is copied so that sending, and the before_chunk hook, run outside the lock.
      response = found->second;
    } else {
      response.status = 404;
      response.chunks = {"not found"};
    }
  }

  // With chunks "ab" and "cde" and missing_bytes 2, this gives Content-Length 7 while only 5 bytes
  // follow before the close.
  std::size_t length = response.missing_bytes;
  for (const auto& chunk : response.chunks) length += chunk.size();
  std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\n";
  answer += response.framing == TestResponse::Framing::chunked
                ? "Transfer-Encoding: chunked\r\n"
                : "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& header : response.extra_headers) answer += header + "\r\n";
  answer += "Connection: close\r\n\r\n";
  bool open = send_all(connection, answer);

  for (std::size_t i = 0; open && i < response.chunks.size(); ++i) {
    // The hook runs between chunks and without the lock, so it may block without stalling other
    // connections or route calls.
    if (i > 0 && response.before_chunk) response.before_chunk(i);
    const std::string& chunk = response.chunks[i];
    open = response.framing == TestResponse::Framing::chunked
               ? send_all(connection, hex(chunk.size()) + "\r\n" + chunk + "\r\n")
               : send_all(connection, chunk);
  }
  // The closing zero-size chunk is sent only if every chunk went out.
  if (open && response.framing == TestResponse::Framing::chunked) send_all(connection, "0\r\n\r\n");
  ::shutdown(connection, SHUT_WR);
  // Drain until the client closes, so that it never sees a reset instead of the end.
  while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(connection);
}

}  // namespace testing_support
