// Real launches of a probe program that runs the single-instance check, against a socket in a
// temporary folder of this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/runtime.hpp"
#include "framework/single_instance/handover.hpp"
#include "framework/single_instance/instance.hpp"

extern char** environ;

namespace si = framework::single_instance;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: the machine is shared, and nothing here measures speed.
constexpr auto patience = 30s;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// One running probe, with pipes to its standard input and output.
class Probe {
 public:
  static constexpr std::string_view no_line = "<no line: the output ended or the deadline passed>";

  struct Options {
    std::vector<std::string> extra_args;
    fs::path cwd;
    std::vector<std::string> environment;
  };

  Probe(const std::string& socket, const Options& options) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    Fd child_in(in[0]);
    Fd child_out(out[1]);
    stdin_ = Fd(in[1]);
    stdout_ = Fd(out[0]);

    std::vector<std::string> args{SINGLE_INSTANCE_PROBE, socket};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    const auto argv = pointers(args);
    const auto envp = pointers(environment);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(error)));
    args_ = std::move(args);
  }

  Probe(Probe&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        stdin_(std::move(other.stdin_)),
        stdout_(std::move(other.stdout_)),
        buffered_(std::move(other.buffered_)),
        args_(std::move(other.args_)) {}

  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  const std::vector<std::string>& args() const { return args_; }

  void send_line(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(stdin_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line of output, or a text saying that none came before the output ended or the
  // deadline passed.
  std::string read_line() {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      if (!fill(deadline)) return std::string(no_line);
    }
  }

  // The next hand-over the probe reports.
  std::optional<si::Handover> read_handover() {
    const std::string line = read_line();
    if (!line.starts_with("handover ")) {
      ADD_FAILURE() << "expected a hand-over, got " << line;
      return std::nullopt;
    }
    const auto json = nlohmann::json::parse(line.substr(std::strlen("handover ")));
    return si::Handover{.args = json.at("args").get<std::vector<std::string>>(),
                        .cwd = json.at("cwd").get<std::string>()};
  }

  // Closes the probe's input, which ends an instance.
  void close_input() { stdin_.reset(); }

  // Waits until the output ends, which happens when the probe exits, and returns its exit status
  // (-1 unless it exited normally), or nothing if the deadline passed first.
  std::optional<int> wait_for_exit() {
    const auto deadline = Clock::now() + patience;
    while (fill(deadline)) {
    }
    if (Clock::now() >= deadline) return std::nullopt;
    int status = 0;
    if (::waitpid(std::exchange(pid_, -1), &status, 0) < 0) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void kill_hard() {
    ASSERT_EQ(::kill(pid_, SIGKILL), 0);
    int status = 0;
    ASSERT_GT(::waitpid(std::exchange(pid_, -1), &status, 0), 0);
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  // Reads what is available; false at the end of the output or when the deadline passed.
  bool fill(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd ready{.fd = stdout_.get(), .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) return true;
    if (polled <= 0) return false;
    std::array<char, 4096> chunk;
    const ssize_t count = ::read(stdout_.get(), chunk.data(), chunk.size());
    if (count <= 0) return false;
    buffered_.append(chunk.data(), static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  Fd stdin_;
  Fd stdout_;
  std::string buffered_;
  std::vector<std::string> args_;
};

sockaddr_un unix_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A connection made by hand, as a client that is not the program would make it.
Fd connect_to(const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to " << path << ": " << std::strerror(errno);
  }
  return fd;
}

// The socket file that a process leaves when it dies without exiting normally.
void leave_stale_socket(const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd.get(), 1), 0);
}

// Another local user, for the tests that run as root; nothing on the machine runs as this one.
constexpr uid_t other_user = 65534;

bool running_as_root() {
  return ::geteuid() == 0;
}

// Runs `work` in a child process that has become `user` and returns the child's id; the child
// ends with status 0 when `work` returns true. The child only makes system calls, which is all that
// is safe after forking a process with threads.
template <class Work>
pid_t fork_as(uid_t user, Work work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0;
    ::_exit(ok && work() ? 0 : 1);
  }
  return child;
}

int exit_status(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A listening socket at `path`, bound and put to listening by `user`, so that its file and the
// credentials a client sees are that user's. This process keeps the socket to look at what
// reaches it.
Fd listen_as(uid_t user, const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  const pid_t child = fork_as(user, [&] {
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(fd.get(), 8) == 0;
  });
  EXPECT_EQ(exit_status(child), 0) << "listening as user " << user << " at " << path;
  return fd;
}

// A listening socket of this process at `path`.
Fd listen_at(const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 8), 0);
  return fd;
}

