// Kills a process that saves a store in a tight loop at many points and checks that the file it
// leaves behind is always one whole save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime.hpp"
#include "framework/store/store.hpp"
#include "temporary_folder.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Large enough that a save takes several write calls and a kill often lands inside one.
constexpr std::size_t blob_size = 1 << 20;

std::uint32_t test_seed() {
  if (const char* text = std::getenv("KELVADORE_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::stoul(text));
  }
  return 20240611;
}

std::string state_blob(std::int64_t counter) {
  return std::string(blob_size, static_cast<char>('a' + counter % 26));
}

// The child: continues counting from what the file holds, saving after every change while
// delayed saves of the same store run on the runtime's workers. Never returns.
[[noreturn]] void save_storm(const fs::path& folder, int ready_fd) {
  framework::Runtime runtime(2);
  framework::store::StoreRegistry registry(runtime, folder, nullptr, 1ms);
  auto store = registry.open("app_data.json").value();
  std::int64_t counter = 0;
  if (auto state = store->get("state")) counter = state->at("counter").get<std::int64_t>();
  for (bool announced = false;; announced = true) {
    ++counter;
    store->set("state", {{"counter", counter}, {"blob", state_blob(counter)}});
    store->set("window_position", {{"x", counter % 1000 + 1}, {"y", 1}});
    if (!store->save()) ::_exit(3);
    if (!announced && ::write(ready_fd, "r", 1) != 1) ::_exit(4);
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

TEST(StoreCrash, KilledWhileSavingLeavesAWholeFile) {
  const std::uint32_t seed = test_seed();
  std::cout << "seed=" << seed << " (set KELVADORE_TEST_SEED to repeat)\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  // Kills land anywhere from start-up and the first read of the file to deep in the storm.
  std::uniform_int_distribution<int> kill_after_us(0, 30000);

  testing_support::TemporaryFolder folder("store-crash");
  const fs::path file = folder.path() / "app_data.json";
  std::int64_t last_counter = 0;
  int kills_during_a_write = 0;
  std::set<fs::path> temporaries_seen;
  constexpr int rounds = 40;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      save_storm(folder.path(), ready[1]);
    }
    ::close(ready[1]);
    // The first round waits for one finished save, so every later check has a file to read.
    if (round == 0) {
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped on its own with status " << status;

    // A temporary file not seen before means the kill landed inside a save. The next opening of
    // the store removes it.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path() != file && temporaries_seen.insert(entry.path()).second) {
        ++kills_during_a_write;
      }
    }
    const std::string text = read_text(file);
    const json entries = json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(entries.is_object()) << "size " << text.size() << ", begins " << text.substr(0, 40);
    const std::int64_t counter = entries.at("state").at("counter").get<std::int64_t>();
    EXPECT_EQ(entries.at("state").at("blob"), state_blob(counter));
    EXPECT_GE(counter, last_counter) << "a finished save was lost";
    last_counter = counter;
  }
  {
    framework::Runtime runtime(1);
    framework::store::StoreRegistry registry(runtime, folder.path(), nullptr, 1h);
    ASSERT_TRUE(registry.open("app_data.json"));
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{file}) << "temporary files of killed saves stayed behind";

  std::cout << rounds << " kills, " << kills_during_a_write
            << " left a temporary file behind (killed mid-save), final counter " << last_counter
            << '\n';
}
