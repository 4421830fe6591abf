#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "framework/result.hpp"
#include "framework/single_instance/instance.hpp"

namespace framework::single_instance {

// The listening side. Shared by the Instance handle and the serving tasks; the acceptor, the
// count of connections being served and the timer that reports a freed place are used only on
// `strand`. Callbacks run on `callback_strand`, so they never overlap.
struct Listener {
  Listener(asio::any_io_executor strand_executor, asio::any_io_executor callback_executor,
           std::string path, SecondLaunchCallback callback, std::chrono::milliseconds deadline);

  asio::any_io_executor strand;
  asio::any_io_executor callback_strand;
  asio::local::stream_protocol::acceptor acceptor;
  std::size_t serving = 0;
  asio::steady_timer place_freed;
  std::string socket_path;
  // The socket file this listener created, so that removal never deletes a later instance's one.
  dev_t device = 0;
  ino_t inode = 0;
  SecondLaunchCallback on_second_launch;
  std::chrono::milliseconds read_deadline;
  std::atomic<bool> stopped{false};
};

// Binds and listens at `socket_path` on a new strand of `executor`.
Result<std::shared_ptr<Listener>> bind_listener(asio::any_io_executor executor,
                                                std::string socket_path,
                                                SecondLaunchCallback on_second_launch,
                                                std::chrono::milliseconds read_deadline);

// Accepts connections until the listener is stopped, serving up to
// Instance::max_concurrent_handovers of them at once.
asio::awaitable<void> serve(std::shared_ptr<Listener> listener);

// Deletes the socket file if it is still the one this listener bound, then closes the acceptor.
void stop_listener(const std::shared_ptr<Listener>& listener);

}  // namespace framework::single_instance
