#include "framework/single_instance/instance.hpp"

#include <sys/un.h>
#include <unistd.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <utility>

#include "framework/single_instance/handover.hpp"
#include "launch_lock.hpp"
#include "listener.hpp"

namespace framework::single_instance {

namespace {

using asio::local::stream_protocol;

bool nobody_listens(const asio::error_code& error) {
  return error.value() == ENOENT || error.value() == ECONNREFUSED;
}

}  // namespace

Instance Instance::start(Runtime& runtime, std::string socket_path,
                         const std::vector<std::string>& args, std::string_view cwd,
                         SecondLaunchCallback on_second_launch,
                         std::chrono::milliseconds read_deadline) {
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Instance(Outcome::not_listening, "the socket path is too long: " + socket_path, {});
  }

  // Without the lock, launches at the same moment could all find no socket, and each would
  // delete the one the previous bound and listen on its own. Should the lock file be unusable,
  // the check still runs, just without that protection.
  auto lock = LaunchLock::acquire(socket_path + ".lock");

  const stream_protocol::endpoint endpoint(socket_path);
  stream_protocol::socket connection(runtime.executor());
  asio::error_code error;
  connection.connect(endpoint, error);
  if (!error) {
    if (lock) lock->release();
    asio::write(connection, asio::buffer(encode_handover(args, cwd)), error);
    if (error) {
      return Instance(
          Outcome::not_listening,
          "can't hand over to the running instance: " + system_error_text(error.value()), {});
    }
    return Instance(Outcome::handed_over, {}, {});
  }
  if (!nobody_listens(error)) {
    return Instance(Outcome::not_listening,
                    "can't connect to " + socket_path + ": " + system_error_text(error.value()),
                    {});
  }

  // Nobody accepts on the file, so it is left over from an instance that did not exit normally.
  ::unlink(socket_path.c_str());
  auto listener = bind_listener(runtime.executor(), std::move(socket_path),
                                std::move(on_second_launch), read_deadline);
  if (!listener) return Instance(Outcome::not_listening, std::move(listener.error()), {});
  runtime.spawn(serve(*listener));
  return Instance(Outcome::listening, {}, std::move(*listener));
}

Instance::Instance(Outcome outcome, std::string failure, std::shared_ptr<Listener> listener)
    : outcome_(outcome), failure_(std::move(failure)), listener_(std::move(listener)) {}

Instance::Instance(Instance&&) noexcept = default;

Instance& Instance::operator=(Instance&& other) noexcept {
  if (this != &other) {
    remove_socket();
    outcome_ = other.outcome_;
    failure_ = std::move(other.failure_);
    listener_ = std::move(other.listener_);
  }
  return *this;
}

Instance::~Instance() {
  remove_socket();
}

void Instance::remove_socket() {
  if (listener_) stop_listener(listener_);
}

}  // namespace framework::single_instance
