#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime.hpp"

namespace framework::single_instance {

enum class Outcome {
  // A running instance took the hand-over; the caller ends the process with status 0.
  handed_over,
  // This process is the instance and hears later launches.
  listening,
  // This process runs as an instance that later launches cannot reach.
  not_listening,
};

// Called once per later launch with its arguments and working folder, on a worker thread of the
// runtime, one call at a time.
using SecondLaunchCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;

struct Listener;

// The single-instance check of one process and, when it became the instance, the listener that
// owns the socket. Launches that run the check at the same moment are serialised by an advisory
// lock on a file beside the socket, so exactly one of them binds it.
//
// The socket and the lock file may sit in a folder that every user can write to, so both are used
// only when they belong to this process's user, and never through a symbolic link; a listener
// that answers is trusted only when it runs as this user, and connections from other users are
// dropped unread.
class Instance {
 public:
  // How long the listener waits for a connected peer to finish its message before it drops the
  // connection.
  static constexpr std::chrono::milliseconds default_read_deadline{5000};

  // How long a launch waits for another launch's check to finish before it gives up listening.
  static constexpr std::chrono::milliseconds default_lock_wait{5000};

  // Connections read at the same time, each against its own deadline; further ones wait in the
  // socket's backlog.
  static constexpr std::size_t max_concurrent_handovers = 32;

  // Connects to `socket_path` and hands over `args` and `cwd` when an instance answers; otherwise
  // removes a stale socket file and listens there. Blocks for the lock (at most `lock_wait`), the
  // connect and the write. `runtime` must outlive the returned Instance.
  static Instance start(Runtime& runtime, std::string socket_path,
                        const std::vector<std::string>& args, std::string_view cwd,
                        SecondLaunchCallback on_second_launch,
                        std::chrono::milliseconds read_deadline = default_read_deadline,
                        std::chrono::milliseconds lock_wait = default_lock_wait);

  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;
  ~Instance();

  Outcome outcome() const { return outcome_; }

  // Why the process is not listening; empty otherwise.
  const std::string& failure() const { return failure_; }

  // Whether the process does not listen because it could not take the launch lock in time, or
  // would not use what it found at the shared path: another user's socket or lock file, a
  // symbolic link, a lock file that is not a regular file. The user is told, since later launches
  // will not find this instance.
  bool refused() const { return refused_; }

  // Deletes the socket file if it is still this listener's and stops serving. A callback already
  // running finishes; no further one starts. Safe to call more than once.
  void remove_socket();

 private:
  Instance(Outcome outcome, std::string failure, std::shared_ptr<Listener> listener);
  static Instance refusing(std::string why);

  Outcome outcome_;
  std::string failure_;
  bool refused_ = false;
  std::shared_ptr<Listener> listener_;
};

}  // namespace framework::single_instance
