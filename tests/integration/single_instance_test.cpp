// Real launches of a probe program that runs the single-instance check, against a socket in a
// temporary folder of this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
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