// Whether a connection waits to be accepted. A launch connects before it prints its outcome, so
// once the outcome is read the answer is settled.
bool has_pending_connection(const Fd& listening) {
  pollfd ready{.fd = listening.get(), .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, 0) == 1;
}

class SingleInstanceLaunch : public testing::Test {
 protected:
  void SetUp() override {
    // Not under $TMPDIR: a socket path must stay within a little over 100 bytes.
    std::string pattern = "/tmp/kelvadore-si-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    socket_ = si::socket_path("com.kelvadore.probe-test", folder_.string());
  }

  void TearDown() override { fs::remove_all(folder_); }

  Probe launch(Probe::Options options = {}) { return Probe(socket_, options); }

  // Launches a probe and expects it to become the listening instance.
  Probe launch_instance(Probe::Options options = {}) {
    Probe probe = launch(std::move(options));
    EXPECT_EQ(probe.read_line(), "listening");
    return probe;
  }

  fs::path folder_;
  std::string socket_;
};

}  // namespace

TEST_F(SingleInstanceLaunch, SecondLaunchHandsOverArgumentsAndFolderAndExitsZero) {
  Probe instance = launch_instance();
  const fs::path elsewhere = folder_ / "somewhere else";
  fs::create_directory(elsewhere);

  Probe second = launch({.extra_args = {"--open", "two words", "\xC3\xA9t\xC3\xA9", ""},
                         .cwd = elsewhere,
                         .environment = {}});
  EXPECT_EQ(second.read_line(), "handed_over");
  EXPECT_EQ(second.wait_for_exit(), 0);

  const auto handover = instance.read_handover();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->cwd, elsewhere.string());
  EXPECT_EQ(handover->args, second.args());

  // A further launch reaches the same instance.
  Probe third = launch({.extra_args = {"third"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(third.read_line(), "handed_over");
  EXPECT_EQ(third.wait_for_exit(), 0);
  const auto next = instance.read_handover();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->args, third.args());

  // On exit the instance deletes its socket, so the next launch becomes the instance.
  EXPECT_TRUE(fs::exists(socket_));
  instance.close_input();
  EXPECT_EQ(instance.wait_for_exit(), 0);
  EXPECT_FALSE(fs::exists(socket_));
  Probe successor = launch_instance();
}

TEST_F(SingleInstanceLaunch, SocketOfAKilledInstanceIsRecovered) {
  Probe killed = launch_instance();
  killed.kill_hard();
  ASSERT_TRUE(fs::exists(socket_)) << "a killed instance should leave its socket file behind";

  Probe instance = launch_instance();
  Probe later = launch({.extra_args = {"later"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(later.read_line(), "handed_over");
  EXPECT_EQ(later.wait_for_exit(), 0);
  const auto handover = instance.read_handover();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->args, later.args());
}

TEST_F(SingleInstanceLaunch, SilentGarbageAndEmptyConnectionsDoNotBlockTheNextHandOver) {
  Probe instance = launch_instance(
      {.extra_args = {}, .cwd = {}, .environment = {"SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS=300"}});

  // Connected first and never written to or closed: the listener gives up on it.
  Fd silent = connect_to(socket_);
  {
    Fd garbage = connect_to(socket_);
    const std::string bytes = "\xFF\xFE\0\0not text"s;
    ASSERT_EQ(::write(garbage.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  { Fd empty = connect_to(socket_); }

  Probe later = launch({.extra_args = {"later"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(later.read_line(), "handed_over");
  EXPECT_EQ(later.wait_for_exit(), 0);

  // The garbage is dropped; a connection closed at once counts as a launch without arguments.
  const auto from_empty = instance.read_handover();
  ASSERT_TRUE(from_empty.has_value());
  EXPECT_EQ(*from_empty, (si::Handover{.args = {""}, .cwd = ""}));
  const auto from_later = instance.read_handover();
  ASSERT_TRUE(from_later.has_value());
  EXPECT_EQ(from_later->args, later.args());
}

TEST_F(SingleInstanceLaunch, OfTenSimultaneousLaunchesExactlyOneBecomesTheInstance) {
  constexpr int rounds = 6;
  constexpr int launches = 10;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round starts from a stale socket file, which the launches must also agree on.
    if (round % 2 == 1) leave_stale_socket(socket_);

    std::vector<Probe> probes;
    for (int i = 0; i < launches; ++i) {
      probes.push_back(launch({.extra_args = {"launch-" + std::to_string(i)},
                               .cwd = {},
                               .environment = {"SINGLE_INSTANCE_PROBE_WAIT=1"}}));
    }
    for (Probe& probe : probes) probe.send_line("go");

    std::vector<Probe*> instances;
    std::set<std::vector<std::string>> handed_over;
    for (Probe& probe : probes) {
      const auto outcome = probe.read_line();
      if (outcome == "listening") {
        instances.push_back(&probe);
      } else {
        EXPECT_EQ(outcome, "handed_over");
        EXPECT_EQ(probe.wait_for_exit(), 0);
        handed_over.insert(probe.args());
      }
    }
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(handed_over.size(), static_cast<std::size_t>(launches - 1));

    Probe& instance = *instances.front();
    std::set<std::vector<std::string>> received;
    for (int i = 0; i < launches - 1; ++i) {
      const auto handover = instance.read_handover();
      if (!handover) break;
      received.insert(handover->args);
    }
    EXPECT_EQ(received, handed_over);

    instance.close_input();
    EXPECT_EQ(instance.wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(socket_));
  }
}

// A silent peer holds its place until its deadline, here far beyond the test, yet launches
// behind it are served while it waits.
TEST_F(SingleInstanceLaunch, SilentConnectionsDoNotHoldUpAHandOver) {
  Probe instance =
      launch_instance({.extra_args = {},
                       .cwd = {},
                       .environment = {"SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS=3600000"}});
  std::vector<Fd> silent;
  for (std::size_t i = 0; i + 1 < si::Instance::max_concurrent_handovers; ++i) {
    silent.push_back(connect_to(socket_));
  }

  Probe later = launch({.extra_args = {"later"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(later.read_line(), "handed_over");
  EXPECT_EQ(later.wait_for_exit(), 0);
  const auto handover = instance.read_handover();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->args, later.args());
}

// With every place taken, a launch waits in the backlog and is served, in its turn, once enough
// places have been given back; each silent peer that closes counts as a launch without arguments.
TEST_F(SingleInstanceLaunch, ServesAtMostTheBoundAtOnce) {
  constexpr std::size_t queued_silent = 8;
  Probe instance =
      launch_instance({.extra_args = {},
                       .cwd = {},
                       .environment = {"SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS=3600000"}});
  std::vector<Fd> silent;
  for (std::size_t i = 0; i < si::Instance::max_concurrent_handovers + queued_silent; ++i) {
    silent.push_back(connect_to(socket_));
  }
  Probe later = launch({.extra_args = {"later"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(later.read_line(), "handed_over");
  EXPECT_EQ(later.wait_for_exit(), 0);

  // The launch is accepted only after the first queued_silent + 1 places have been given back.
  const si::Handover empty{.args = {""}, .cwd = ""};
  for (std::size_t i = 0; i <= queued_silent; ++i) {
    SCOPED_TRACE("closing silent peer " + std::to_string(i));
    silent[i].reset();
    const auto handover = instance.read_handover();
    ASSERT_TRUE(handover.has_value());
    ASSERT_EQ(*handover, empty);
  }
  const auto handover = instance.read_handover();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->args, later.args());
}

// What another user, or a careless hand, may leave at the lock path in a shared folder must
// neither stall a launch nor be used.
TEST_F(SingleInstanceLaunch, RefusesALockFileItCannotTrust) {
  const std::string lock_path = socket_ + ".lock";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string refusal;
  };
  Fd held;
  const Case cases[] = {
      {"a symbolic link to a file of this user that is held locked",
       [&] {
         const std::string target = (folder_ / "target.lock").string();
         held = Fd(::open(target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
         ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
         fs::create_symlink(target, lock_path);
       },
       lock_path + " is a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_path.c_str(), 0600), 0); },
       lock_path + " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    Probe probe = launch();
    EXPECT_EQ(probe.read_line(), "refused " + c.refusal);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_)));
    held.reset();
    fs::remove(lock_path);
  }
}

// A process that holds the lock and never lets go, such as one of another user who opened the
// file while it was readable by all, delays a launch only for the lock wait.
TEST_F(SingleInstanceLaunch, GivesUpAHeldLockAfterTheWaitAndRestrictsTheFile) {
  const std::string lock_path = socket_ + ".lock";
  Fd held(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::fchmod(held.get(), 0644), 0);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  Probe stalled = launch(
      {.extra_args = {}, .cwd = {}, .environment = {"SINGLE_INSTANCE_PROBE_LOCK_WAIT_MS=200"}});
  EXPECT_EQ(stalled.read_line(), "refused " + lock_path + " stayed locked by another process");
  EXPECT_EQ(fs::status(lock_path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  held.reset();
  Probe instance = launch_instance();
}

// A link at the socket path, even this user's own, is never followed: it is cleared away like
// any leftover that is not a socket.
TEST_F(SingleInstanceLaunch, DoesNotFollowALinkAtTheSocketPath) {
  const std::string elsewhere = (folder_ / "elsewhere.sock").string();
  Fd target = listen_at(elsewhere);
  fs::create_symlink(elsewhere, socket_);

  Probe probe = launch_instance();
  EXPECT_FALSE(has_pending_connection(target));
  EXPECT_EQ(fs::symlink_status(socket_).type(), fs::file_type::socket);
}

// A listening socket at the socket path or behind a link there, as another user can set one up in
// a shared folder: the launch must never hand its folder and arguments to it.
TEST_F(SingleInstanceLaunch, NeverHandsOverToASocketOrLinkOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to act as user " << other_user;
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  const std::string elsewhere = (folder_ / "elsewhere.sock").string();
  struct Case {
    const char* name;
    // Plants what the case is about and returns the listening socket that must not be reached.
    std::function<Fd()> plant;
  };
  const Case cases[] = {
      {"another user's listening socket", [&] { return listen_as(other_user, socket_); }},
      {"another user's link to a listening socket of this user",
       [&] {
         Fd target = listen_at(elsewhere);
         fs::create_symlink(elsewhere, socket_);
         EXPECT_EQ(::lchown(socket_.c_str(), other_user, other_user), 0);
         return target;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fd target = c.plant();
    {
      Probe probe = launch();
      EXPECT_EQ(probe.read_line(), "refused " + socket_ + " belongs to another user");
      EXPECT_FALSE(has_pending_connection(target));
    }
    fs::remove(socket_);
    fs::remove(elsewhere);
  }
}

// The socket file may belong to this user while another user's process listens on it, if that
// process bound the path first and the file changed hands; the check of the peer catches that.
TEST_F(SingleInstanceLaunch, DoesNotHandOverToAListenerOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to act as user " << other_user;
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  Fd stranger = listen_as(other_user, socket_);
  ASSERT_EQ(::lchown(socket_.c_str(), ::geteuid(), ::getegid()), 0);

  Probe probe = launch();
  EXPECT_EQ(probe.read_line(), "refused " + socket_ + " is served by another user");
  // The launch closed its connection before it printed its outcome.
  Fd connection(::accept4(stranger.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(connection.get(), 0);
  char byte = 0;
  EXPECT_EQ(::read(connection.get(), &byte, 1), 0) << "the stranger received bytes";
}

// Another user's lock file is not waited on, even while it is held.
TEST_F(SingleInstanceLaunch, RefusesALockFileOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to act as user " << other_user;
  const std::string lock_path = socket_ + ".lock";
  Fd held(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::fchown(held.get(), other_user, other_user), 0);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  Probe probe = launch();
  EXPECT_EQ(probe.read_line(), "refused " + lock_path + " belongs to another user");
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_)));
}

// Connections of another user are closed unread, so they cannot take the places that this
// user's launches need.
TEST_F(SingleInstanceLaunch, DropsConnectionsOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to act as user " << other_user;
  Probe instance =
      launch_instance({.extra_args = {},
                       .cwd = {},
                       .environment = {"SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS=3600000"}});
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(socket_, fs::perms::all);

  // The stranger holds more connections than the listener serves at once and reports how many of
  // them the listener closed.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  Fd report_read(report[0]);
  Fd report_write(report[1]);
  const std::size_t count = si::Instance::max_concurrent_handovers + 8;
  const std::string path = socket_;
  const pid_t stranger = fork_as(other_user, [&] {
    std::vector<int> connections;
    const sockaddr_un address = unix_address(path);
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
      }
      connections.push_back(fd);
    }
    std::uint8_t closed = 0;
    for (const int fd : connections) {
      char byte = 0;
      if (::read(fd, &byte, 1) == 0) ++closed;
    }
    return ::write(report[1], &closed, 1) == 1;
  });
  report_write.reset();

  pollfd ready{.fd = report_read.get(), .events = POLLIN, .revents = 0};
  const bool reported =
      ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1;
  if (!reported) ::kill(stranger, SIGKILL);
  const int status = exit_status(stranger);
  ASSERT_TRUE(reported) << "the listener kept the stranger's connections open";
  std::uint8_t closed = 0;
  ASSERT_EQ(::read(report_read.get(), &closed, 1), 1);
  EXPECT_EQ(closed, count);
  EXPECT_EQ(status, 0);

  Probe later = launch({.extra_args = {"later"}, .cwd = {}, .environment = {}});
  EXPECT_EQ(later.read_line(), "handed_over");
  const auto handover = instance.read_handover();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->args, later.args());
}

// The check in this process, for what needs no second process.
using SingleInstanceStart = SingleInstanceLaunch;

TEST_F(SingleInstanceStart, RunsWithoutListeningWhenTheSocketCannotBeBound) {
  framework::Runtime runtime(1);
  const std::string cases[] = {
      (folder_ / "missing folder" / "app_si.sock").string(),
      (folder_ / (std::string(120, 'x') + "_si.sock")).string(),
  };
  for (const std::string& path : cases) {
    bool called = false;
    auto instance =
        si::Instance::start(runtime, path, {"k"}, "/", [&](auto, auto) { called = true; });
    EXPECT_EQ(instance.outcome(), si::Outcome::not_listening) << path;
    EXPECT_FALSE(instance.failure().empty()) << path;
    EXPECT_FALSE(called);
  }
}

// A child process of the application, such as a long-running shell command, must not keep the
// listening socket: after the application died it would take every later launch's hand-over.
TEST_F(SingleInstanceStart, ListeningSocketIsClosedInChildProcesses) {
  framework::Runtime runtime(1);
  auto instance = si::Instance::start(runtime, socket_, {"k"}, "/", [](auto, auto) {});
  ASSERT_EQ(instance.outcome(), si::Outcome::listening);

  int sockets = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    ++sockets;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket descriptor " << fd;
  }
  EXPECT_GE(sockets, 1);
}

// The file at the path may have been replaced, by a later instance after something deleted this
// one's; that instance keeps its socket when this one exits.
TEST_F(SingleInstanceStart, RemovesOnlyItsOwnSocketFile) {
  framework::Runtime runtime(1);
  auto instance = si::Instance::start(runtime, socket_, {"k"}, "/", [](auto, auto) {});
  ASSERT_EQ(instance.outcome(), si::Outcome::listening);
  ASSERT_TRUE(fs::remove(socket_));
  leave_stale_socket(socket_);

  instance.remove_socket();
  EXPECT_TRUE(fs::exists(fs::symlink_status(socket_)));
}
