// A launch of an application that only runs the single-instance check. It prints its outcome as
// the first line ("listening", "handed_over", "not_listening <why>", or "refused <why>" when it
// would not use what it found at the socket path), then one line per hand-over
// it receives ("handover " and a JSON object with "cwd" and "args"). A handed-over probe exits at
// once with status 0; an instance runs until its standard input closes, then removes its socket.
//
// Arguments: the socket path, then anything to hand over. Environment:
// SINGLE_INSTANCE_PROBE_WAIT=1 makes it read one line from standard input before the check, so a
// test can release many launches at the same moment; SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS sets
// the listener's read deadline and SINGLE_INSTANCE_PROBE_LOCK_WAIT_MS the wait for the launch lock.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/runtime.hpp"
#include "framework/single_instance/instance.hpp"

namespace si = framework::single_instance;

namespace {

std::chrono::milliseconds duration_setting(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return std::chrono::milliseconds(std::atoll(text));
}

std::string current_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: single_instance_probe <socket path> [argument...]\n";
    return 2;
  }
  const char* wait = std::getenv("SINGLE_INSTANCE_PROBE_WAIT");
  if (wait != nullptr && std::string(wait) == "1") {
    std::string go;
    std::getline(std::cin, go);
  }

  framework::Runtime runtime(2);
  // Hand-overs may arrive before the outcome is printed; they wait for it so it stays first.
  std::latch outcome_printed(1);
  std::mutex output;
  auto print_handover = [&](std::vector<std::string> args, std::string cwd) {
    outcome_printed.wait();
    const nlohmann::json line{{"cwd", cwd}, {"args", args}};
    std::lock_guard lock(output);
    std::cout << "handover " << line.dump() << std::endl;
  };

  auto instance = si::Instance::start(
      runtime, argv[1], std::vector<std::string>(argv, argv + argc), current_folder(),
      print_handover,
      duration_setting("SINGLE_INSTANCE_PROBE_READ_DEADLINE_MS",
                       si::Instance::default_read_deadline),
      duration_setting("SINGLE_INSTANCE_PROBE_LOCK_WAIT_MS", si::Instance::default_lock_wait));
  {
    std::lock_guard lock(output);
    switch (instance.outcome()) {
      case si::Outcome::handed_over:
        std::cout << "handed_over" << std::endl;
        return 0;
      case si::Outcome::listening:
        std::cout << "listening" << std::endl;
        break;
      case si::Outcome::not_listening:
        std::cout << (instance.refused() ? "refused " : "not_listening ") << instance.failure()
                  << std::endl;
        break;
    }
  }
  outcome_printed.count_down();

  for (std::string line; std::getline(std::cin, line);) {
  }
  instance.remove_socket();
  // A hand-over being printed finishes before the latch and the mutex go away.
  runtime.shutdown();
  return 0;
}
