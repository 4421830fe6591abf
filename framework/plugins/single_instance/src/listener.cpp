#include "listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <utility>
#include <variant>

#include "framework/single_instance/handover.hpp"
#include "peer_user.hpp"

namespace framework::single_instance {

namespace {

using asio::local::stream_protocol;
constexpr auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Far above any real argument list; a peer that sends more is not a launch.
constexpr std::size_t max_message_size = 16 * 1024 * 1024;

// A failed accept is usually a lack of descriptors, which lasts a while; a pause keeps the
// listener from spinning on a worker meanwhile.
constexpr std::chrono::milliseconds accept_retry_pause{100};

asio::awaitable<Result<std::string>> read_to_end(stream_protocol::socket& connection) {
  std::string message;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto [error, count] = co_await connection.async_read_some(asio::buffer(chunk), as_tuple);
    message.append(chunk.data(), count);
    if (error == asio::error::eof) co_return message;
    if (error) co_return fail("reading a hand-over failed: " + error.message());
    if (message.size() > max_message_size) co_return fail("the hand-over message is too long");
  }
}

// A peer that connects and then stays silent gives its place back when the deadline passes.
asio::awaitable<Result<std::string>> read_message(stream_protocol::socket connection,
                                                  std::chrono::milliseconds deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto first = co_await (read_to_end(connection) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return fail("the hand-over was not finished in time");
  co_return std::get<0>(std::move(first));
}

asio::awaitable<void> call_back(std::shared_ptr<Listener> listener, Handover handover) {
  if (listener->stopped) co_return;
  // The callback belongs to the application; whatever it throws must not end the listener.
  try {
    listener->on_second_launch(std::move(handover.args), std::move(handover.cwd));
  } catch (...) {
  }
}

// One connection, read against its own deadline while others are read, then handed to the
// callback; its place is given back when the callback has returned.
asio::awaitable<void> serve_connection(std::shared_ptr<Listener> listener,
                                       stream_protocol::socket connection) {
  try {
    auto message = co_await read_message(std::move(connection), listener->read_deadline);
    if (message && !listener->stopped) {
      if (auto handover = parse_handover(*message)) {
        co_await asio::co_spawn(listener->callback_strand,
                                call_back(listener, std::move(*handover)), asio::use_awaitable);
      }
    }
  } catch (...) {
  }
  --listener->serving;
  listener->place_freed.cancel();
}

asio::awaitable<void> serve_on_strand(std::shared_ptr<Listener> listener) {
  const uid_t user = ::geteuid();
  for (;;) {
    // At the bound, further launches wait in the socket's backlog until a place is free.
    while (listener->serving >= Instance::max_concurrent_handovers && !listener->stopped) {
      listener->place_freed.expires_at(asio::steady_timer::time_point::max());
      co_await listener->place_freed.async_wait(as_tuple);
    }
    auto [accept_error, connection] = co_await listener->acceptor.async_accept(as_tuple);
    if (listener->stopped || !listener->acceptor.is_open()) co_return;
    if (accept_error) {
      asio::steady_timer pause(listener->strand, accept_retry_pause);
      co_await pause.async_wait(as_tuple);
      continue;
    }
    // Another user could otherwise occupy every place with connections that never finish.
    if (!peer_runs_as(connection.native_handle(), user)) continue;
    ++listener->serving;
    asio::co_spawn(listener->strand, serve_connection(listener, std::move(connection)),
                   asio::detached);
  }
}

}  // namespace

Listener::Listener(asio::any_io_executor strand_executor, asio::any_io_executor callback_executor,
                   std::string path, SecondLaunchCallback callback,
                   std::chrono::milliseconds deadline)
    : strand(std::move(strand_executor)),
      callback_strand(std::move(callback_executor)),
      acceptor(strand),
      place_freed(strand),
      socket_path(std::move(path)),
      on_second_launch(std::move(callback)),
      read_deadline(deadline) {}

Result<std::shared_ptr<Listener>> bind_listener(asio::any_io_executor executor,
                                                std::string socket_path,
                                                SecondLaunchCallback on_second_launch,
                                                std::chrono::milliseconds read_deadline) {
  auto listener = std::make_shared<Listener>(asio::make_strand(executor),
                                             asio::make_strand(executor), std::move(socket_path),
                                             std::move(on_second_launch), read_deadline);
  const auto failed = [&](std::string_view what, int error_number) {
    return fail("can't " + std::string(what) + " " + listener->socket_path + ": " +
                system_error_text(error_number));
  };

  // Created close-on-exec, so a child process of the application cannot keep the socket open
  // and take hand-overs after the application has gone.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("create a socket for", errno);
  asio::error_code error;
  listener->acceptor.assign(stream_protocol(), fd, error);
  if (error) {
    ::close(fd);
    return failed("use a socket for", error.value());
  }
  listener->acceptor.bind(stream_protocol::endpoint(listener->socket_path), error);
  if (error) return failed("bind", error.value());
  listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return failed("listen on", error.value());

  struct stat bound {};
  if (::lstat(listener->socket_path.c_str(), &bound) == 0) {
    listener->device = bound.st_dev;
    listener->inode = bound.st_ino;
  }
  return listener;
}

asio::awaitable<void> serve(std::shared_ptr<Listener> listener) {
  const asio::any_io_executor strand = listener->strand;
  co_await asio::co_spawn(strand, serve_on_strand(std::move(listener)), asio::use_awaitable);
}

void stop_listener(const std::shared_ptr<Listener>& listener) {
  if (listener->stopped.exchange(true)) return;
  // Deleting before closing: while the file names a listening socket, no other launch deletes it
  // and binds its own, so the file checked here is still this listener's.
  struct stat current {};
  if (::lstat(listener->socket_path.c_str(), &current) == 0 && current.st_dev == listener->device &&
      current.st_ino == listener->inode) {
    ::unlink(listener->socket_path.c_str());
  }
  asio::post(listener->strand, [listener] {
    asio::error_code ignored;
    listener->acceptor.close(ignored);
    listener->place_freed.cancel();
  });
}

}  // namespace framework::single_instance
