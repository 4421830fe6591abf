// Child processes on Linux: posix_spawn to start, a pidfd to learn of the exit without a
// blocked thread, non-blocking pipes for the output. A macOS backend would wait on a kqueue
// EVFILT_PROC event instead of the pidfd.
#include "framework/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <thread>
#include <utility>

#include "framework/unique_fd.hpp"

extern char** environ;

namespace framework {

namespace {

using namespace asio::experimental::awaitable_operators;

// glibc 2.36 declares pidfd_open in <sys/pidfd.h> without C linkage, so C++ cannot link against
// it; the system call itself has been there since Linux 5.3.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

struct SpawnFileActions {
  posix_spawn_file_actions_t value;
  SpawnFileActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct StartedChild {
  pid_t pid;
  UniqueFd output;  // read ends of the pipes, or closed when not piped
  UniqueFd error;
};

bool holds_nul(const ChildCommand& command) {
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  return has_nul(command.program) ||
         std::any_of(command.arguments.begin(), command.arguments.end(), has_nul);
}

Result<StartedChild> start_child(const ChildCommand& command) {
  SpawnFileActions actions;
  std::array<Pipe, 3> pipes;
  const std::array<ChildStdio, 3> settings{command.input, command.output, command.error};
  for (int fd = 0; fd < 3; ++fd) {
    switch (settings[fd]) {
      case ChildStdio::inherit:
        break;
      case ChildStdio::null_device:
        posix_spawn_file_actions_addopen(&actions.value, fd, "/dev/null", O_RDWR, 0);
        break;
      case ChildStdio::pipe: {
        auto pipe = make_pipe();
        if (!pipe) return fail(pipe.error());
        // The child's end must be the write end for output streams, the read end for input.
        const int child_end = fd == 0 ? pipe->read_end.get() : pipe->write_end.get();
        posix_spawn_file_actions_adddup2(&actions.value, child_end, fd);
        pipes[fd] = std::move(*pipe);
        break;
      }
    }
  }

  // Worker threads may block signals and the host may ignore SIGPIPE; neither is meant for the
  // child, which starts with an empty mask and SIGPIPE at its default action.
  SpawnAttributes attributes;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes.value, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes.value, &signals);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& argument : command.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, command.program.c_str(), &actions.value, &attributes.value,
                                   argv.data(), environ);
  if (error != 0) return fail(system_error_text(error));
  return StartedChild{pid, std::move(pipes[1].read_end), std::move(pipes[2].read_end)};
}

asio::awaitable<Result<int>> wait_for_exit(pid_t pid, asio::posix::stream_descriptor exit_fd) {
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) co_return status;
    if (reaped < 0 && errno != EINTR) co_return fail(system_error_text(errno));
    if (reaped == 0) {
      // A pidfd becomes readable when its process exits; a wake-up without an exit just loops.
      auto [error] = co_await exit_fd.async_wait(asio::posix::stream_descriptor::wait_read,
                                                 asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return fail(system_error_text(error.value()));
    }
  }
}

asio::awaitable<Result<std::string>> read_to_end(asio::posix::stream_descriptor pipe) {
  std::string data;
  if (!pipe.is_open()) co_return data;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto [error, count] = co_await pipe.async_read_some(
        asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    data.append(buffer.data(), count);
    if (error == asio::error::eof) co_return data;
    if (error) co_return fail(system_error_text(error.value()));
  }
}

// Takes ownership of `fd`; a descriptor that cannot join the reactor is closed.
Result<asio::posix::stream_descriptor> watch(const asio::any_io_executor& executor, UniqueFd fd) {
  asio::posix::stream_descriptor descriptor(executor);
  if (fd.get() < 0) return descriptor;
  asio::error_code error;
  descriptor.assign(fd.get(), error);
  if (error) return fail(system_error_text(error.value()));
  fd.release();
  return descriptor;
}

// Reaps a child that can no longer be awaited, so that it does not stay behind as a zombie.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

asio::awaitable<Result<ChildOutcome>> run_child(ChildCommand command) {
  if (holds_nul(command)) co_return fail("nul byte found in provided data");
  const auto executor = co_await asio::this_coro::executor;

  auto started = start_child(command);
  if (!started) co_return fail(started.error());

  UniqueFd pidfd(open_pidfd(started->pid));
  if (pidfd.get() < 0) {
    const int error = errno;
    reap_in_background(started->pid);
    co_return fail(system_error_text(error));
  }
  auto exit_watch = watch(executor, std::move(pidfd));
  auto output_watch = watch(executor, std::move(started->output));
  auto error_watch = watch(executor, std::move(started->error));
  if (!exit_watch || !output_watch || !error_watch) {
    reap_in_background(started->pid);
    co_return fail(!exit_watch     ? exit_watch.error()
                   : !output_watch ? output_watch.error()
                                   : error_watch.error());
  }

  auto [status, output, error] =
      co_await (wait_for_exit(started->pid, std::move(*exit_watch)) &&
                read_to_end(std::move(*output_watch)) && read_to_end(std::move(*error_watch)));
  if (!status) co_return fail(status.error());
  if (!output) co_return fail(output.error());
  if (!error) co_return fail(error.error());
  co_return ChildOutcome{*status, std::move(*output), std::move(*error)};
}

}  // namespace framework
