/*
 * Decides, under a launch lock beside the socket, whether this launch hands over to a running
 * instance or becomes the listener. start() checks the path length, takes the lock and looks at
 * the socket path with lstat. Another user's file leads to refusal, and this user's non-socket
 * file or unanswered socket is unlinked. A socket that answers and runs as this user receives the
 * encoded hand-over. Otherwise start() binds a listener and spawns its serve loop on the runtime.
 * The returned Instance owns the listener and stops it when destroyed or assigned over.
 */
#include "framework/single_instance/instance.hpp"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <utility>

#include "framework/single_instance/handover.hpp"
#include "launch_lock.hpp"
#include "listener.hpp"
#include "peer_user.hpp"

namespace framework::single_instance {

namespace {

using asio::local::stream_protocol;

// Either error means no process accepts at the path, so the file there can be replaced.
bool nobody_listens(const asio::error_code& error) {
  return error.value() == ENOENT || error.value() == ECONNREFUSED;
}

// What lies at the socket path, seen without following a symbolic link.
enum class Found { nothing, own_socket, own_other_file, other_users_file, unknown };

// lstat shows a symbolic link as itself. A file not owned by the effective user counts as foreign
// even when it is a socket. why is set only for the other_users_file and unknown results.
Found inspect(const std::string& path, std::string& why) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    if (errno == ENOENT) return Found::nothing;
    why = "can't inspect " + path + ": " + system_error_text(errno);
    return Found::unknown;
  }
  if (entry.st_uid != ::geteuid()) {
    why = path + " belongs to another user";
    return Found::other_users_file;
  }
  return S_ISSOCK(entry.st_mode) ? Found::own_socket : Found::own_other_file;
}

}  // namespace

Instance Instance::start(Runtime& runtime, std::string socket_path,
                         const std::vector<std::string>& args, std::string_view cwd,
                         SecondLaunchCallback on_second_launch,
                         std::chrono::milliseconds read_deadline,
                         std::chrono::milliseconds lock_wait) {
  // sun_path must also hold the terminating zero, so a path exactly its size is already too long.
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Instance(Outcome::not_listening, "the socket path is too long: " + socket_path, {});
  }

  // Without the lock, launches at the same moment could all find no socket, and each would
  // delete the one the previous bound and listen on its own.
  auto lock = LaunchLock::acquire(socket_path + ".lock", lock_wait);
  if (!lock) return refusing(std::move(lock.error()));

  std::string why;
  switch (inspect(socket_path, why)) {
    case Found::other_users_file:
      return refusing(std::move(why));
    case Found::unknown:
      return Instance(Outcome::not_listening, std::move(why), {});
    case Found::own_other_file:
      // Not a socket, so nobody can listen on it; this user's own leftover is cleared away.
      ::unlink(socket_path.c_str());
      break;
    case Found::nothing:
      break;
    case Found::own_socket: {
      const stream_protocol::endpoint endpoint(socket_path);
      stream_protocol::socket connection(runtime.executor());
      asio::error_code error;
      connection.connect(endpoint, error);
      if (!error) {
        // The lock is let go once a listener answers, so other launches do not wait through this
        // one's peer check and write.
        lock->release();
        // The check runs on the connection, since a socket file of this user's could still be
        // served by a process of another user.
        if (!peer_runs_as(connection.native_handle(), ::geteuid())) {
          return refusing(socket_path + " is served by another user");
        }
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
      // Nobody accepts on the file, so it is left over from an instance that did not exit
      // normally.
      ::unlink(socket_path.c_str());
      break;
    }
  }

  // The lock is still held here and goes only when start() returns, after the bind, so a launch
  // arriving at the same moment cannot find the path empty in between.
  auto listener = bind_listener(runtime.executor(), std::move(socket_path),
                                std::move(on_second_launch), read_deadline);
  if (!listener) return Instance(Outcome::not_listening, std::move(listener.error()), {});
  // serve() runs as a task on the runtime, while the Instance keeps a share of the listener so
  // remove_socket can stop it.
  runtime.spawn(serve(*listener));
  return Instance(Outcome::listening, {}, std::move(*listener));
}

Instance::Instance(Outcome outcome, std::string failure, std::shared_ptr<Listener> listener)
    : outcome_(outcome), failure_(std::move(failure)), listener_(std::move(listener)) {}

Instance Instance::refusing(std::string why) {
  Instance instance(Outcome::not_listening, std::move(why), {});
  instance.refused_ = true;
  return instance;
}

// The moved-from Instance keeps an empty listener_, so its destructor stops nothing.
Instance::Instance(Instance&&) noexcept = default;

// The current listener is stopped before the other's is taken over, so a replaced listening
// Instance does not leave its socket serving.
Instance& Instance::operator=(Instance&& other) noexcept {
  if (this != &other) {
    remove_socket();
    outcome_ = other.outcome_;
    failure_ = std::move(other.failure_);
    refused_ = other.refused_;
    listener_ = std::move(other.listener_);
  }
  return *this;
}

Instance::~Instance() {
  remove_socket();
}

// An Instance that never listened holds no listener, so for it this does nothing, however often it
// is called.
void Instance::remove_socket() {
  if (listener_) stop_listener(listener_);
}

}  // namespace framework::single_instance
